/*
 * Hosts a Steam lobby and gathers clients that arrive over several transports into one server
 * keyed by integer client IDs. The constructor claims the process's single hosting slot, asks
 * matchmaking for a lobby, and registers callbacks and listeners for each bit set in the method
 * mask. Every accepted connection passes through admit, which assigns an ID and a per-user
 * sub-index. update drives each connection, copies its events into one queue tagged with the
 * client ID and drops finished ones; poll then hands the events out in arrival order. Display
 * names arrive asynchronously and are cached per SteamID in names.
 */
#include "platform/steam/LobbyServer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/Error.hpp"
#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLobbyServices.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

namespace
{

// The value stored under this key in lobby data is the host's SteamID as a decimal string, set in
// onCreated.
constexpr const char* OwnerDataKey = "_LOBBY_OWNER";
constexpr int PersonaStateChangeCallback = 304;
// Either of these bits in a persona change makes onPersonaChange re-read the user's name; other
// changes are ignored.
constexpr std::int32_t PersonaNameChanged = 0x0001;
constexpr std::int32_t PersonaNameFirstSet = 0x0400;

// onPersonaChange copies sizeof(PersonaStateChange) bytes of callback data into this, and the same
// size is registered with the callback, so the field layout must match what the callback delivers.
struct PersonaStateChange
{
    std::uint64_t steamID;
    std::int32_t changeFlags;
};

// The one server of the process counts under key 0; a second one is refused before it does
// anything.
std::uint64_t claimHosting()
{
    if (Participation::count(0) != 0)
        throw Error("Only one peer-to-peer connection is allowed per application instance");
    // The zero returned is the key the participation member is built with.
    return 0;
}

} // namespace

// participation is initialised in the member list, so a refused second server throws before any
// lobby is requested or any handle registered.
LobbyServer::LobbyServer(kvn::steam::SteamAPI* core, std::int32_t lobbyType, std::uint32_t maxMembers,
                         std::int32_t methods)
    : core(core), participation(claimHosting())
{
    namespace priv = kvn::steam::priv;
    // Creation is asynchronous: the returned call handle later delivers the result to onCreated
    // through the call-result handle.
    const SteamCallHandle call = SteamAPI_ISteamMatchmaking_CreateLobby(
        SteamAPI_SteamMatchmaking(), toSteamLobbyType(lobbyType), static_cast<int>(maxMembers));
    if (call == 0)
    {
        // A creation the platform did not send never answers: report it now.
        creationFailed();
    }
    else
    {
        creationHandle = priv::makeCallResultHandle([this](void* data, bool ioFailure) { onCreated(data, ioFailure); },
                                                    SteamLobbyCreatedCallResult, sizeof(SteamLobbyCreated), call);
        core->addPendingHandle(creationHandle);
    }
    // Registered for every mask, because admit asks for names on all transports.
    personaHandle = priv::makeCallbackHandle([this](void* data, bool) { onPersonaChange(data); }, PersonaStateChangeCallback,
                                             sizeof(PersonaStateChange));
    // The mask bits are tested independently, so any combination works; a mask with none of these
    // bits opens the lobby with no transport to enter by.
    if (methods & MethodPeerToPeer)
        sessionRequestHandle = priv::makeCallbackHandle([this](void* data, bool) { onSessionRequest(data); },
                                                        P2PSessionRequestCallback, sizeof(P2PSessionRequest_t));
    if (methods & MethodRelay)
    {
        // Both relay listeners route requests through acceptRelay, so only lobby members are
        // accepted; they differ only in the virtual port.
        portOneListener = std::make_unique<RelayListener>(core, LobbyVirtualPort);
        portOneHandle = portOneListener->addHandler([this](RelayListener::PendingConnection& pending) {
            logger.debug("Incoming SDR connection request from SteamID '{}'", pending.getRemoteSteamID());
            acceptRelay(pending, "SDR connection");
        });
    }
    if (methods & MethodLoopback)
    {
        const SteamNetworkingIPAddr address = SteamNetworkingIPAddr::loopback(LoopbackPort);
        // The listen socket is bound to the loopback address, so only processes on this machine
        // can connect.
        const HSteamListenSocket socket =
            SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(SteamAPI_SteamNetworkingSockets(), &address, 0, nullptr);
        loopbackListener = std::make_unique<RelayListener>(core, static_cast<std::uint32_t>(socket));
        loopbackHandle = loopbackListener->addHandler([this](RelayListener::PendingConnection& pending) {
            logger.debug("Incoming loopback connection request");
            // Only this machine reaches the loopback socket: its clients are the host user.
            admit(kvn::steam::SteamAPI::getSteamID(), pending.accept());
        });
    }
    if (methods & MethodRelayMultiJoin)
    {
        portThreeListener = std::make_unique<RelayListener>(core, MultiJoinVirtualPort);
        portThreeHandle = portThreeListener->addHandler([this](RelayListener::PendingConnection& pending) {
            logger.debug("Incoming SDR multi-join request from SteamID '{}'", pending.getRemoteSteamID());
            acceptRelay(pending, "SDR multi-join");
        });
    }
}

LobbyServer::~LobbyServer()
{
    // lobbyID stays 0 unless creation succeeded, so a failed lobby is never left.
    if (lobbyID != 0)
    {
        logger.debug("Closing lobby...");
        SteamAPI_ISteamMatchmaking_LeaveLobby(SteamAPI_SteamMatchmaking(), lobbyID);
    }
    logger.debug("Disconnecting clients...");
    // begin() is re-read each pass because removeClient erases that entry; going through
    // removeClient keeps subIndexes consistent.
    while (!clients.empty())
        removeClient(clients.begin()->first);
    logger.debug("Lobby shutdown complete.");
}

void LobbyServer::creationFailed()
{
    Event event;
    // Queued like any other event, so the game learns of the failed creation through poll.
    event.type = 4;
    events.push_back(std::move(event));
}

void LobbyServer::onCreated(const void* data, bool ioFailure)
{
    // On an I/O failure the result data is not read at all.
    if (ioFailure)
    {
        logger.error("Failed to create lobby");
        creationFailed();
        return;
    }
    SteamLobbyCreated created;
    // Copied into a local struct of the registered size rather than read in place.
    std::memcpy(&created, data, sizeof(created));
    logger.debug("Lobby creation result: {}; SteamID: {}", created.result, created.lobbySteamID);
    // Only a result of 1 records the lobby; any other value is logged and reported through
    // creationFailed.
    if (created.result == 1)
    {
        // Until this assignment membership checks run against lobby 0, so connection requests are
        // refused.
        lobbyID = created.lobbySteamID;
        SteamAPI_ISteamMatchmaking_SetLobbyData(SteamAPI_SteamMatchmaking(), lobbyID, OwnerDataKey,
                                                std::to_string(SteamAPI_ISteamUser_GetSteamID(SteamAPI_SteamUser())).c_str());
        return;
    }
    logger.error("Failed to create lobby (error code {})", created.result);
    creationFailed();
}

void LobbyServer::onSessionRequest(const void* data)
{
    P2PSessionRequest_t request;
    std::memcpy(&request, data, sizeof(request));
    logger.debug("Incoming P2P connection request from SteamID '{}'", request.steamIDRemote);
    // Anyone may ask; only members of the lobby get a session.
    if (!kvn::steam::isLobbyMember(lobbyID, request.steamIDRemote))
    {
        logger.warn("Refusing connection request from SteamID '{}', who is not in the lobby", request.steamIDRemote);
        return;
    }
    // The session is accepted before the connection object exists, so the peer's packets can flow
    // to the handler the connection registers.
    SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(SteamAPI_SteamNetworking(), request.steamIDRemote);
    admitPeerToPeer(request.steamIDRemote);
}

P2PLobbyConnection* LobbyServer::admitPeerToPeer(std::uint64_t remote)
{
    auto connection = std::make_unique<P2PLobbyConnection>(core, remote);
    // The connection is owned by clients after admit; the raw pointer lets the successor hand it
    // the packet that opened it.
    P2PLobbyConnection* admitted = connection.get();
    // A member whose client ended and whose next client's connect packet came before the
    // session's close ran (both in one poll) asks no session again: that packet opens the next
    // connection here.
    admitted->setSuccessor([this](std::uint64_t user) -> P2PLobbyConnection* {
        // Each connection admitted here gets its own successor, so a user who rejoins repeatedly
        // is handled at every step with the same membership check.
        if (!kvn::steam::isLobbyMember(lobbyID, user))
        {
            logger.warn("Refusing connection request from SteamID '{}', who is not in the lobby", user);
            return nullptr;
        }
        logger.debug("Incoming P2P connection request from SteamID '{}' on its open session", user);
        return admitPeerToPeer(user);
    });
    admit(remote, std::move(connection));
    return admitted;
}

void LobbyServer::acceptRelay(RelayListener::PendingConnection& pending, const char* what)
{
    const std::uint64_t remote = pending.getRemoteSteamID();
    // Left unaccepted, the listener closes the request.
    if (!kvn::steam::isLobbyMember(lobbyID, remote))
    {
        logger.warn("Refusing {} request from SteamID '{}', who is not in the lobby", what, remote);
        return;
    }
    admit(remote, pending.accept());
}

int LobbyServer::admit(std::uint64_t remote, std::unique_ptr<AbstractLobbyConnection> connection)
{
    // A null connection, for example from a failed accept, is ignored and -1 returned.
    if (!connection)
        return -1;
    // This counter is shared with reserveClientID, so admitted and reserved IDs do not collide.
    const int id = static_cast<int>(nextClientID++);
    std::vector<int>& taken = subIndexes[remote];
    // The user's lowest free slot (-1) is reused, otherwise a slot is appended: with slots [5, -1,
    // 7] the new client gets 1, with [5, 7] it gets 2.
    auto free = std::find(taken.begin(), taken.end(), -1);
    if (free == taken.end())
        free = taken.insert(taken.end(), -1);
    *free = id;
    const auto subIndex = static_cast<std::uint32_t>(free - taken.begin());
    clients[id] = Client{id, std::move(connection), subIndex};
    // A false return means the name is already known and is read now; otherwise the persona-change
    // callback delivers it later.
    if (!SteamAPI_ISteamFriends_RequestUserInformation(SteamAPI_SteamFriends(), remote, true))
        learnName(remote);
    return id;
}

void LobbyServer::learnName(std::uint64_t user)
{
    const char* name = SteamAPI_ISteamFriends_GetFriendPersonaName(SteamAPI_SteamFriends(), user);
    // A null name is stored as an empty string.
    const std::string text = name ? name : "";
    logger.trace("Received username '{}' for '{}'", text, user);
    names[user] = text;
}

void LobbyServer::onPersonaChange(const void* data)
{
    PersonaStateChange change;
    std::memcpy(&change, data, sizeof(change));
    if (change.changeFlags & (PersonaNameChanged | PersonaNameFirstSet))
        learnName(change.steamID);
}

void LobbyServer::removeClient(int clientID)
{
    const auto it = clients.find(clientID);
    if (it == clients.end())
        return;
    // Read before erasing, because erasing the client destroys its connection.
    const std::uint64_t remote = it->second.connection->getRemoteSteamID();
    const auto taken = subIndexes.find(remote);
    if (taken != subIndexes.end())
    {
        std::vector<int>& list = taken->second;
        if (it->second.subIndex < list.size())
            list[it->second.subIndex] = -1;
        // Trailing free slots are trimmed: removing slot 2 from [3, -1, 9] leaves [3], and the
        // next client of that user gets slot 1.
        while (!list.empty() && list.back() == -1)
            list.pop_back();
        // An empty list is erased, so subIndexes only holds users who still have clients.
        if (list.empty())
            subIndexes.erase(taken);
    }
    clients.erase(it);
}

LobbyServer::Client* LobbyServer::find(int clientID)
{
    const auto it = clients.find(clientID);
    return it == clients.end() ? nullptr : &it->second;
}

void LobbyServer::update()
{
    // IDs are collected and removed after the loop, since erasing map entries inside the range-for
    // would invalidate its iterator.
    std::vector<int> finished;
    for (auto& [id, client] : clients)
    {
        client.connection->update();
        Event event;
        while (client.connection->poll(event))
        {
            event.clientID = id;
            events.push_back(std::move(event));
            // Reset after the move so the next poll starts from a fresh event.
            event = Event();
        }
        // A finished client's events from this update are already queued before it is removed.
        if (client.connection->isFinished())
        {
            logger.debug("Cleaning up connection to client '{}'", client.connection->getRemoteSteamID());
            finished.push_back(id);
        }
    }
    for (int id : finished)
        removeClient(id);
}

void LobbyServer::flush(int clientID)
{
    // -1 flushes every client; an unknown ID does nothing.
    if (clientID == -1)
    {
        for (auto& [id, client] : clients)
            client.connection->flush();
    }
    else if (Client* client = find(clientID))
    {
        client->connection->flush();
    }
}

bool LobbyServer::poll(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

void LobbyServer::send(int clientID, std::vector<char> message, int mode)
{
    Client* client = find(clientID);
    // A send to an unknown or disconnected client is dropped without notice.
    if (!client || client->connection->getState() == Disconnected)
        return;
    client->connection->send(std::move(message), mode);
}

std::vector<int> LobbyServer::getClientIDs()
{
    // IDs come out in ascending order, since clients is an ordered map.
    std::vector<int> ids;
    ids.reserve(clients.size());
    for (const auto& [id, client] : clients)
        ids.push_back(id);
    return ids;
}

bool LobbyServer::isClientConnected(int clientID)
{
    Client* client = find(clientID);
    return client && client->connection->getState() == Connected;
}

sf::Time LobbyServer::getClientLatency(int clientID)
{
    Client* client = find(clientID);
    // An unknown client reports zero latency.
    return client ? client->connection->getLatency() : sf::Time::Zero;
}

void LobbyServer::disconnectClient(int clientID)
{
    Client* client = find(clientID);
    if (!client)
        return;
    logger.debug("Closing connection to '{}'", client->connection->getRemoteSteamID());
    // The client stays listed until update sees its connection finished and removes it.
    client->connection->disconnect(LocalRequest);
}

std::string LobbyServer::getClientName(int clientID)
{
    Client* client = find(clientID);
    if (!client)
        return std::string();
    const auto it = names.find(client->connection->getRemoteSteamID());
    // The name is empty until the platform has delivered it.
    return it == names.end() ? std::string() : it->second;
}

std::string LobbyServer::getClientIdentity(int clientID)
{
    Client* client = find(clientID);
    if (!client)
        return std::string();
    std::string identity = std::to_string(client->connection->getRemoteSteamID());
    // Sub-index 0 gives "123"; sub-index 2 of the same user gives "123.2".
    if (client->subIndex != 0)
    {
        identity += '.';
        identity += std::to_string(client->subIndex);
    }
    return identity;
}

int LobbyServer::reserveClientID()
{
    // Reserved IDs come from the same counter as admitted ones and are never handed out again.
    return static_cast<int>(nextClientID++);
}

bool LobbyServer::isMessageModeSupported(int clientID, int mode)
{
    Client* client = find(clientID);
    // An unknown client supports no mode.
    return client && client->connection->isMessageModeSupported(mode);
}

std::string LobbyServer::getDebugInfo(int clientID, int kind)
{
    Client* client = find(clientID);
    return client ? client->connection->getDebugInfo(kind) : std::string();
}

} // namespace kvn::net::steam
