#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn::steam
{
class SteamHolder;
class SteamInput;
}

namespace lua
{
    // The `steam.input` table: controllers, actions, axes and action sets by the small indices
    // that Steam Input hands out, the binding panel, the floating keyboard and origin glyphs.
    // Without Steam or Steam Input every function answers a neutral value.
    class SteamInputBridge : public AbstractBridge
    {
    public:
        explicit SteamInputBridge(kvn::steam::SteamHolder* holder);
        ~SteamInputBridge() override;

        void registerFunctions(StateHandle& state) override;

    private:
        // The game's Steam Input object; null without Steam or with Steam Input switched off.
        kvn::steam::SteamInput* input() const;

        kvn::steam::SteamHolder* holder;
        Logger logger{"SteamInputBridge"};
    };
}
