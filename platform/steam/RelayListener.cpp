/*
 * Turns Steam connection-status reports into accept offers. Every listener receives every report
 * and keeps only new requests on its own socket, then walks its handlers in ascending ID until one
 * takes the connection, closing it otherwise. Handles reach the listener through a shared pointer
 * to it, which the destructor sets to null, so releasing a handle later does nothing.
 */
#include "platform/steam/RelayListener.hpp"

#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

std::unique_ptr<RelayLobbyConnection> RelayListener::PendingConnection::accept()
{
    auto connection = std::make_unique<RelayLobbyConnection>(core, remoteSteamID, LobbyVirtualPort);
    connection->accept(connectionHandle);
    // A zero handle marks the request as taken: it ends the handler walk in onStatusChanged and
    // keeps the request from being closed there.
    connectionHandle = 0;
    return connection;
}

RelayListener::RelayListener(kvn::steam::SteamAPI* core, int virtualPort)
    : RelayListener(core, SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(SteamAPI_SteamNetworkingSockets(), virtualPort, 0, nullptr))
{
    logger.debug("Relay listener listening on port {}", virtualPort);
}

RelayListener::RelayListener(kvn::steam::SteamAPI* core, std::uint32_t listenSocket)
    : core(core), listenSocket(listenSocket), self(std::make_shared<RelayListener*>(this)), logger("RelayListener")
{
    statusHandle = kvn::steam::priv::makeCallbackHandle([this](void* data, bool) { onStatusChanged(data); },
                                                        ConnectionStatusChangedCallback,
                                                        sizeof(SteamNetConnectionStatusChangedCallback_t));
}

RelayListener::~RelayListener()
{
    *self = nullptr;
    SteamAPI_ISteamNetworkingSockets_CloseListenSocket(SteamAPI_SteamNetworkingSockets(), listenSocket);
    statusHandle.reset();
    handlers.clear();
}

kvn::steam::priv::CallbackHandlePtr RelayListener::addHandler(AcceptHandler handler)
{
    // IDs only grow, so the map's order is registration order.
    const int id = nextHandlerID++;
    handlers[id] = std::move(handler);
    std::weak_ptr<RelayListener*> weak = self;
    return kvn::steam::priv::makeGenericCallbackHandle([weak, id] {
        // The weak pointer is expired or points at null once the listener is gone, so nothing is
        // erased then.
        if (const auto alive = weak.lock(); alive && *alive)
            (*alive)->handlers.erase(id);
    });
}

void RelayListener::onStatusChanged(const void* data)
{
    const auto* report = static_cast<const SteamNetConnectionStatusChangedCallback_t*>(data);
    // A listener without a socket answers for nothing: connections opened by this process also
    // report listen socket 0.
    if (listenSocket == 0 || report->info.listenSocket != listenSocket || report->oldState != SteamConnectionNone)
        return;
    const std::uint64_t remote = report->info.identityRemote.type == IdentityTypeSteamID ? report->info.identityRemote.steamID : 0;
    logger.debug("Incoming connection request from SteamID '{}'", remote);
    PendingConnection pending(core, report->connection, remote);
    for (auto it = handlers.begin(); it != handlers.end() && pending.getConnectionHandle() != 0;)
    {
        // A handler may remove itself (or others) while it runs.
        const int id = it->first;
        // Copying the handler keeps it alive even if the call erases its own map entry.
        const AcceptHandler handler = it->second;
        handler(pending);
        // upper_bound finds the next larger ID whether or not this entry still exists, so handlers
        // added during the call with larger IDs are reached too.
        it = handlers.upper_bound(id);
    }
    if (pending.getConnectionHandle() != 0)
    {
        logger.debug("Connection request from SteamID '{}' was not handled", remote);
        // Closed without linger: nothing was ever sent on it.
        SteamAPI_ISteamNetworkingSockets_CloseConnection(SteamAPI_SteamNetworkingSockets(), report->connection, 0, nullptr, false);
    }
}

} // namespace kvn::net::steam
