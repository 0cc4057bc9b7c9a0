/*
 * Implements the joining side of a lobby. The constructor takes one of three paths: it connects
 * straight to a host, it reuses a membership another client of this process already holds, or it
 * sends a join whose answer arrives through a call-result handle. Once the client is in the lobby,
 * connectToOwner reads the host from the lobby data and opens one connection of the client's
 * method; update, poll, send and the other calls then pass through to it. Participation counts the
 * process's clients per lobby, so only the last one to disconnect leaves the lobby. The join
 * answer goes through a shared JoinWatch, which the destructor clears.
 */
#include "platform/steam/LobbyClient.hpp"

#include <charconv>
#include <cstring>

#include "platform/steam/LobbyConnectionFactory.hpp"
#include "platform/steam/P2PMessageDispatcher.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

namespace
{

constexpr const char* OwnerKey = "_LOBBY_OWNER";
// A send mode this client rejects in both send and isMessageModeSupported.
constexpr int EveryPeer = 4;

// A whole unsigned decimal number; 0 for anything else.
std::uint64_t readSteamID(const char* text)
{
    if (!text)
        return 0;
    const char* end = text + std::strlen(text);
    std::uint64_t id = 0;
    const auto [at, ec] = std::from_chars(text, end, id);
    // Parsing must succeed and use the whole text: "123" gives 123, while "123x", "-1", " 5" or an
    // overflowing number give 0.
    return ec == std::errc() && at == end ? id : 0;
}

bool isSuccessfulJoin(const void* data, bool ioFailure)
{
    if (ioFailure)
        return false;
    SteamLobbyEnter enter;
    std::memcpy(&enter, data, sizeof(enter));
    return enter.response == SteamLobbyEnterSuccess;
}

// Leaves a lobby the process has joined but none of its clients uses any more.
void leaveUnusedLobby(std::uint64_t lobbyID)
{
    // Participation counts this process's clients of the lobby; at zero none of them needs the
    // membership.
    if (Participation::count(lobbyID) == 0)
        SteamAPI_ISteamMatchmaking_LeaveLobby(SteamAPI_SteamMatchmaking(), lobbyID);
}

} // namespace

LobbyClient::LobbyClient(kvn::steam::SteamAPI* core, std::uint64_t value, std::int32_t method)
    : core(core), lobbyID(value), participation(value), method(method)
{
    logger.trace("Creating lobby client for lobby ID {}", value);
    if (method == MethodRelayMultiJoin || method == MethodLoopback)
    {
        // No lobby: straight to the host, which is this machine's for a loopback client.
        connection = createConnection(method == MethodLoopback ? kvn::steam::SteamAPI::getSteamID() : value);
        connection->connect();
        // A lobbyID of 0 marks a client without a lobby: disconnect leaves nothing and onLobbyData
        // ignores every update.
        lobbyID = 0;
        return;
    }
    // A nonzero participation index means this process is in the lobby already, so no join is
    // sent.
    if (participation.getIndex() != 0)
    {
        connectToOwner();
        return;
    }
    const SteamCallHandle call = SteamAPI_ISteamMatchmaking_JoinLobby(SteamAPI_SteamMatchmaking(), lobbyID);
    if (call == 0)
    {
        // A join the platform did not send never answers: fail now instead of joining for ever.
        onJoined(nullptr, true);
        return;
    }
    // The lambda captures the watch, not this: the watch outlives the client, and the destructor
    // clears its client pointer.
    joinWatch = std::make_shared<JoinWatch>(JoinWatch{this, lobbyID});
    joinHandle = kvn::steam::priv::makeCallResultHandle(
        [watch = joinWatch](void* data, bool ioFailure) {
            if (watch->client)
                watch->client->onJoined(data, ioFailure);
            else if (isSuccessfulJoin(data, ioFailure))
                leaveUnusedLobby(watch->lobbyID);
        },
        SteamLobbyEnterCallResult, sizeof(SteamLobbyEnter), call);
    core->addPendingHandle(joinHandle);
}

LobbyClient::~LobbyClient()
{
    logger.trace("Destroying lobby client for lobby ID {}", lobbyID);
    // The platform completes the join all the same: its answer is still to be handled.
    if (joinHandle && !joinHandle->isDone())
    {
        // Detaches the answer from this client and moves the still-pending handle to core, which
        // keeps it until done.
        joinWatch->client = nullptr;
        core->keepUntilDone(std::move(joinHandle));
    }
}

std::unique_ptr<AbstractLobbyConnection> LobbyClient::createConnection(std::uint64_t remote) const
{
    return createLobbyConnection(core, method, remote);
}

std::uint64_t LobbyClient::getOwnerSteamID() const
{
    return connection ? connection->getRemoteSteamID() : 0;
}

void LobbyClient::onJoined(const void* data, bool ioFailure)
{
    // Registered on every path, failures included; onLobbyData ignores updates while there is no
    // connection.
    dataHandle = kvn::steam::priv::makeCallbackHandle([this](void* update, bool) { onLobbyData(update); },
                                                      SteamLobbyDataUpdateCallback, sizeof(SteamLobbyDataUpdate));
    if (ioFailure)
    {
        logger.error("Failed to join lobby (unknown error occurred)");
        disconnect(ConnectionError);
        return;
    }
    SteamLobbyEnter enter;
    std::memcpy(&enter, data, sizeof(enter));
    if (enter.response != SteamLobbyEnterSuccess)
    {
        logger.error("Failed to join lobby (error code {})", enter.response);
        disconnect(ConnectionError);
        return;
    }
    if (disconnected)
    {
        // Disconnected while the join was under way: the join completed after the leave, which
        // found no membership to end.
        leaveUnusedLobby(lobbyID);
        return;
    }
    logger.trace("Lobby {} joined successfully", lobbyID);
    connectToOwner();
}

void LobbyClient::connectToOwner()
{
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    // The host named under OwnerKey is preferred over the platform's owner, which onLobbyData can
    // move; an unreadable value counts as none.
    std::uint64_t owner = readSteamID(SteamAPI_ISteamMatchmaking_GetLobbyData(matchmaking, lobbyID, OwnerKey));
    // A lobby that does not name its host is taken to be hosted by its owner.
    if (owner == 0)
        owner = SteamAPI_ISteamMatchmaking_GetLobbyOwner(matchmaking, lobbyID);
    if (owner == 0)
    {
        logger.error("Lobby {} does not have an owner", lobbyID);
        disconnect(ConnectionError);
        return;
    }
    // Peer-to-peer packets name no connection: a second one with the owner would take the
    // first one's packets, and its end would end the first.
    if (method == MethodPeerToPeer && core->getP2PMessageDispatcher().hasLiveConnection(owner))
    {
        logger.error("A peer-to-peer connection to lobby owner {} is open already", owner);
        disconnect(ConnectionError);
        return;
    }
    connection = createConnection(owner);
    // createConnection yields none for an unknown method.
    if (!connection)
    {
        logger.error("Cannot connect to lobby owner with connection method ID {}", method);
        disconnect(ConnectionError);
        return;
    }
    logger.debug("Connecting to lobby owner ({}) via {}...", owner, connection->getMethodName());
    connection->connect();
}

void LobbyClient::onLobbyData(const void* data)
{
    SteamLobbyDataUpdate update;
    std::memcpy(&update, data, sizeof(update));
    // Only successful updates of this client's own lobby matter, and only once a connection names
    // the host.
    if (update.success == 0 || lobbyID == 0 || update.lobbySteamID != lobbyID || !connection)
        return;
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    const std::uint64_t self = kvn::steam::SteamAPI::getSteamID();
    const std::uint64_t remote = connection->getRemoteSteamID();
    // When the platform names this user as owner, ownership is handed back to the connected host,
    // unless no host is known or the host is this user.
    if (SteamAPI_ISteamMatchmaking_GetLobbyOwner(matchmaking, lobbyID) != self || remote == 0 || remote == self)
        return;
    logger.debug("Transferring lobby {} back to owner {}...", lobbyID, remote);
    SteamAPI_ISteamMatchmaking_SetLobbyOwner(matchmaking, lobbyID, remote);
}

void LobbyClient::update()
{
    if (connection)
        connection->update();
}

void LobbyClient::flush()
{
    if (connection)
        connection->flush();
}

bool LobbyClient::poll(Event& event)
{
    // Locally queued events, such as a disconnect without a connection, come before the
    // connection's.
    if (!events.empty())
    {
        event = std::move(events.front());
        events.pop_front();
        return true;
    }
    return connection && connection->poll(event);
}

bool LobbyClient::isFinished()
{
    // Finished only once every queued event, both here and in the connection, has been polled.
    return getState() == Disconnected && events.empty() && (!connection || !connection->hasEvents());
}

void LobbyClient::send(std::vector<char> message, int mode)
{
    // Mode EveryPeer is dropped with the same log message as a send without a connection.
    if (!connection || mode == EveryPeer)
    {
        logger.debug("Attempt to send message without active connection");
        return;
    }
    connection->send(std::move(message), mode);
}

void LobbyClient::disconnect(int reason)
{
    // Repeated calls do nothing, so the participation is released and the lobby left at most once.
    if (disconnected)
        return;
    disconnected = true;
    // The membership is the process's: it ends with the last of its clients of the lobby.
    participation.release();
    if (lobbyID != 0)
        leaveUnusedLobby(lobbyID);
    // A connection reports its own disconnect event; without one, an event is queued here so poll
    // still reports it.
    if (connection)
    {
        connection->disconnect(reason);
        return;
    }
    Event event;
    event.type = Disconnect;
    event.disconnectType = reason;
    events.push_back(std::move(event));
}

std::unique_ptr<AbstractClient> LobbyClient::split()
{
    // 0 when there is no connection, for example while the join is still pending.
    const std::uint64_t host = getOwnerSteamID();
    if (host == 0)
    {
        logger.warn("Attempt to split lobby client without active connection");
        return nullptr;
    }
    // A relay client splits into a multi-join client for the same host; a loopback client splits
    // into another loopback client, whose constructor takes its own SteamID anyway.
    if (method == MethodRelay)
        return std::make_unique<LobbyClient>(core, host, MethodRelayMultiJoin);
    if (method == MethodLoopback)
        return std::make_unique<LobbyClient>(core, host, MethodLoopback);
    logger.warn("Cannot split Steam lobby client with connection method ID {}", method);
    return nullptr;
}

int LobbyClient::getState()
{
    if (disconnected)
        return Disconnected;
    // Reads as Connecting until a connection exists, for example while the join is pending.
    return connection ? connection->getState() : Connecting;
}

sf::Time LobbyClient::getLatency()
{
    return connection ? connection->getLatency() : sf::Time::Zero;
}

bool LobbyClient::isMessageModeSupported(int mode)
{
    return mode != EveryPeer && connection && connection->isMessageModeSupported(mode);
}

std::string LobbyClient::getDebugInfo(int level)
{
    return connection ? connection->getDebugInfo(level) : std::string("No connection");
}

} // namespace kvn::net::steam
