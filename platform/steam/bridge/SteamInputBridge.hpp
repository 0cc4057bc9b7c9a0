#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn::steam
{
    class SteamHolder;
}

namespace lua
{
    // The `steam.input` table.
    class SteamInputBridge : public AbstractBridge
    {
    public:
        explicit SteamInputBridge(kvn::steam::SteamHolder* holder);

        void registerFunctions(StateHandle& state) override;

    private:
        [[maybe_unused]] kvn::steam::SteamHolder* holder;
    };
}
