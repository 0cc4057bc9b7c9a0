#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class MumbleLink;
}

namespace lua
{
    // The `mumble` table: scripts set positions and texts and call update as often as they want
    // Mumble to see them; nothing is written by the engine on its own.
    class MumbleLinkBridge : public AbstractBridge
    {
    public:
        explicit MumbleLinkBridge(kvn::MumbleLink* link);

        void registerFunctions(StateHandle& state) override;

    private:
        // Entries 1 to 18 as numbers (numeric strings too); anything else, or a value that is no
        // table, reads as 0.
        void setLocation(const Object& values);

        kvn::MumbleLink* link;
    };
}
