// Uses the fixed loopback port ::1 41305: ctest runs it under a resource lock (tests/CMakeLists.txt).

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/LobbyConnectionFactory.hpp"
#include "platform/steam/RelayListener.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LobbyConnectionSupport.hpp"

using kvn::net::Event;
using kvn::net::steam::RelayListener;
using kvn::net::steam::RelayLobbyConnection;
using kvntest::bytesOf;
using kvntest::SteamUser;
using kvntest::textOf;

namespace
{

// The host and the client are two processes of the same user on this machine: the client's
// lobby connection aims at the user's own SteamID, which sends it to the host's IP listen socket.
TEST(SteamLoopbackTest, ConnectionToTheOwnSteamIDReachesTheLocalListenerOverARealSocket)
{
    kvntest::SteamEnvironment steam;
    SteamUser host("host", kvntest::Alice);
    SteamUser client("client", kvntest::Alice);

    // The host's lambda fills these by reference, and the accept handler fills hostSide and
    // requester later, during a frame, so they live outside both lambdas.
    std::unique_ptr<RelayListener> listener;
    kvn::steam::priv::CallbackHandlePtr accepting;
    std::unique_ptr<RelayLobbyConnection> hostSide;
    std::uint64_t requester = 0;
    host.run([&] {
        ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
        // Never a wildcard address.
        SteamNetworkingIPAddr any;
        any.port = kvn::net::steam::LoopbackPort;
        // The expectation is that a default address with only the port set is refused with handle
        // 0, so only the explicit loopback address below gets a listen socket.
        EXPECT_EQ(SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(sockets, &any, 0, nullptr), 0u);
        const SteamNetworkingIPAddr address = SteamNetworkingIPAddr::loopback(kvn::net::steam::LoopbackPort);
        const HSteamListenSocket socket = SteamAPI_ISteamNetworkingSockets_CreateListenSocketIP(sockets, &address, 0, nullptr);
        ASSERT_NE(socket, 0u);
        listener = std::make_unique<RelayListener>(host.api.get(), socket);
        // The handler records who asked and accepts at once, which is what makes hostSide
        // non-null; it captures this test's locals by reference, so its handle must be dropped
        // before they go.
        accepting = listener->addHandler([&](RelayListener::PendingConnection& pending) {
            requester = pending.getRemoteSteamID();
            hostSide = pending.accept();
        });
    });
    // An ASSERT inside the lambda only returns from the lambda, so the listener is checked again
    // here before the test goes on.
    ASSERT_TRUE(listener);

    // Whatever its virtual port (method 8 aims at port 3), it goes to ::1 port 41305.
    std::unique_ptr<kvn::net::steam::AbstractLobbyConnection> clientSide;
    client.run([&] {
        // The target is Alice, the same SteamID the host runs as, so the connection can only end
        // at the local listener.
        clientSide = kvn::net::steam::createLobbyConnection(client.api.get(), kvn::net::steam::MethodRelayMultiJoin, kvntest::Alice);
        clientSide->connect();
    });
    // The journal shows the lobby connection went out by IP address and never tried a peer-to-peer
    // connect.
    EXPECT_EQ(client.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_ConnectByIPAddress"), 1u);
    EXPECT_EQ(client.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_ConnectP2P"), 0u);

    // Each side is pumped in its own user context; both pointers are checked because hostSide
    // stays null until the accept handler has run.
    auto frame = [&] {
        host.run([&] {
            host.api->runFrame();
            if (hostSide)
                hostSide->update();
        });
        client.run([&] {
            client.api->runFrame();
            if (clientSide)
                clientSide->update();
        });
    };
    // Pumps frames with 1 ms pauses for at most 10 seconds and answers the condition's last value,
    // so a timeout fails the ASSERT instead of hanging.
    auto until = [&](auto condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    };

    ASSERT_TRUE(until([&] { return hostSide && hostSide->getState() == kvn::net::Connected && clientSide->getState() == kvn::net::Connected; }));
    EXPECT_EQ(requester, kvntest::Alice);

    client.run([&] {
        // The two messages go on channels 1 and 0, yet the host is expected to see them in the
        // order they were sent.
        clientSide->send(bytesOf("to host 1"), 1);
        clientSide->send(bytesOf("to host 2"), 0);
    });
    host.run([&] { hostSide->send(bytesOf("to client"), 1); });
    std::vector<Event> hostEvents, clientEvents;
    // The condition drains both sides on every pass and gathers events across passes; the >= lets
    // stray extra events through to the exact size checks below.
    ASSERT_TRUE(until([&] {
        for (Event& event : host.drain(*hostSide))
            hostEvents.push_back(std::move(event));
        for (Event& event : client.drain(*clientSide))
            clientEvents.push_back(std::move(event));
        return hostEvents.size() >= 3 && clientEvents.size() >= 2;
    }));
    ASSERT_EQ(hostEvents.size(), 3u);
    EXPECT_EQ(hostEvents[0].type, kvn::net::Connect);
    EXPECT_EQ(textOf(hostEvents[1]), "to host 1");
    EXPECT_EQ(textOf(hostEvents[2]), "to host 2");
    ASSERT_EQ(clientEvents.size(), 2u);
    EXPECT_EQ(clientEvents[0].type, kvn::net::Connect);
    EXPECT_EQ(textOf(clientEvents[1]), "to client");

    // The client leaves: the host hears the close with its normal end reason.
    client.run([&] { clientSide.reset(); });
    // Polling waits for Disconnected first, so the close event is already queued when the queue is
    // emptied.
    ASSERT_TRUE(until([&] { return hostSide->getState() == kvn::net::Disconnected; }));
    Event last;
    // The empty loop drains every queued event into last; the final one is expected to carry the
    // peer's disconnect reason.
    while (hostSide->poll(last))
    {
    }
    EXPECT_EQ(last.disconnectType, kvn::net::PeerDisconnected);

    // Teardown runs in the host's context: the connection first, then the handler handle, then the
    // listener it was added to.
    host.run([&] {
        hostSide.reset();
        accepting.reset();
        listener.reset();
    });
}

} // namespace
