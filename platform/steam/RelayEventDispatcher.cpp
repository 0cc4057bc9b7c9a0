/*
 * Constructing the dispatcher asks Steam's networking utilities to start relay network access.
 */
#include "platform/steam/RelayEventDispatcher.hpp"

#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

RelayEventDispatcher::RelayEventDispatcher() : logger("RelayEventDispatcher")
{
    logger.debug("Initializing Steam Datagram Relay...");
    SteamAPI_ISteamNetworkingUtils_InitRelayNetworkAccess(SteamAPI_SteamNetworkingUtils());
}

} // namespace kvn::steam
