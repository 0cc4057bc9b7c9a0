#include "platform/steam/bridge/SteamWorkshopBridge.hpp"

#include "platform/steam/SteamGame.hpp"

namespace lua
{
    SteamWorkshopBridge::SteamWorkshopBridge(kvn::steam::SteamHolder* holder) : holder(holder) {}

    void SteamWorkshopBridge::registerFunctions(StateHandle&) {}
}
