/*
 * Checks that a connection made with ConnectByIPAddress ends the way the far host's close frame
 * says. FarEnd is a real TCP listener on ::1. The test connects to it, accepts, and writes an
 * accept frame followed by a close frame built with the frames helpers. It then runs frames until
 * the connection leaves its live states, and compares the state, reason, text and remote id.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/sdk/IpFrames.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

namespace frames = kvn::steam::sdk::frames;

namespace
{

// A socket listening on ::1 at a port the system picks, playing the host a stand-in connects to.
class FarEnd
{
public:
    FarEnd()
    {
        listener = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 where{};
        where.sin6_family = AF_INET6;
        where.sin6_addr = in6addr_loopback;
        socklen_t length = sizeof(where);
        // Binding with port 0 lets the system choose a port, which getsockname reads back. If any
        // step fails, port stays 0, and the test asserts against that.
        if (listener >= 0 && ::bind(listener, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) == 0 &&
            ::listen(listener, 1) == 0 && ::getsockname(listener, reinterpret_cast<sockaddr*>(&where), &length) == 0)
            port = ntohs(where.sin6_port);
    }
    ~FarEnd()
    {
        // Closes whichever of the two descriptors was opened; -1 marks one that was not.
        for (int fd : {listener, peer})
        {
            if (fd >= 0)
                ::close(fd);
        }
    }
    // Copying is deleted so that no two objects close the same descriptors.
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool accept()
    {
        pollfd waiting{listener, POLLIN, 0};
        // Waits up to 5 seconds for an incoming connection; a timeout or a poll error returns
        // false without accepting.
        if (::poll(&waiting, 1, 5000) != 1)
            return false;
        peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        return peer >= 0;
    }
    // One write, so that the stand-in finds all of it in one read.
    bool send(const std::vector<char>& bytes) { return ::send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

    std::uint16_t port = 0;

private:
    int listener = -1;
    int peer = -1;
};

// The host accepts and closes in one go. A close frame may carry no text at all: the engine
// closes that way when it has none, and the reason must then be read from its four bytes alone.
TEST(SdkNetworkingTest, TheHostsCloseFrameEndsTheConnectionWithItsReasonAndText)
{
    struct Case
    {
        const char* name;
        std::int32_t reason;
        std::string text;
    };
    // The second case needs all four bytes: -0x12345678 is 0xEDCBA988 as unsigned and goes out as
    // 88 A9 CB ED.
    const Case cases[] = {
        {"reason alone", EndReasonAppNormal, ""},
        {"a reason of all four bytes", -0x12345678, ""},
        {"reason and text", 1001, "going away"},
    };
    kvntest::SteamEnvironment steam;
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FarEnd host;
        ASSERT_NE(host.port, 0);
        const SteamNetworkingIPAddr address = SteamNetworkingIPAddr::loopback(host.port);
        const HSteamNetConnection connection = SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress(sockets, &address, 0, nullptr);
        ASSERT_NE(connection, 0u);
        ASSERT_TRUE(host.accept());

        std::vector<char> stream;
        // The accept frame carries Bob's id, which later shows up as the connection's remote
        // identity.
        frames::appendIdFrame(stream, frames::FrameAccept, kvntest::Bob);
        std::vector<char> close(4);
        // The reason goes out little-endian, lowest byte first, followed by the text with no
        // terminator.
        for (int i = 0; i < 4; ++i)
            close[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<std::uint32_t>(c.reason) >> (8 * i));
        close.insert(close.end(), c.text.begin(), c.text.end());
        frames::appendFrame(stream, frames::FrameClose, close.data(), close.size());
        ASSERT_TRUE(host.send(stream));

        SteamNetConnectionInfo_t info{};
        // Runs frames for up to 10 seconds, stopping as soon as the state is none of connecting,
        // finding route or connected.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline)
        {
            SteamAPI_RunCallbacks();
            ASSERT_TRUE(SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(sockets, connection, &info));
            if (info.state != SteamConnectionConnecting && info.state != SteamConnectionFindingRoute &&
                info.state != SteamConnectionConnected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // If the deadline passed first, info still holds a live state and this check fails.
        EXPECT_EQ(info.state, SteamConnectionClosedByPeer);
        EXPECT_EQ(info.endReason, c.reason);
        EXPECT_EQ(std::string(info.endDebug), c.text);
        EXPECT_EQ(info.identityRemote.steamID, kvntest::Bob);
        // CloseConnection still returns true on a connection the peer has already closed.
        EXPECT_TRUE(SteamAPI_ISteamNetworkingSockets_CloseConnection(sockets, connection, 0, nullptr, false));
    }
    SteamAPI_Shutdown();
}

} // namespace
