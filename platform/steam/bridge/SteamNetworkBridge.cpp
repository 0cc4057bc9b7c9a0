#include "platform/steam/bridge/SteamNetworkBridge.hpp"

#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "platform/steam/SteamGame.hpp"

namespace lua
{
    SteamNetworkBridge::SteamNetworkBridge(kvn::steam::SteamHolder* holder, kvn::NetworkClientManager* clients,
                                           kvn::NetworkServerManager* servers)
        : holder(holder), clients(clients), servers(servers)
    {
    }

    void SteamNetworkBridge::registerFunctions(StateHandle&) {}
}
