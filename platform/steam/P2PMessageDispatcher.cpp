#include "platform/steam/P2PMessageDispatcher.hpp"

#include <cstdint>

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

void P2PMessageDispatcher::poll()
{
    std::uint32_t size = 0;
    SteamAPI_ISteamNetworking_IsP2PPacketAvailable(SteamAPI_SteamNetworking(), &size, 0);
}

} // namespace kvn::steam
