/*
 * Wraps one Steam networking-sockets connection as a lobby connection. connect() or accept() sets
 * the handle, and onStatusChanged filters the process-wide status reports by that handle to move
 * the state and queue connect and disconnect events. update() turns received Steam messages into
 * message events stamped with their arrival time, send() and flush() pass bytes straight to Steam,
 * and getState, getLatency and getDebugInfo query Steam about the handle each time they are
 * called. disconnect() closes the handle and asks the core to keep Steam running briefly so
 * lingering data can leave.
 */
#include "platform/steam/RelayLobbyConnection.hpp"

#include <algorithm>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "core/Clock.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

namespace
{

// Steam's success code, compared with AcceptConnection's answer.
constexpr int ResultOK = 1;
constexpr int DetailBufferSize = 8192;
// Caps the grow-and-retry loop in getDebugInfo.
constexpr int DetailTries = 100;

// Copied instead of default-constructed where the timestamp is set right after: the default
// constructor reads the clock.
const Event& noRelayEvent()
{
    // Built once, so only its first use reads the clock.
    static const Event event;
    return event;
}

} // namespace

RelayLobbyConnection::RelayLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID, int virtualPort)
    : AbstractLobbyConnection(core, remoteSteamID),
      sockets(SteamAPI_SteamNetworkingSockets()),
      utils(SteamAPI_SteamNetworkingUtils()),
      virtualPort(virtualPort),
      logger("RelayLobbyConnection")
{
    statusHandle = kvn::steam::priv::makeCallbackHandle([this](void* data, bool) { onStatusChanged(data); },
                                                        ConnectionStatusChangedCallback,
                                                        sizeof(SteamNetConnectionStatusChangedCallback_t));
}

RelayLobbyConnection::~RelayLobbyConnection()
{
    // Queues the disconnected event unless one was already queued, and keeps the core alive for
    // lingering data.
    disconnect(LocalRequest);
    statusHandle.reset();
}

bool RelayLobbyConnection::accept(std::uint32_t handle)
{
    connectionHandle = handle;
    // The handle is adopted before the answer is checked, so reports for it reach onStatusChanged
    // even if Steam refuses.
    return SteamAPI_ISteamNetworkingSockets_AcceptConnection(sockets, handle) == ResultOK;
}

void RelayLobbyConnection::connect()
{
    if (remoteSteamID == kvn::steam::SteamAPI::getSteamID())
    {
        logger.debug("Remote SteamID matches local SteamID: establishing loopback connection");
        const SteamNetworkingIPAddr address = SteamNetworkingIPAddr::loopback(LoopbackPort);
        // The state stays Connecting (its initial value) until a report moves it.
        connectionHandle = SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(sockets, &address, 0, nullptr);
        return;
    }
    logger.debug("Connecting to SteamID '{}' via virtual port {}...", remoteSteamID, virtualPort);
    SteamNetworkingIdentity identity;
    identity.type = IdentityTypeSteamID;
    identity.size = sizeof(identity.steamID);
    identity.steamID = remoteSteamID;
    connectionHandle = SteamAPI_ISteamNetworkingSockets_ConnectP2P(sockets, &identity, virtualPort, 0, nullptr);
}

void RelayLobbyConnection::onStatusChanged(const void* data)
{
    const auto* report = static_cast<const SteamNetConnectionStatusChangedCallback_t*>(data);
    // Every instance gets every report; only the one holding the reported handle acts, and a
    // handle of 0 matches none.
    if (connectionHandle == 0 || report->connection != connectionHandle)
        return;
    const int newState = report->info.state;
    logger.debug("Connection status with '{}' changed to {}", remoteSteamID, newState);
    switch (newState)
    {
    case SteamConnectionNone:
    case SteamConnectionProblemDetectedLocally:
        // Normal closes are not logged; endDebug may lack a terminator, hence the bounded length.
        if (report->info.endReason != NormalEndReason)
        {
            const std::string text(report->info.endDebug, strnlen(report->info.endDebug, sizeof(report->info.endDebug)));
            logger.warn("Connection to '{}' terminated abnormally: {} ({})", remoteSteamID, text, report->info.endReason);
        }
        disconnect(ConnectionError);
        break;
    case SteamConnectionConnecting:
        // A connecting report after the end does not bring a disconnected connection back.
        if (state != Disconnected)
            state = Connecting;
        break;
    case SteamConnectionFindingRoute:
    case SteamConnectionConnected:
        // Only the first of finding-route and connected after a connecting step queues the event:
        // for FindingRoute then Connected, the second report finds Connected and passes.
        if (state == Connecting)
        {
            state = Connected;
            pushStateEvent(Connect);
        }
        break;
    case SteamConnectionClosedByPeer:
        disconnect(PeerDisconnected);
        break;
    default:
        break;
    }
}

void RelayLobbyConnection::disconnect(std::int32_t reason)
{
    // Closing with linger on lets queued reliable data still go out, and keepAliveFor holds Steam
    // up for 150 ms while it does.
    SteamAPI_ISteamNetworkingSockets_CloseConnection(sockets, connectionHandle, NormalEndReason, nullptr, true);
    core->keepAliveFor(LingerTime);
    if (state != Disconnected)
    {
        state = Disconnected;
        pushStateEvent(Disconnect, reason);
    }
}

void RelayLobbyConnection::update()
{
    // Up to 256 message pointers on the stack; Steam fills the first count of them.
    SteamNetworkingMessage_t* messages[MaxMessagesPerUpdate];
    const int count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(sockets, connectionHandle, messages,
                                                                                   MaxMessagesPerUpdate);
    // A negative count means Steam rejected the handle; zero means nothing is waiting.
    if (count <= 0)
        return;
    // Arrival on the process clock: now, less the time the message has waited on Steam's clock.
    // Plain microseconds, since SFML's Time arithmetic is out-of-line calls.
    const std::int64_t now = getProcessTime().asMicroseconds();
    const SteamNetworkingMicroseconds steamNow = SteamAPI_ISteamNetworkingUtils_GetLocalTimestamp(utils);
    // Every message is released only once all events are built: the allocator then serves the
    // events' buffers without merging the small blocks each release frees, once per message.
    struct Releaser
    {
        SteamNetworkingMessage_t** messages;
        int count;
        ~Releaser()
        {
            for (int i = 0; i < count; ++i)
                SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
        }
    } releaser{messages, count};
    for (int i = 0; i < count; ++i)
    {
        const SteamNetworkingMessage_t* message = messages[i];
        Event event(noRelayEvent());
        event.type = Message;
        // With now 5,000,000 µs, steamNow 9,000,000 µs and timeReceived 8,998,000 µs, the message
        // waited 2,000 µs and is stamped 4,998,000 µs.
        event.timestamp = sf::microseconds(now + (message->timeReceived - steamNow));
        const auto* bytes = static_cast<const char*>(message->data);
        event.message.assign(bytes, bytes + message->size);
        pushEvent(std::move(event));
    }
}

void RelayLobbyConnection::send(std::vector<char> bytes, MessageMode mode)
{
    SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(sockets, connectionHandle, bytes.data(),
                                                             static_cast<std::uint32_t>(bytes.size()),
                                                             mode != 0 ? SendFlagReliable : SendFlagUnreliable, nullptr);
}

void RelayLobbyConnection::flush()
{
    // Sends any messages Steam is still holding back on this connection, without waiting.
    SteamAPI_ISteamNetworkingSockets_FlushMessagesOnConnection(sockets, connectionHandle);
}

std::int32_t RelayLobbyConnection::getState() const
{
    // Zero-initialized, so an unknown handle leaves the state at none and reads as Disconnected.
    SteamNetConnectionInfo_t info{};
    SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(sockets, connectionHandle, &info);
    return info.state == SteamConnectionNone ? Disconnected : state;
}

sf::Time RelayLobbyConnection::getLatency() const
{
    SteamNetConnectionRealTimeStatus_t status{};
    // An unknown handle leaves the zeroed status, so the latency reads 0 ms.
    SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus(sockets, connectionHandle, &status, 0, nullptr);
    return sf::milliseconds(status.ping);
}

std::string RelayLobbyConnection::statisticsText() const
{
    SteamNetConnectionRealTimeStatus_t status{};
    SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus(sockets, connectionHandle, &status, 0, nullptr);
    // Rates are shown in thousands of bytes per second.
    return fmt::format("   {} ms, {:.2f} KB/s down, {:.2f} KB/s up", status.ping, status.inBytesPerSecond / 1000.0,
                       status.outBytesPerSecond / 1000.0);
}

std::string RelayLobbyConnection::getDebugInfo(int level) const
{
    if (level >= 3)
    {
        std::vector<char> buffer(DetailBufferSize);
        // A positive answer is the size Steam needs; the buffer grows to it and the call is
        // retried, at most 100 times.
        for (int tries = 0; tries < DetailTries; ++tries)
        {
            const int answer = SteamAPI_ISteamNetworkingSockets_GetDetailedConnectionStatus(
                sockets, connectionHandle, buffer.data(), static_cast<int>(buffer.size()));
            if (answer == 0)
                return std::string(buffer.data(), strnlen(buffer.data(), buffer.size()));
            if (answer < 0)
                return "Invalid connection handle";
            // The buffer only grows, never shrinks, between tries.
            if (static_cast<std::size_t>(answer) > buffer.size())
                buffer.resize(static_cast<std::size_t>(answer));
        }
        return "Failed to obtain debug info";
    }
    SteamNetConnectionInfo_t info{};
    SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(sockets, connectionHandle, &info);
    // A remote not known by a SteamID shows as 0.
    const std::uint64_t remote = info.identityRemote.type == IdentityTypeSteamID ? info.identityRemote.steamID : 0;
    if (level <= 0)
        return std::to_string(remote);
    if (level == 1)
        return std::to_string(remote) + statisticsText();
    // strnlen bounds the text in case Steam filled the whole array without a terminator.
    const std::string description(info.connectionDescription, strnlen(info.connectionDescription, sizeof(info.connectionDescription)));
    return description + "  state " + std::to_string(info.state) + statisticsText();
}

} // namespace kvn::net::steam
