#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class NetworkClientManager;
    class NetworkServerManager;
}

namespace kvn::steam
{
    class SteamHolder;
}

namespace lua
{
    // The Steam lobby functions under `network.client`, `network.server`, `steam.lobby` and
    // `steam.ping`; the lobby clients and servers they make go into the game's handle tables.
    class SteamNetworkBridge : public AbstractBridge
    {
    public:
        SteamNetworkBridge(kvn::steam::SteamHolder* holder, kvn::NetworkClientManager* clients,
                           kvn::NetworkServerManager* servers);

        void registerFunctions(StateHandle& state) override;

    private:
        [[maybe_unused]] kvn::steam::SteamHolder* holder;
        [[maybe_unused]] kvn::NetworkClientManager* clients;
        [[maybe_unused]] kvn::NetworkServerManager* servers;
    };
}
