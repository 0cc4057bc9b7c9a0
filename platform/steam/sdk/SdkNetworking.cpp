/*
 * Implements the Steam networking entry points, both legacy peer-to-peer packets and
 * networking-socket connections, on per-context NetworkingState records kept in each ContextState.
 * P2P packets and P2P connections pass directly between the states of running contexts, found by
 * steamID. IP connections use non-blocking IPv6 TCP sockets on loopback that carry hello, accept,
 * message and close frames, built and parsed by the IpFrames helpers. Every connection state
 * change is raised as a callback event on the context that owns the connection. IP sockets only
 * make progress when serveSockets runs, or when Receive, Send, Flush or Close pushes or pulls
 * bytes on one connection. The functions in kvn::steam::sdk let the host steer P2P delivery,
 * timestamps and reported status.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/Logger.hpp"
#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/IpFrames.hpp"
#include "platform/steam/sdk/NetworkingState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

using kvn::steam::sdk::AcceptedSocket;
using kvn::steam::sdk::ContextState;
using namespace kvn::steam::sdk::frames;
using kvn::steam::sdk::ListenSocket;
using kvn::steam::sdk::NetworkingState;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::P2PDelivery;
using kvn::steam::sdk::P2PPacket;
using kvn::steam::sdk::SocketConnection;
using kvn::steam::sdk::SocketMessage;

namespace
{

// Return codes of the sockets functions. NetResultOK is success, and the others are chosen by
// failure kind as their names say.
constexpr int NetResultOK = 1;
constexpr int ResultNoConnection = 3;
constexpr int ResultInvalidParam = 8;
constexpr int ResultInvalidState = 11;

// The function-local static builds the logger on first use.
Logger& netLogger()
{
    static Logger instance("SteamStandIn");
    return instance;
}

// Yields the interface's context state only when the pointer is non-null and that context is
// active. Every entry point returns its failure value when this yields null.
template <typename Interface> ContextState* netActive(Interface* self)
{
    return self && self->state->isActive() ? self->state : nullptr;
}

// Listen sockets and connections share this counter, which starts at 0x100 and rises by one per
// call. So 0 never names an object, and the creating functions can return 0 as failure.
HSteamNetConnection newHandle()
{
    // Unique across every simulated process, so a handle never names another process's object.
    static HSteamNetConnection next = 0x100;
    return next++;
}

// The running process whose user is `steamID`.
ContextState* findUser(std::uint64_t steamID)
{
    // Contexts that are not active are skipped, so a user whose context has shut down cannot be
    // reached. When several match, the first one wins.
    for (ContextState* state : kvn::steam::sdk::allContexts())
    {
        if (state->isActive() && state->steamID == steamID)
            return state;
    }
    return nullptr;
}

// The epoch is fixed at the first call and shared by all contexts, while the offset is per state
// and comes from advanceLocalTimestamp. Example: 2,500 µs after the first call with offset 0 gives
// 1,002,500.
SteamNetworkingMicroseconds localTimestamp(const NetworkingState& net)
{
    static const auto epoch = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - epoch;
    // Starts well above 0, as Steam's clock does.
    return 1'000'000 + std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() + net.timestampOffset;
}

// Returns a pointer into net.connections, or null for an unknown handle.
SocketConnection* findConnection(NetworkingState& net, HSteamNetConnection handle)
{
    const auto it = net.connections.find(handle);
    return it == net.connections.end() ? nullptr : &it->second;
}

// Copies at most size - 1 bytes and always terminates. With size 8 and text "abcdefghij", the
// target becomes "abcdefg". Callers pass the sizeof of a fixed array, so size is at least 1.
void netCopyText(char* target, std::size_t size, const std::string& text)
{
    const std::size_t length = std::min(text.size(), size - 1);
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}

void fillInfo(const SocketConnection& connection, SteamNetConnectionInfo_t& info)
{
    // The struct is reset first, so every field not set below reads as zero.
    info = SteamNetConnectionInfo_t{};
    info.identityRemote.type = connection.identityType;
    // An outgoing IP connection keeps the IPAddress identity type until its accept frame arrives,
    // so until then it reports steamID 0.
    info.identityRemote.steamID = connection.identityType == IdentityTypeSteamID ? connection.remote : 0;
    info.listenSocket = connection.listenSocket;
    if (connection.ip)
        info.addressRemote = SteamNetworkingIPAddr::loopback(0);
    info.state = connection.state;
    info.endReason = connection.endReason;
    netCopyText(info.endDebug, sizeof(info.endDebug), connection.endDebug);
    // For example, handle 260 gives "#260 ip [::1]" for IP and "#260 steamid:42" for a P2P peer
    // with ID 42.
    const std::string description =
        connection.ip ? fmt::format("#{} ip [::1]", connection.handle) : fmt::format("#{} steamid:{}", connection.handle, connection.remote);
    netCopyText(info.connectionDescription, sizeof(info.connectionDescription), description);
}

// Moves the connection to a new state and reports it to the process with callback 1221.
void changeState(ContextState& state, SocketConnection& connection, int newState)
{
    // The new state is stored even when the context is inactive; only the report is skipped then.
    const int oldState = connection.state;
    connection.state = newState;
    if (!state.isActive())
        return;
    SteamNetConnectionStatusChangedCallback_t report;
    report.connection = connection.handle;
    fillInfo(connection, report.info);
    report.oldState = oldState;
    kvn::steam::sdk::PendingEvent event;
    event.callbackId = ConnectionStatusChangedCallback;
    // The event payload is the raw bytes of the struct, so whoever reads it must use the same
    // layout.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&report);
    event.data.assign(bytes, bytes + sizeof(report));
    state.raise(std::move(event));
}

void endConnection(ContextState& state, SocketConnection& connection, int newState, int reason, std::string debug)
{
    // The reason and debug text are stored before the state change, so the raised report carries
    // them.
    connection.endReason = reason;
    connection.endDebug = std::move(debug);
    changeState(state, connection, newState);
}

// --- IP sockets ---

void closeSocket(int& fd)
{
    // Resetting to -1 makes a second call a no-op. Code elsewhere tests fd >= 0 to know whether a
    // socket is live.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Writes what the socket takes now; false when the socket failed.
bool flushOut(SocketConnection& connection)
{
    // outAt is the offset already sent, and each partial send advances it. Example: with 100
    // queued bytes, a send that takes 60 leaves outAt at 60, and the next send offers the
    // remaining 40. The loop stops when all is sent, when the TCP connect is still pending, or
    // when the fd is closed.
    while (connection.fd >= 0 && connection.tcpConnected && connection.outAt < connection.out.size())
    {
        const ssize_t sent = ::send(connection.fd, connection.out.data() + connection.outAt, connection.out.size() - connection.outAt,
                                    MSG_NOSIGNAL);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            // EAGAIN means the kernel buffer is full but the socket is still healthy, so the rest
            // stays queued. Any other error reports failure.
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        connection.outAt += static_cast<std::size_t>(sent);
    }
    // The buffer is cleared only once everything has left. Otherwise the bytes and their offset
    // are kept for the next call.
    if (connection.outAt == connection.out.size())
    {
        connection.out.clear();
        connection.outAt = 0;
    }
    return true;
}

// Reads what arrived; false when the peer went away or the socket failed.
bool readIn(int fd, std::vector<char>& in)
{
    // Reads in 64 KiB chunks until recv would block, appending everything to `in`.
    char chunk[65536];
    for (;;)
    {
        const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
        if (got > 0)
        {
            in.insert(in.end(), chunk, chunk + got);
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // A return of 0 (an orderly close by the peer) or any other error lands here. Bytes
        // appended before this point stay in `in`.
        return false;
    }
}

int openSocket()
{
    // The socket is non-blocking, so connect returns EINPROGRESS and completion is detected later
    // by serveConnection.
    return ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
}

// The 16 address bytes are copied as they are, while the port is converted to network byte order.
sockaddr_in6 socketAddress(const SteamNetworkingIPAddr& address)
{
    sockaddr_in6 result{};
    result.sin6_family = AF_INET6;
    std::memcpy(&result.sin6_addr, address.ipv6, 16);
    result.sin6_port = htons(address.port);
    return result;
}

// An accepted socket stays in net.accepted until its first frame arrives. That frame must be a
// hello with an 8-byte payload holding the sender's steamID. An incomplete frame just waits for
// the next pass, while a bad or wrong frame, or a read failure, closes the socket.
void serveAccepted(ContextState& state, NetworkingState& net)
{
    for (auto it = net.accepted.begin(); it != net.accepted.end();)
    {
        AcceptedSocket& socket = *it;
        bool drop = !readIn(socket.fd, socket.in);
        std::size_t at = 0;
        unsigned char kind = 0;
        const char* payload = nullptr;
        std::size_t size = 0;
        const FrameResult result = takeFrame(socket.in, at, kind, payload, size);
        // Only the first frame is inspected here; any frames behind it stay buffered for the new
        // connection.
        if (result == FrameResult::Bad || (result == FrameResult::Complete && (kind != FrameHello || size != 8)))
            drop = true;
        // A read failure sets drop, which wins even when a complete hello is already buffered.
        if (!drop && result == FrameResult::Complete)
        {
            SocketConnection connection;
            connection.handle = newHandle();
            connection.identityType = IdentityTypeSteamID;
            connection.remote = readId(payload);
            // A non-zero listenSocket marks the connection as incoming, which AcceptConnection
            // requires.
            connection.listenSocket = socket.listenSocket;
            connection.ip = true;
            connection.fd = socket.fd;
            connection.tcpConnected = true;
            // The offset past the hello is applied before the buffer moves to the connection, so
            // serveConnection parses from the next frame.
            compact(socket.in, at);
            connection.in = std::move(socket.in);
            SocketConnection& stored = net.connections.emplace(connection.handle, std::move(connection)).first->second;
            // The new connection waits in Connecting until the application calls AcceptConnection.
            changeState(state, stored, SteamConnectionConnecting);
            it = net.accepted.erase(it);
            continue;
        }
        if (drop)
        {
            closeSocket(socket.fd);
            it = net.accepted.erase(it);
            continue;
        }
        ++it;
    }
}

// Advances one IP connection. It waits for the non-blocking connect to finish, flushes queued
// output, reads input and handles every complete frame. Messages count only in Connected, an
// accept frame only on an outgoing connection still Connecting, and a close ends the connection
// with the peer's reason and text. Any other frame is treated as malformed.
void serveConnection(ContextState& state, NetworkingState& net, SocketConnection& connection)
{
    if (connection.fd < 0)
        return;
    if (!connection.tcpConnected)
    {
        pollfd waiting{connection.fd, POLLOUT, 0};
        // A timeout of 0 never blocks. If the socket is not writable yet, the next pass tries
        // again.
        if (::poll(&waiting, 1, 0) <= 0)
            return;
        int error = 0;
        socklen_t length = sizeof(error);
        ::getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0)
        {
            closeSocket(connection.fd);
            endConnection(state, connection, SteamConnectionProblemDetectedLocally, EndReasonSocketFailed,
                          fmt::format("Cannot reach the host: {}", std::strerror(error)));
            return;
        }
        connection.tcpConnected = true;
    }
    // Flushing before reading lets the hello, queued at connect time, leave as soon as TCP
    // connects.
    const bool writable = flushOut(connection);
    const bool open = readIn(connection.fd, connection.in);
    std::size_t at = 0;
    unsigned char kind = 0;
    const char* payload = nullptr;
    std::size_t size = 0;
    FrameResult result;
    while ((result = takeFrame(connection.in, at, kind, payload, size)) == FrameResult::Complete)
    {
        if (kind == FrameMessage && (connection.state == SteamConnectionConnected))
        {
            // The receiver numbers messages with its own counter and stamps them at parse time.
            connection.inbox.push_back({std::vector<char>(payload, payload + size), localTimestamp(net), connection.nextMessageNumber++});
        }
        else if (kind == FrameAccept && size == 8 && connection.listenSocket == 0 && connection.state == SteamConnectionConnecting)
        {
            connection.identityType = IdentityTypeSteamID;
            connection.remote = readId(payload);
            // Passing through FindingRoute makes the application see both reports in order, as it
            // does for P2P accepts.
            changeState(state, connection, SteamConnectionFindingRoute);
            changeState(state, connection, SteamConnectionConnected);
        }
        else if (kind == FrameClose && size >= 4)
        {
            const std::int32_t reason = readReason(payload);
            closeSocket(connection.fd);
            // The payload is a 4-byte reason followed by the debug text, matching what
            // CloseConnection builds.
            endConnection(state, connection, SteamConnectionClosedByPeer, reason, std::string(payload + 4, payload + size));
            return;
        }
        else
        {
            result = FrameResult::Bad;
            break;
        }
    }
    // This covers both undecodable bytes from takeFrame and frames that are unexpected in the
    // current state.
    if (result == FrameResult::Bad)
    {
        closeSocket(connection.fd);
        endConnection(state, connection, SteamConnectionProblemDetectedLocally, EndReasonBadFrame, "Malformed data from the peer");
        return;
    }
    // Drops the parsed frames and keeps any partial frame for the next call.
    compact(connection.in, at);
    // A write or read failure is reported only after the frames already received are handled, so a
    // close frame sent just before the disconnect decides the end reason.
    if (!writable || !open)
    {
        closeSocket(connection.fd);
        endConnection(state, connection, SteamConnectionProblemDetectedLocally, EndReasonSocketFailed, "The connection was lost");
    }
}

// The packet is rewritten to carry the sender's ID. It is dropped silently when no active context
// has the target user. Without a session toward the sender, the packet waits, and only the first
// waiting packet raises P2PSessionRequest, so a burst raises one request.
void sendP2P(ContextState& sender, P2PPacket packet)
{
    ContextState* receiver = findUser(packet.peer);
    if (!receiver)
        return;
    NetworkingState& net = kvn::steam::sdk::networking(*receiver);
    packet.peer = sender.steamID;
    if (net.sessions.count(packet.peer))
    {
        net.inbox.push_back(std::move(packet));
        return;
    }
    auto& waiting = net.waiting[packet.peer];
    waiting.push_back(std::move(packet));
    if (waiting.size() == 1)
    {
        kvn::steam::sdk::PendingEvent event;
        event.callbackId = P2PSessionRequestCallback;
        const P2PSessionRequest_t request{sender.steamID};
        const auto* bytes = reinterpret_cast<const unsigned char*>(&request);
        event.data.assign(bytes, bytes + sizeof(request));
        receiver->raise(std::move(event));
    }
}

// Finds the oldest packet on the given channel. Packets on other channels are skipped, not
// reordered, and `at` is set to end when none is found.
const P2PPacket* nextPacket(NetworkingState& net, int channel, std::deque<P2PPacket>::iterator& at)
{
    at = std::find_if(net.inbox.begin(), net.inbox.end(), [&](const P2PPacket& packet) { return packet.channel == channel; });
    return at == net.inbox.end() ? nullptr : &*at;
}

// A message that owns its payload; ReceiveMessagesOnConnection points data into bytes and frees it
// through release.
struct OwnedMessage : SteamNetworkingMessage_t
{
    std::vector<char> bytes;
};

} // namespace

SteamNetworkingIPAddr SteamNetworkingIPAddr::loopback(std::uint16_t port)
{
    SteamNetworkingIPAddr address;
    // Forms ::1: fifteen zero bytes and a final 1.
    address.ipv6[15] = 1;
    address.port = port;
    return address;
}

// True only for ::1. An IPv4 address written as an IPv6 address does not count.
bool SteamNetworkingIPAddr::isLoopback() const
{
    for (int i = 0; i < 15; ++i)
    {
        if (ipv6[i] != 0)
            return false;
    }
    return ipv6[15] == 1;
}

ISteamNetworkingSockets* SteamAPI_SteamNetworkingSockets()
{
    return static_cast<ISteamNetworkingSockets*>(
        SteamInternal_FindOrCreateUserInterface(SteamAPI_GetHSteamUser(), SteamNetworkingSocketsVersion));
}

// --- legacy peer-to-peer packets ---

bool SteamAPI_ISteamNetworking_SendP2PPacket(ISteamNetworking* self, std::uint64_t steamIDRemote, const void* data,
                                             std::uint32_t size, int sendType, int channel)
{
    // Returns true whenever the arguments pass, even when the packet is dropped, held, or finds no
    // receiver.
    ContextState* state = netActive(self);
    if (!state)
        return false;
    if (state->journalEnabled)
        state->record(fmt::format("SteamAPI_ISteamNetworking_SendP2PPacket({}, {} bytes, {}, {})", steamIDRemote, size, sendType, channel));
    // These checks come after the journal entry, so rejected calls are still recorded. An empty
    // packet may have null data.
    if ((size > 0 && !data) || steamIDRemote == 0)
        return false;
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    // Sending opens a session toward the remote, so its replies go straight into this inbox
    // instead of waiting.
    net.sessions.insert(steamIDRemote);
    const auto* bytes = static_cast<const unsigned char*>(data);
    P2PPacket packet{steamIDRemote, channel, std::vector<unsigned char>(bytes, bytes + size)};
    switch (net.delivery)
    {
    case P2PDelivery::Drop:
        break;
    case P2PDelivery::Hold:
        net.held.push_back(std::move(packet));
        break;
    case P2PDelivery::Deliver:
        sendP2P(*state, std::move(packet));
        break;
    }
    return true;
}

bool SteamAPI_ISteamNetworking_IsP2PPacketAvailable(ISteamNetworking* self, std::uint32_t* size, int channel)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    if (state->journalEnabled)
        state->record(fmt::format("SteamAPI_ISteamNetworking_IsP2PPacketAvailable({})", channel));
    std::deque<P2PPacket>::iterator at;
    const P2PPacket* packet = nextPacket(kvn::steam::sdk::networking(*state), channel, at);
    if (size)
        *size = packet ? static_cast<std::uint32_t>(packet->bytes.size()) : 0;
    return packet != nullptr;
}

bool SteamAPI_ISteamNetworking_ReadP2PPacket(ISteamNetworking* self, void* dest, std::uint32_t destSize,
                                             std::uint32_t* size, std::uint64_t* steamIDRemote, int channel)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    if (state->journalEnabled)
        state->record(fmt::format("SteamAPI_ISteamNetworking_ReadP2PPacket({}, {})", destSize, channel));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    std::deque<P2PPacket>::iterator at;
    const P2PPacket* packet = nextPacket(net, channel, at);
    // A null dest is only an error when destSize is non-zero.
    if (!packet || (destSize > 0 && !dest))
        return false;
    // Copies at most destSize bytes, but *size reports the full length and the packet is removed
    // either way. Example: a 100-byte packet read into 40 bytes copies 40, sets *size to 100, and
    // the other 60 bytes are gone.
    const std::size_t copied = std::min<std::size_t>(destSize, packet->bytes.size());
    if (copied > 0)
        std::memcpy(dest, packet->bytes.data(), copied);
    if (size)
        *size = static_cast<std::uint32_t>(packet->bytes.size());
    if (steamIDRemote)
        *steamIDRemote = packet->peer;
    net.inbox.erase(at);
    return true;
}

bool SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(ISteamNetworking* self, std::uint64_t steamIDRemote)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser({})", steamIDRemote));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    // Accepting opens the session even when nothing is waiting, and the call then still returns
    // true.
    net.sessions.insert(steamIDRemote);
    const auto it = net.waiting.find(steamIDRemote);
    if (it != net.waiting.end())
    {
        // Waiting packets join the inbox in arrival order, behind anything already there.
        for (P2PPacket& packet : it->second)
            net.inbox.push_back(std::move(packet));
        net.waiting.erase(it);
    }
    return true;
}

bool SteamAPI_ISteamNetworking_CloseP2PSessionWithUser(ISteamNetworking* self, std::uint64_t steamIDRemote)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamNetworking_CloseP2PSessionWithUser({})", steamIDRemote));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    // Returns true when the user had a session or waiting packets. Packets already in the inbox
    // from that user are discarded either way.
    const bool known = net.sessions.erase(steamIDRemote) > 0 || net.waiting.erase(steamIDRemote) > 0;
    net.inbox.erase(std::remove_if(net.inbox.begin(), net.inbox.end(), [&](const P2PPacket& packet) { return packet.peer == steamIDRemote; }),
                    net.inbox.end());
    return known;
}

// --- networking sockets ---

HSteamListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P(ISteamNetworkingSockets* self, int virtualPort,
                                                                          int optionCount, const SteamNetworkingConfigValue_t*)
{
    ContextState* state = netActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_CreateListenSocketP2P({}, {})", virtualPort, optionCount));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    // Virtual ports are unique per context, so ConnectP2P finds at most one listener for a port.
    const bool taken = std::any_of(net.listenSockets.begin(), net.listenSockets.end(),
                                   [&](const auto& entry) { return entry.second.virtualPort == virtualPort; });
    if (taken || virtualPort < 0 || state->ruleFor("CreateListenSocketP2P").outcome != Outcome::Answer)
        return 0;
    const HSteamListenSocket handle = newHandle();
    // An fd of -1 makes serveSockets skip this listener, because P2P connections need no socket.
    net.listenSockets[handle] = ListenSocket{handle, virtualPort, -1};
    return handle;
}

HSteamListenSocket SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(ISteamNetworkingSockets* self,
                                                                         const SteamNetworkingIPAddr* address, int optionCount,
                                                                         const SteamNetworkingConfigValue_t*)
{
    ContextState* state = netActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP({}, {})", address ? address->port : 0, optionCount));
    // Only ever the loopback address: nothing outside this machine may reach the stand-in.
    if (!address || !address->isLoopback() || state->ruleFor("CreateListenSocketIP").outcome != Outcome::Answer)
        return 0;
    int fd = openSocket();
    if (fd < 0)
        return 0;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    const sockaddr_in6 where = socketAddress(*address);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 || ::listen(fd, 16) != 0)
    {
        netLogger().warn("Cannot listen on [::1]:{}: {}", address->port, std::strerror(errno));
        closeSocket(fd);
        return 0;
    }
    const HSteamListenSocket handle = newHandle();
    // A virtual port of -1 keeps this listener apart from the P2P ports checked by
    // CreateListenSocketP2P.
    kvn::steam::sdk::networking(*state).listenSockets[handle] = ListenSocket{handle, -1, fd};
    return handle;
}

bool SteamAPI_ISteamNetworkingSockets_CloseListenSocket(ISteamNetworkingSockets* self, HSteamListenSocket socket)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_CloseListenSocket({})", socket));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    const auto it = net.listenSockets.find(socket);
    if (it == net.listenSockets.end())
        return false;
    // Connections already created from this listener keep running. Only accepted sockets that have
    // not yet sent a hello are closed below.
    closeSocket(it->second.fd);
    net.listenSockets.erase(it);
    for (auto accepted = net.accepted.begin(); accepted != net.accepted.end();)
    {
        if (accepted->listenSocket == socket)
        {
            closeSocket(accepted->fd);
            accepted = net.accepted.erase(accepted);
        }
        else
        {
            ++accepted;
        }
    }
    return true;
}

// Creates the local connection first, so even a failed lookup returns a handle whose Connecting
// report is followed by a ProblemDetectedLocally report. On success, an incoming twin is created
// in the host's state, linked both ways through peer and peerHandle, and the host gets a
// Connecting report to answer with AcceptConnection.
HSteamNetConnection SteamAPI_ISteamNetworkingSockets_ConnectP2P(ISteamNetworkingSockets* self, const SteamNetworkingIdentity* identity,
                                                                int virtualPort, int optionCount, const SteamNetworkingConfigValue_t*)
{
    ContextState* state = netActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_ConnectP2P({}, {}, {})", identity ? identity->steamID : 0, virtualPort,
                              optionCount));
    if (!identity || identity->type != IdentityTypeSteamID || identity->steamID == 0)
        return 0;
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    SocketConnection connection;
    connection.handle = newHandle();
    connection.identityType = IdentityTypeSteamID;
    connection.remote = identity->steamID;
    connection.virtualPort = virtualPort;
    SocketConnection& local = net.connections.emplace(connection.handle, std::move(connection)).first->second;
    changeState(*state, local, SteamConnectionConnecting);

    // Only an active context is found, so a host that has shut down counts as having no listener.
    ContextState* host = findUser(identity->steamID);
    const ListenSocket* listener = nullptr;
    if (host)
    {
        for (const auto& [handle, socket] : kvn::steam::sdk::networking(*host).listenSockets)
        {
            if (socket.virtualPort == virtualPort)
                listener = &socket;
        }
    }
    if (!listener)
    {
        endConnection(*state, local, SteamConnectionProblemDetectedLocally, EndReasonNoListener,
                      fmt::format("Nobody listens on virtual port {}", virtualPort));
        return local.handle;
    }
    SocketConnection incoming;
    incoming.handle = newHandle();
    incoming.identityType = IdentityTypeSteamID;
    incoming.remote = state->steamID;
    incoming.listenSocket = listener->handle;
    incoming.virtualPort = virtualPort;
    incoming.peer = state;
    incoming.peerHandle = local.handle;
    local.peer = host;
    local.peerHandle = incoming.handle;
    SocketConnection& remote = kvn::steam::sdk::networking(*host).connections.emplace(incoming.handle, std::move(incoming)).first->second;
    changeState(*host, remote, SteamConnectionConnecting);
    return local.handle;
}

HSteamNetConnection SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(ISteamNetworkingSockets* self, const SteamNetworkingIPAddr* address,
                                                                        int optionCount, const SteamNetworkingConfigValue_t*)
{
    ContextState* state = netActive(self);
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress({}, {})", address ? address->port : 0, optionCount));
    if (!address)
        return 0;
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    SocketConnection connection;
    connection.handle = newHandle();
    connection.identityType = IdentityTypeIPAddress;
    connection.ip = true;
    connection.fd = openSocket();
    // The hello is queued before connecting, so it leaves as soon as the TCP connect completes.
    appendIdFrame(connection.out, FrameHello, state->steamID);
    SocketConnection& local = net.connections.emplace(connection.handle, std::move(connection)).first->second;
    changeState(*state, local, SteamConnectionConnecting);
    const sockaddr_in6 where = socketAddress(*address);
    // EINPROGRESS is the normal outcome of a non-blocking connect, and serveConnection later
    // finishes it.
    if (local.fd < 0 || (::connect(local.fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 && errno != EINPROGRESS))
    {
        // errno is captured before closeSocket, since close may overwrite it.
        const std::string reason = std::strerror(errno);
        closeSocket(local.fd);
        endConnection(*state, local, SteamConnectionProblemDetectedLocally, EndReasonSocketFailed, "Cannot reach the host: " + reason);
    }
    return local.handle;
}

// Only an incoming connection still in Connecting can be accepted; anything else returns
// ResultInvalidState. An IP peer turns Connected when it parses the accept frame sent here, while
// a P2P peer is moved through FindingRoute to Connected directly.
int SteamAPI_ISteamNetworkingSockets_AcceptConnection(ISteamNetworkingSockets* self, HSteamNetConnection handle)
{
    ContextState* state = netActive(self);
    if (!state)
        return ResultInvalidParam;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_AcceptConnection({})", handle));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    SocketConnection* connection = findConnection(net, handle);
    if (!connection)
        return ResultInvalidParam;
    if (connection->listenSocket == 0 || connection->state != SteamConnectionConnecting)
        return ResultInvalidState;
    changeState(*state, *connection, SteamConnectionConnected);
    if (connection->ip)
    {
        appendIdFrame(connection->out, FrameAccept, state->steamID);
        // The flush result is ignored, and any failure surfaces on the next serve.
        flushOut(*connection);
    }
    else if (connection->peer)
    {
        SocketConnection* other = findConnection(kvn::steam::sdk::networking(*connection->peer), connection->peerHandle);
        if (other && other->state == SteamConnectionConnecting)
        {
            changeState(*connection->peer, *other, SteamConnectionFindingRoute);
            changeState(*connection->peer, *other, SteamConnectionConnected);
        }
    }
    return NetResultOK;
}

bool SteamAPI_ISteamNetworkingSockets_CloseConnection(ISteamNetworkingSockets* self, HSteamNetConnection handle, int endReason,
                                                      const char* debug, bool linger)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_CloseConnection({}, {}, {})", handle, endReason, linger));
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    const auto it = net.connections.find(handle);
    if (it == net.connections.end())
        return false;
    SocketConnection& connection = it->second;
    const std::string text = debug ? debug : "";
    // An IP close sends a frame holding the reason and text, then closes the socket. A P2P close
    // unlinks the far connection and ends it as ClosedByPeer. The local connection is erased
    // without a state report of its own.
    if (connection.ip && connection.fd >= 0)
    {
        std::vector<char> payload(4);
        // The reason is written little-endian: 0x01020304 becomes bytes 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            payload[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(endReason) >> (8 * i));
        payload.insert(payload.end(), text.begin(), text.end());
        appendFrame(connection.out, FrameClose, payload.data(), payload.size());
        // Lingering: what is queued gets its chance to leave before the socket closes.
        if (connection.tcpConnected)
        {
            // At most 100 rounds. With linger, each round may wait up to 10 ms for writability,
            // about one second in all. Without linger, it never waits.
            for (int tries = 0; tries < 100 && !connection.out.empty(); ++tries)
            {
                if (!flushOut(connection))
                    break;
                if (!connection.out.empty())
                {
                    pollfd waiting{connection.fd, POLLOUT, 0};
                    ::poll(&waiting, 1, linger ? 10 : 0);
                }
            }
        }
        closeSocket(connection.fd);
    }
    else if (connection.peer)
    {
        SocketConnection* other = findConnection(kvn::steam::sdk::networking(*connection.peer), connection.peerHandle);
        if (other)
        {
            other->peer = nullptr;
            // This relies on the numeric order of the state constants: only states from Connecting
            // to Connected count as still open.
            if (other->state >= SteamConnectionConnecting && other->state <= SteamConnectionConnected)
                endConnection(*connection.peer, *other, SteamConnectionClosedByPeer, endReason, text);
        }
    }
    net.connections.erase(it);
    return true;
}

int SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(ISteamNetworkingSockets* self, HSteamNetConnection handle,
                                                             const void* data, std::uint32_t size, int sendFlags,
                                                             std::int64_t* messageNumber)
{
    ContextState* state = netActive(self);
    if (!state)
        return ResultInvalidParam;
    if (state->journalEnabled)
        state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_SendMessageToConnection({}, {} bytes, {})", handle, size, sendFlags));
    SocketConnection* connection = findConnection(kvn::steam::sdk::networking(*state), handle);
    // The size limit is checked before the state, so an oversized message to a closed connection
    // returns ResultInvalidParam.
    if (!connection || size > MaxMessageSize || (size > 0 && !data))
        return ResultInvalidParam;
    if (connection->state != SteamConnectionConnected)
        return ResultNoConnection;
    // The number is consumed before transmission, so even a failed IP send uses one up.
    const std::int64_t number = connection->nextMessageNumber++;
    if (messageNumber)
        *messageNumber = number;
    if (connection->ip)
    {
        appendFrame(connection->out, FrameMessage, data, size);
        // Bytes the socket does not take now stay queued for a later flush or serve.
        if (!flushOut(*connection))
            return ResultNoConnection;
        return NetResultOK;
    }
    if (!connection->peer)
        return NetResultOK; // the far end is gone; the message is lost on the way
    NetworkingState& far = kvn::steam::sdk::networking(*connection->peer);
    SocketConnection* other = findConnection(far, connection->peerHandle);
    if (other)
    {
        const auto* bytes = static_cast<const char*>(data);
        // The P2P message lands in the far inbox at once, stamped with the receiver's clock and
        // the sender's number.
        other->inbox.push_back({std::vector<char>(bytes, bytes + size), localTimestamp(far), number});
    }
    return NetResultOK;
}

int SteamAPI_ISteamNetworkingSockets_FlushMessagesOnConnection(ISteamNetworkingSockets* self, HSteamNetConnection handle)
{
    ContextState* state = netActive(self);
    if (!state)
        return ResultInvalidParam;
    if (state->journalEnabled)
        state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_FlushMessagesOnConnection({})", handle));
    SocketConnection* connection = findConnection(kvn::steam::sdk::networking(*state), handle);
    if (!connection)
        return ResultInvalidParam;
    // P2P connections have nothing queued, so only IP connections flush here. A flush failure
    // surfaces on the next serve.
    if (connection->ip)
        flushOut(*connection);
    return NetResultOK;
}

// Returns up to maxMessages messages in arrival order and leaves the rest queued. Each message is
// heap-allocated and must be freed with SteamAPI_SteamNetworkingMessage_t_Release. An unknown
// handle or inactive context returns -1, and maxMessages <= 0 returns 0.
int SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(ISteamNetworkingSockets* self, HSteamNetConnection handle,
                                                                 SteamNetworkingMessage_t** messages, int maxMessages)
{
    ContextState* state = netActive(self);
    if (!state)
        return -1;
    NetworkingState& net = kvn::steam::sdk::networking(*state);
    SocketConnection* connection = findConnection(net, handle);
    if (!connection)
        return -1;
    if (connection->ip)
        serveConnection(*state, net, *connection);
    int count = 0;
    while (count < maxMessages && !connection->inbox.empty())
    {
        SocketMessage& front = connection->inbox.front();
        auto* message = new OwnedMessage;
        message->bytes = std::move(front.bytes);
        // data is set after the move, so it points at the message's own vector.
        message->data = message->bytes.data();
        message->size = static_cast<int>(message->bytes.size());
        message->connection = handle;
        message->timeReceived = front.timeReceived;
        message->messageNumber = front.number;
        message->release = [](SteamNetworkingMessage_t* self) { delete static_cast<OwnedMessage*>(self); };
        messages[count++] = message;
        connection->inbox.pop_front();
    }
    return count;
}

bool SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(ISteamNetworkingSockets* self, HSteamNetConnection handle,
                                                        SteamNetConnectionInfo_t* info)
{
    ContextState* state = netActive(self);
    if (!state)
        return false;
    SocketConnection* connection = findConnection(kvn::steam::sdk::networking(*state), handle);
    if (!connection || !info)
        return false;
    fillInfo(*connection, *info);
    return true;
}

int SteamAPI_ISteamNetworkingSockets_GetConnectionRealTimeStatus(ISteamNetworkingSockets* self, HSteamNetConnection handle,
                                                                 SteamNetConnectionRealTimeStatus_t* status, int,
                                                                 SteamNetConnectionRealTimeLaneStatus_t*)
{
    ContextState* state = netActive(self);
    if (!state)
        return ResultInvalidParam;
    SocketConnection* connection = findConnection(kvn::steam::sdk::networking(*state), handle);
    if (!connection)
        return ResultInvalidParam;
    if (status)
    {
        *status = SteamNetConnectionRealTimeStatus_t{};
        status->state = connection->state;
        // Ping and byte rates come from setConnectionStatus. Both qualities are always 1, and
        // lanes are ignored.
        status->ping = connection->ping;
        status->inBytesPerSecond = connection->inBytesPerSecond;
        status->outBytesPerSecond = connection->outBytesPerSecond;
        status->connectionQualityLocal = 1;
        status->connectionQualityRemote = 1;
    }
    return NetResultOK;
}

// Returns 0 after copying, or the size needed including the terminator when the buffer is null or
// too small. Example: a 30-character text needs 31, so a 20-byte buffer gets 31.
int SteamAPI_ISteamNetworkingSockets_GetDetailedConnectionStatus(ISteamNetworkingSockets* self, HSteamNetConnection handle, char* buffer,
                                                                 int size)
{
    ContextState* state = netActive(self);
    if (!state)
        return -1;
    state->record(fmt::format("SteamAPI_ISteamNetworkingSockets_GetDetailedConnectionStatus({}, {})", handle, size));
    SocketConnection* connection = findConnection(kvn::steam::sdk::networking(*state), handle);
    if (!connection)
        return -1;
    // Refused: the text keeps growing, so every buffer is too small.
    if (state->ruleFor("GetDetailedConnectionStatus").outcome == Outcome::Refuse)
        return std::max(size, 0) + 1;
    // Text set through setDetailedConnectionStatus replaces the generated text, and an empty
    // string restores it.
    const std::string text = connection->detailedStatus.empty()
                                 ? fmt::format("Connection #{} with {}\nstate {}\n", handle, connection->remote, connection->state)
                                 : connection->detailedStatus;
    const int needed = static_cast<int>(text.size() + 1);
    if (!buffer || size < needed)
        return needed;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

SteamNetworkingMicroseconds SteamAPI_ISteamNetworkingUtils_GetLocalTimestamp(ISteamNetworkingUtils* self)
{
    ContextState* state = netActive(self);
    if (!state)
        return 0;
    return localTimestamp(kvn::steam::sdk::networking(*state));
}

void SteamAPI_SteamNetworkingMessage_t_Release(SteamNetworkingMessage_t* message)
{
    // release is set by ReceiveMessagesOnConnection, so messages built elsewhere without it are
    // left alone.
    if (message && message->release)
        message->release(message);
}

namespace kvn::steam::sdk
{

// Created on first use and owned by the ContextState. serveSockets checks state.net directly so
// that it does not create one.
NetworkingState& networking(ContextState& state)
{
    if (!state.net)
        state.net = std::make_shared<NetworkingState>(state);
    return *state.net;
}

// Closes every socket of this context. Each P2P twin in another context is unlinked and, if still
// open, ended as None with EndReasonRemoteVanished. The report is raised only if that context is
// active.
NetworkingState::~NetworkingState()
{
    for (auto& [handle, socket] : listenSockets)
        closeSocket(socket.fd);
    for (AcceptedSocket& socket : accepted)
        closeSocket(socket.fd);
    for (auto& [handle, connection] : connections)
    {
        closeSocket(connection.fd);
        // The far end in this process learns that this one vanished.
        if (!connection.peer || !connection.peer->net)
            continue;
        SocketConnection* other = findConnection(*connection.peer->net, connection.peerHandle);
        if (other)
        {
            other->peer = nullptr;
            if (other->state >= SteamConnectionConnecting && other->state <= SteamConnectionConnected)
                endConnection(*connection.peer, *other, SteamConnectionNone, EndReasonRemoteVanished, "The remote process went away");
        }
    }
}

void setP2PDelivery(Context& sender, P2PDelivery delivery)
{
    // Affects only packets sent after this call; Hold collects them in held until
    // releaseHeldP2PPackets.
    networking(sender.getState()).delivery = delivery;
}

void releaseHeldP2PPackets(Context& sender)
{
    ContextState& state = sender.getState();
    // The list is taken out and cleared before sending, so held ends up empty. Its packets are
    // delivered in order whatever the current delivery mode is.
    std::deque<P2PPacket> held = std::move(networking(state).held);
    networking(state).held.clear();
    for (P2PPacket& packet : held)
        sendP2P(state, std::move(packet));
}

void injectP2PPacket(Context& receiver, std::uint64_t sender, std::vector<unsigned char> bytes)
{
    // Arrives on channel 0 and bypasses the session check, so no session request is raised.
    networking(receiver.getState()).inbox.push_back({sender, 0, std::move(bytes)});
}

bool hasP2PSession(Context& context, std::uint64_t remote)
{
    return networking(context.getState()).sessions.count(remote) > 0;
}

void advanceLocalTimestamp(Context& context, SteamNetworkingMicroseconds microseconds)
{
    // Offsets add up and shift every later timestamp of that context.
    networking(context.getState()).timestampOffset += microseconds;
}

// For a known connection, the state, reason and text are stored and reported. For an unknown
// handle, a temporary connection still raises the report, with default fields apart from these.
void reportConnectionState(Context& context, HSteamNetConnection connection, int newState, int endReason, const std::string& endDebug)
{
    ContextState& state = context.getState();
    SocketConnection* found = findConnection(networking(state), connection);
    if (found)
    {
        endConnection(state, *found, newState, endReason, endDebug);
        return;
    }
    // A connection Steam no longer knows: the report still arrives.
    SocketConnection gone;
    gone.handle = connection;
    endConnection(state, gone, newState, endReason, endDebug);
}

void setConnectionStatus(Context& context, HSteamNetConnection connection, int ping, float inBytesPerSecond, float outBytesPerSecond)
{
    // Read back by GetConnectionRealTimeStatus; an unknown handle is ignored.
    if (SocketConnection* found = findConnection(networking(context.getState()), connection))
    {
        found->ping = ping;
        found->inBytesPerSecond = inBytesPerSecond;
        found->outBytesPerSecond = outBytesPerSecond;
    }
}

void setDetailedConnectionStatus(Context& context, HSteamNetConnection connection, std::string text)
{
    if (SocketConnection* found = findConnection(networking(context.getState()), connection))
        found->detailedStatus = std::move(text);
}

// A snapshot of the current handles; later changes do not affect it.
std::vector<HSteamNetConnection> getConnections(Context& context)
{
    std::vector<HSteamNetConnection> handles;
    for (const auto& [handle, connection] : networking(context.getState()).connections)
        handles.push_back(handle);
    return handles;
}

// Does nothing until networking state exists. Listener backlogs are drained first, then hellos are
// handled, then every connection is served, so a connection created from a hello is served in the
// same pass.
void serveSockets(ContextState& state)
{
    if (!state.net)
        return;
    NetworkingState& net = *state.net;
    for (auto& [handle, socket] : net.listenSockets)
    {
        if (socket.fd < 0)
            continue;
        for (;;)
        {
            // accept4 fails with EAGAIN once the backlog is empty, which ends the drain for this
            // listener.
            const int fd = ::accept4(socket.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                break;
            net.accepted.push_back({handle, fd, {}});
        }
    }
    serveAccepted(state, net);
    for (auto& [handle, connection] : net.connections)
        serveConnection(state, net, connection);
}

} // namespace kvn::steam::sdk
