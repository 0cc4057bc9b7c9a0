#pragma once

#include "script/lua/AbstractBridge.hpp"

class RichPresenceManager;
struct RichPresenceState;

namespace lua
{
    // The `richPresence` table of every client game: publish or clear the presence and take the
    // requests the platforms sent back.
    class RichPresenceBridge : public AbstractBridge
    {
    public:
        // The holder must outlive the bridge.
        explicit RichPresenceBridge(RichPresenceManager* manager);

        void registerFunctions(StateHandle& state) override;

        // The record a script's table describes: keys named as the record's fields; a missing key
        // or a value of another kind gives 0, false or "" (privacy too, which starts at 2 in a
        // fresh record). Numbers may be numeric strings and are truncated toward zero. A value
        // that is not a table reads as an empty one.
        static RichPresenceState readState(const Object& table);

    private:
        RichPresenceManager* manager;
    };
}
