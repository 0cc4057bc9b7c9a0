/*
 * Builds the peer mesh on top of the host connection that LobbyClient keeps. Lobby chat updates
 * and incoming relay requests each end in addPeer, which files one connection per SteamID.
 * update() drains every peer connection's events into a queue, and poll() hands those out before
 * the host's. Finished peers are dropped in the same update that read their last events.
 */
#include "platform/steam/PeeringLobbyClient.hpp"

#include <cstring>

#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLobbyServices.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

namespace
{
// The message mode that send() fans out to every peer; isMessageModeSupported accepts it too.
constexpr int PeeringEveryPeer = 4;
}

PeeringLobbyClient::PeeringLobbyClient(kvn::steam::SteamAPI* core, std::uint64_t lobbyID)
    : LobbyClient(core, lobbyID, MethodRelay)
{
    logger.debug("Listening for peer requests in lobby ID {}", lobbyID);
    // The listener and both handles are members, so the lambdas capturing this can only run while
    // the client exists.
    listener = std::make_unique<RelayListener>(core, PeeringVirtualPort);
    listenerRegistration = listener->addHandler([this](RelayListener::PendingConnection& pending) { onPeerRequest(pending); });
    chatHandle = kvn::steam::priv::makeCallbackHandle([this](void* data, bool) { onMemberChanged(data); },
                                                      SteamLobbyChatUpdateCallback, sizeof(SteamLobbyChatUpdate));
}

PeeringLobbyClient::~PeeringLobbyClient()
{
    logger.trace("Destroying peering lobby client for lobby ID {}", lobbyID);
}

void PeeringLobbyClient::onMemberChanged(const void* data)
{
    SteamLobbyChatUpdate change;
    // Copies the report into a typed local rather than reading through the untyped pointer.
    std::memcpy(&change, data, sizeof(change));
    // A client without a lobby (ID 0) or a report about another lobby does nothing.
    if (lobbyID == 0 || change.lobbySteamID != lobbyID)
        return;
    if (change.changedSteamID == kvn::steam::SteamAPI::getSteamID())
    {
        logger.trace("Ignoring change from own SteamID");
        return;
    }
    // The owner is the host, reached through LobbyClient's own connection rather than as a peer.
    if (change.changedSteamID == SteamAPI_ISteamMatchmaking_GetLobbyOwner(SteamAPI_SteamMatchmaking(), lobbyID))
    {
        logger.trace("Ignoring change from lobby owner");
        return;
    }
    if ((change.stateChange & SteamLobbyMemberEntered) != 0)
    {
        logger.debug("Client '{}' joined the lobby", change.changedSteamID);
        // The member already here opens the connection and the newcomer only accepts it, so each
        // pair opens exactly one.
        auto connection = std::make_unique<RelayLobbyConnection>(core, change.changedSteamID, PeeringVirtualPort);
        connection->connect();
        addPeer(change.changedSteamID, std::move(connection));
        return;
    }
    // A peer that left ends through its connection's own status reports.
    if ((change.stateChange & SteamLobbyMemberLeft) != 0)
        logger.trace("Client '{}' left the lobby", change.changedSteamID);
}

void PeeringLobbyClient::onPeerRequest(RelayListener::PendingConnection& pending)
{
    const std::uint64_t remote = pending.getRemoteSteamID();
    logger.debug("Incoming peer request from SteamID '{}'", remote);
    // Knowing a SteamID is not enough to get in: left unaccepted, the listener closes the request.
    if (!kvn::steam::isLobbyMember(lobbyID, remote))
    {
        logger.warn("Refusing peer request from SteamID '{}', who is not in the lobby", remote);
        return;
    }
    // accept() hands back the connection; if this SteamID is already a peer, addPeer drops it.
    addPeer(remote, pending.accept());
}

int PeeringLobbyClient::addPeer(std::uint64_t steamID, std::unique_ptr<AbstractLobbyConnection> connection)
{
    if (!connection)
        return -1;
    // The ID is taken before try_emplace, so a refused duplicate still uses one up.
    const int id = nextPeerID++;
    // An existing peer keeps its connection; the new one closes as it goes.
    peers.try_emplace(steamID, Peer{std::move(connection), id});
    return id;
}

void PeeringLobbyClient::update()
{
    LobbyClient::update();
    for (auto it = peers.begin(); it != peers.end();)
    {
        Peer& peer = it->second;
        peer.connection->update();
        Event event;
        while (peer.connection->poll(event))
        {
            if (event.type == Connect)
            {
                // A SteamID of 42, for example, becomes the two bytes '4' and '2'.
                const std::string steamID = std::to_string(it->first);
                event.message.assign(steamID.begin(), steamID.end());
            }
            event.clientID = peer.id;
            // Exchanging leaves a fresh Event behind, so no message or client ID from this event
            // carries into the next poll.
            peerEvents.push_back(std::exchange(event, Event()));
        }
        // Erasing only after the events are drained keeps a finished peer's disconnect event in
        // the queue.
        if (peer.connection->isFinished())
            it = peers.erase(it);
        else
            ++it;
    }
}

void PeeringLobbyClient::flush()
{
    LobbyClient::flush();
    for (auto& [steamID, peer] : peers)
        peer.connection->flush();
}

bool PeeringLobbyClient::poll(Event& event)
{
    // Queued peer events always come out before any event from the host connection.
    if (peerEvents.empty())
        return LobbyClient::poll(event);
    event = std::move(peerEvents.front());
    peerEvents.pop_front();
    return true;
}

void PeeringLobbyClient::send(std::vector<char> message, int mode)
{
    if (mode != PeeringEveryPeer)
    {
        LobbyClient::send(std::move(message), mode);
        return;
    }
    for (auto& [steamID, peer] : peers)
        peer.connection->send(message, 0);
}

bool PeeringLobbyClient::isMessageModeSupported(int mode)
{
    return mode == PeeringEveryPeer || LobbyClient::isMessageModeSupported(mode);
}

std::string PeeringLobbyClient::getDebugInfo(int level)
{
    std::string text = LobbyClient::getDebugInfo(level);
    // If the host's text spans several lines, each peer block follows after a blank line;
    // otherwise each goes on a line of its own.
    const char* separator = text.find('\n') != std::string::npos ? "\n\n" : "\n";
    for (auto& [steamID, peer] : peers)
    {
        text += separator;
        text += peer.connection->getDebugInfo(level);
    }
    return text;
}

} // namespace kvn::net::steam
