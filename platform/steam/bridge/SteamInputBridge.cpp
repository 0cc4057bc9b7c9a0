#include "platform/steam/bridge/SteamInputBridge.hpp"

#include "platform/steam/SteamGame.hpp"

namespace lua
{
    SteamInputBridge::SteamInputBridge(kvn::steam::SteamHolder* holder) : holder(holder) {}

    void SteamInputBridge::registerFunctions(StateHandle&) {}
}
