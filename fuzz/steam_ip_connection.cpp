// The Steam stand-in's IP connections as they read what the far end sends: whole frame sequences
// (hello, accept, messages, close) from whatever local process is at the other end of the
// loopback socket, arriving in pieces, on both sides of a connection: one the stand-in opened to
// a host, and one its listen socket accepted. Nothing the far end sends may make the stand-in
// read outside what arrived, hand out more than arrived, or keep a socket once the connection is
// closed.
//
// Input: a side byte (even: the stand-in connects to this program; odd: this program connects to
// the stand-in's listen socket), a piece byte (the bytes per write; 0: all in one write, which is
// how a whole frame sequence reaches one read), then the bytes the far end sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "platform/steam/sdk/IpFrames.hpp"
#include "platform/steam/sdk/NetworkingState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"

using namespace kvn::steam::sdk;

namespace
{

// At most this many writes per input: one-byte pieces of a long input would spend the run on
// system calls.
constexpr std::size_t MaxPieces = 64;

std::uint16_t portOf(int fd)
{
    sockaddr_in6 where{};
    socklen_t length = sizeof(where);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        std::abort();
    return ntohs(where.sin6_port);
}

// libFuzzer's -timeout raises SIGALRM every few seconds through a handler without SA_RESTART:
// a blocking call it lands in fails with EINTR, which says nothing about the input. Such calls
// are made again; a wait goes on for what is left of its time.

// What poll answers, waiting at most `milliseconds` in all.
int pollFor(pollfd* fds, std::size_t count, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;)
    {
        const int ready = ::poll(fds, count, milliseconds);
        if (ready >= 0 || errno != EINTR)
            return ready;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        milliseconds = static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count()));
    }
}

// Connects the blocking socket. An interrupted connect goes on by itself: the socket becomes
// writable once it has ended, and SO_ERROR says how.
bool connectTo(int fd, const sockaddr_in6& where)
{
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0)
        return true;
    if (errno != EINTR)
        return false;
    pollfd writable{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    return pollFor(&writable, 1, 5000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
           error == 0;
}

struct Setup
{
    Setup()
    {
        fuzz::quietLogging();
        WorldDescription world;
        world.defaultApp = 4242;
        world.apps = {{4242, "fuzz", ""}};
        world.users = {{76561197960265729ull, "Alice"}};
        installWorld(world);
        context.makeCurrent();
        if (!SteamAPI_Init())
            std::abort();
        sockets = SteamAPI_SteamNetworkingSockets();

        // This program's listen socket, for the side where the stand-in connects.
        listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_addr = in6addr_loopback;
        if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 || ::listen(listener, 4) != 0)
            std::abort();
        farPort = portOf(listener);

        // The stand-in's listen socket on a port the system picks.
        const SteamNetworkingIPAddr any = SteamNetworkingIPAddr::loopback(0);
        const HSteamListenSocket socket = SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(sockets, &any, 0, nullptr);
        if (socket == 0)
            std::abort();
        standInListener = networking(context.getState()).listenSockets.at(socket).fd;
        standInPort = portOf(standInListener);
    }

    Context context{"fuzz"};
    ISteamNetworkingSockets* sockets = nullptr;
    int listener = -1;
    std::uint16_t farPort = 0;
    int standInListener = -1;
    std::uint16_t standInPort = 0;
};

// Waits until what this program wrote (or its end of the stream) has reached the stand-in's
// socket, so that the stand-in's next read finds it: the stand-in reads everything there is
// whenever it is served, so a socket of its that is readable now has something new.
void settle(Setup& setup)
{
    std::vector<pollfd> waiting;
    NetworkingState& net = networking(setup.context.getState());
    for (const AcceptedSocket& socket : net.accepted)
        waiting.push_back({socket.fd, POLLIN, 0});
    for (const auto& [handle, connection] : net.connections)
    {
        if (connection.fd >= 0)
            waiting.push_back({connection.fd, POLLIN, 0});
    }
    if (!waiting.empty())
        pollFor(waiting.data(), waiting.size(), 1000);
}

// One frame of the stand-in's process: serve the sockets, accept what asks to connect, and take
// every message; answers the bytes taken.
std::size_t serve(Setup& setup)
{
    SteamAPI_RunCallbacks();
    std::size_t taken = 0;
    for (const HSteamNetConnection handle : getConnections(setup.context))
    {
        SteamNetConnectionInfo_t info;
        if (!SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(setup.sockets, handle, &info))
            std::abort();
        if (info.listenSocket != 0 && info.state == SteamConnectionConnecting)
            SteamAPI_ISteamNetworkingSockets_AcceptConnection(setup.sockets, handle);
        SteamNetworkingMessage_t* messages[16];
        int count;
        while ((count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(setup.sockets, handle, messages, 16)) > 0)
        {
            for (int i = 0; i < count; ++i)
            {
                if (messages[i]->size < 0 || static_cast<std::uint32_t>(messages[i]->size) > frames::MaxMessageSize)
                    std::abort();
                taken += static_cast<std::size_t>(messages[i]->size);
                SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
            }
        }
    }
    return taken;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static Setup setup;
    if (size < 2)
        return 0;
    const bool standInHosts = (data[0] & 1) != 0;
    std::size_t piece = data[1] == 0 ? size : data[1];
    data += 2;
    size -= 2;
    piece = std::max(piece, (size + MaxPieces - 1) / MaxPieces);

    fuzz::DescriptorCheck descriptors;
    int far = -1;
    if (standInHosts)
    {
        far = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_addr = in6addr_loopback;
        where.sin6_port = htons(setup.standInPort);
        pollfd waiting{setup.standInListener, POLLIN, 0};
        if (far < 0 || !connectTo(far, where) || pollFor(&waiting, 1, 5000) != 1)
            std::abort();
    }
    else
    {
        const SteamNetworkingIPAddr address = SteamNetworkingIPAddr::loopback(setup.farPort);
        if (SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(setup.sockets, &address, 0, nullptr) == 0)
            std::abort();
        pollfd waiting{setup.listener, POLLIN, 0};
        if (pollFor(&waiting, 1, 5000) != 1)
            std::abort();
        while ((far = ::accept4(setup.listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0 && errno == EINTR)
        {
        }
        if (far < 0)
            std::abort();
    }

    // Each piece leaves at once, not held back until the last one is acknowledged.
    const int yes = 1;
    ::setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    std::size_t taken = serve(setup);
    for (std::size_t sent = 0; sent < size;)
    {
        const std::size_t n = std::min(piece, size - sent);
        const ssize_t written = ::send(far, data + sent, n, MSG_NOSIGNAL);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break; // the stand-in closed the connection
        sent += static_cast<std::size_t>(written);
        settle(setup);
        taken += serve(setup);
    }
    // The far end goes: the stand-in sees the connection end, and closes its side.
    ::shutdown(far, SHUT_WR);
    settle(setup);
    taken += serve(setup);
    ::close(far);
    for (const HSteamNetConnection handle : getConnections(setup.context))
        SteamAPI_ISteamNetworkingSockets_CloseConnection(setup.sockets, handle, 0, nullptr, false);
    serve(setup);
    // Each message is the payload of a frame that arrived, less its five bytes of head.
    if (taken > size)
        std::abort();
    return 0;
}
