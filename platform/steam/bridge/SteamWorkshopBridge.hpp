#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn::steam
{
    class SteamHolder;
}

namespace lua
{
    // The `steam.workshop` table.
    class SteamWorkshopBridge : public AbstractBridge
    {
    public:
        explicit SteamWorkshopBridge(kvn::steam::SteamHolder* holder);

        void registerFunctions(StateHandle& state) override;

    private:
        [[maybe_unused]] kvn::steam::SteamHolder* holder;
    };
}
