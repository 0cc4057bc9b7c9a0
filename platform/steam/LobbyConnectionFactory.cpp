/*
 * Maps a lobby client's method number to the lobby connection it uses; the connection is only
 * constructed, and the caller connects it.
 */
#include "platform/steam/LobbyConnectionFactory.hpp"

#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"

namespace kvn::net::steam
{

std::unique_ptr<AbstractLobbyConnection> createLobbyConnection(kvn::steam::SteamAPI* core, std::int32_t method,
                                                               std::uint64_t remoteSteamID)
{
    switch (method)
    {
    case MethodPeerToPeer:
        return std::make_unique<P2PLobbyConnection>(core, remoteSteamID);
    case MethodRelay:
    // Loopback uses the relay connection on the lobby port; the remote it is given is the user's
    // own SteamID.
    case MethodLoopback:
        return std::make_unique<RelayLobbyConnection>(core, remoteSteamID, LobbyVirtualPort);
    case MethodRelayMultiJoin:
        return std::make_unique<RelayLobbyConnection>(core, remoteSteamID, MultiJoinVirtualPort);
    default:
        return nullptr;
    }
}

} // namespace kvn::net::steam
