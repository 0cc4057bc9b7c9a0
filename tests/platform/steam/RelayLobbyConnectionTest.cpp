/*
 * Drives RelayLobbyConnection between two simulated users over the scripted Steam
 * networking-sockets layer. Alice's side comes from createLobbyConnection, and Bob's from a
 * RelayListener handler that accepts each request while acceptRequests is true. frames() runs each
 * user's Steam frame and then that user's update, Alice before Bob, and connectBoth needs two
 * rounds to reach Connected on both sides. State reports injected with reportConnectionState check
 * how end reasons map to events and warnings. Sends are matched as exact journal lines that carry
 * the connection handle and flags.
 */
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Clock.hpp"
#include "platform/steam/LobbyConnectionFactory.hpp"
#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/RelayListener.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LobbyConnectionSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::net::Event;
using kvn::net::steam::AbstractLobbyConnection;
using kvn::net::steam::RelayListener;
using kvn::net::steam::RelayLobbyConnection;
using kvn::steam::sdk::Outcome;
using kvntest::bytesOf;
using kvntest::LogCapture;
using kvntest::SteamUser;
using kvntest::textOf;

namespace
{

// Alice connects; Bob listens on virtual port 1 and accepts through a handler.
class RelayLobbyConnectionTest : public ::testing::Test
{
protected:
    RelayLobbyConnectionTest()
    {
        bob.run([&] {
            listener = std::make_unique<RelayListener>(bob.api.get(), kvn::net::steam::LobbyVirtualPort);
            // Every request is recorded; it is accepted only while acceptRequests is true, which
            // lets tests leave it to later handlers.
            accepting = listener->addHandler([&](RelayListener::PendingConnection& pending) {
                requests.push_back(pending.getRemoteSteamID());
                if (acceptRequests)
                    bobSide = pending.accept();
            });
        });
    }
    ~RelayLobbyConnectionTest() override
    {
        // Connections go first, and Bob's handler is released before the listener it was added to.
        alice.run([&] { aliceSide.reset(); });
        bob.run([&] {
            bobSide.reset();
            accepting.reset();
            listener.reset();
        });
    }

    RelayLobbyConnection& makeAlice(int method = kvn::net::steam::MethodRelay)
    {
        alice.run([&] {
            // Callers pass only relay methods, and the factory's result is then held as a
            // RelayLobbyConnection.
            auto made = kvn::net::steam::createLobbyConnection(alice.api.get(), method, kvntest::Bob);
            aliceSide.reset(static_cast<RelayLobbyConnection*>(made.release()));
        });
        return *aliceSide;
    }

    void frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            for (SteamUser* user : {&alice, &bob})
            {
                user->run([&] {
                    user->api->runFrame();
                    // Each user updates only its own side, and a side that does not exist yet is
                    // skipped.
                    RelayLobbyConnection* side = user == &alice ? aliceSide.get() : bobSide.get();
                    if (side)
                        side->update();
                });
            }
        }
    }

    void connectBoth()
    {
        makeAlice();
        alice.run([&] { aliceSide->connect(); });
        frames(2);
        ASSERT_TRUE(bobSide);
        ASSERT_EQ(aliceSide->getState(), kvn::net::Connected);
        ASSERT_EQ(bobSide->getState(), kvn::net::Connected);
    }

    // The journal line is keyed by the side's connection handle, so it matches only that
    // connection's sends.
    std::string sendEntry(RelayLobbyConnection& side, std::size_t bytes, int flags)
    {
        return "SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(" + std::to_string(side.getConnectionHandle()) + ", " +
               std::to_string(bytes) + " bytes, " + std::to_string(flags) + ")";
    }

    std::size_t countEntries(SteamUser& user, const std::string& entry)
    {
        std::size_t n = 0;
        for (const std::string& line : user.sdk().getJournal())
            n += line == entry;
        return n;
    }

    kvntest::SteamEnvironment steam;
    SteamUser alice{"alice", kvntest::Alice};
    SteamUser bob{"bob", kvntest::Bob};
    std::unique_ptr<RelayListener> listener;
    kvn::steam::priv::CallbackHandlePtr accepting;
    bool acceptRequests = true;
    std::vector<std::uint64_t> requests;
    std::unique_ptr<RelayLobbyConnection> aliceSide;
    std::unique_ptr<RelayLobbyConnection> bobSide;
};

TEST_F(RelayLobbyConnectionTest, FactoryMapsMethodsToTransportsAndPorts)
{
    struct Case
    {
        int method;
        const char* name; // null: no connection
        int virtualPort;
    };
    // Methods 1, 2, 4 and 8 give P2P with no virtual port, then SDR on ports 1, 1 and 3. Methods
    // 3, 0 and 16 give no connection.
    const Case cases[] = {{1, "P2P", 0}, {2, "SDR", 1}, {4, "SDR", 1}, {8, "SDR", 3}, {3, nullptr, 0}, {0, nullptr, 0}, {16, nullptr, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.method);
        alice.sdk().clearJournal();
        alice.run([&] {
            std::unique_ptr<AbstractLobbyConnection> made = kvn::net::steam::createLobbyConnection(alice.api.get(), c.method, kvntest::Bob);
            if (!c.name)
            {
                EXPECT_FALSE(made);
                return;
            }
            ASSERT_TRUE(made);
            EXPECT_EQ(made->getMethodName(), c.name);
            EXPECT_TRUE(made->isMessageModeSupported(4));
            EXPECT_EQ(made->getRemoteSteamID(), kvntest::Bob);
            // Neither transport sends or connects during construction.
            EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworking_SendP2PPacket") +
                          alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_ConnectP2P"),
                      0u); // construction sends nothing
            made->connect();
            // P2P makes no ConnectP2P call, so there is no port to check.
            if (c.virtualPort == 0)
                return;
            const std::string port = "SteamAPI_ISteamNetworkingSockets_ConnectP2P(" + std::to_string(kvntest::Bob) + ", " +
                                     std::to_string(c.virtualPort) + ", 0)";
            const auto& journal = alice.sdk().getJournal();
            EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_ConnectP2P"), 1u);
            EXPECT_NE(std::find(journal.begin(), journal.end(), port), journal.end());
        });
    }
}

TEST_F(RelayLobbyConnectionTest, StateBeforeConnectIsDisconnectedAsSteamKnowsNoHandle)
{
    makeAlice();
    // Before connect() there is no handle Steam knows, so the state reads as Disconnected with no
    // events.
    EXPECT_EQ(aliceSide->getState(), kvn::net::Disconnected);
    EXPECT_FALSE(aliceSide->hasEvents());
    alice.run([&] { aliceSide->connect(); });
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connecting);
}

TEST_F(RelayLobbyConnectionTest, ConnectedOnceMessagesBothWaysInOrderWithTheirSendFlags)
{
    connectBoth();
    // Bob's listener saw exactly one request, from Alice.
    EXPECT_EQ(requests, (std::vector<std::uint64_t>{kvntest::Alice}));
    // Steam reported 1, 2 and 3: one connected event.
    std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Connect);
    EXPECT_EQ(events[0].clientID, -1);
    ASSERT_EQ(bob.drain(*bobSide).size(), 1u);

    // Each side sends once in each of modes 0 to 3.
    for (int i = 0; i < 4; ++i)
    {
        alice.run([&] { aliceSide->send(bytesOf("a" + std::to_string(i)), i); });
        bob.run([&] { bobSide->send(bytesOf("b" + std::to_string(i)), i); });
    }
    alice.run([&] { aliceSide->flush(); });
    frames();
    events = alice.drain(*aliceSide);
    std::vector<Event> bobEvents = bob.drain(*bobSide);
    ASSERT_EQ(events.size(), 4u);
    ASSERT_EQ(bobEvents.size(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(events[i].type, kvn::net::Message);
        EXPECT_EQ(textOf(events[i]), "b" + std::to_string(i));
        EXPECT_EQ(textOf(bobEvents[i]), "a" + std::to_string(i));
    }
    // Mode 0 goes with flags 0 once, and modes 1 to 3 with flags 8 three times; each text is 2
    // bytes.
    EXPECT_EQ(countEntries(alice, sendEntry(*aliceSide, 2, 0)), 1u);
    EXPECT_EQ(countEntries(alice, sendEntry(*aliceSide, 2, 8)), 3u);
    // Only Alice flushed, and flush() led to one FlushMessagesOnConnection call.
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_FlushMessagesOnConnection"), 1u);
}

TEST_F(RelayLobbyConnectionTest, ConnectingAgainAfterConnectedThenASecondConnectedEvent)
{
    connectBoth();
    alice.drain(*aliceSide);
    const std::uint32_t handle = aliceSide->getConnectionHandle();
    // A Connecting report after Connected changes the state but queues no event.
    kvn::steam::sdk::reportConnectionState(alice.sdk(), handle, SteamConnectionConnecting);
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connecting);
    EXPECT_FALSE(aliceSide->hasEvents());
    kvn::steam::sdk::reportConnectionState(alice.sdk(), handle, SteamConnectionFindingRoute);
    // FindingRoute and then Connected yield exactly one new Connect event.
    kvn::steam::sdk::reportConnectionState(alice.sdk(), handle, SteamConnectionConnected);
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connected);
    const std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Connect);
}

TEST_F(RelayLobbyConnectionTest, CloseByThePeerEndsOnceAndALaterLocalDisconnectClosesAgainQuietly)
{
    connectBoth();
    alice.drain(*aliceSide);
    LogCapture log({"RelayLobbyConnection"});
    // Bob's close reaches Alice as PeerDisconnected with no warning, since it is a normal close.
    bob.run([&] { bobSide->disconnect(kvn::net::LocalRequest); });
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Disconnected);
    std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Disconnect);
    EXPECT_EQ(events[0].disconnectType, kvn::net::PeerDisconnected);
    EXPECT_FALSE(log.has("[warning]"));

    // Every disconnect closes the handle and holds Steam's shutdown back by at least 150 ms.
    const std::size_t closes = alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_CloseConnection");
    const sf::Time before = getProcessTime();
    alice.run([&] { aliceSide->disconnect(kvn::net::LocalRequest); });
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_CloseConnection"), closes + 1);
    EXPECT_GE(alice.api->getKeepAliveDeadline(), before + sf::milliseconds(150));
    // The second, local close adds no event, and the side is finished at once.
    EXPECT_FALSE(aliceSide->hasEvents());
    EXPECT_TRUE(aliceSide->isFinished());
}

TEST_F(RelayLobbyConnectionTest, ProblemsAndVanishedConnectionsEndAsErrorsWithAWarningUnlessNormal)
{
    struct Case
    {
        int state;
        int endReason;
        bool warned;
    };
    // A locally detected problem with end reason 1000 ends without a warning. Reason 5001, and a
    // vanished connection (state None, reason 4002), both warn. All three end as ConnectionError.
    const Case cases[] = {{SteamConnectionProblemDetectedLocally, 1000, false},
                          {SteamConnectionProblemDetectedLocally, 5001, true},
                          {SteamConnectionNone, 4002, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.endReason);
        connectBoth();
        alice.drain(*aliceSide);
        LogCapture log({"RelayLobbyConnection"});
        kvn::steam::sdk::reportConnectionState(alice.sdk(), aliceSide->getConnectionHandle(), c.state, c.endReason, "route lost");
        frames();
        const std::vector<Event> events = alice.drain(*aliceSide);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].disconnectType, kvn::net::ConnectionError);
        const std::string warning = "[warning] Connection to '" + std::to_string(kvntest::Bob) +
                                    "' terminated abnormally: route lost (" + std::to_string(c.endReason) + ")";
        EXPECT_EQ(log.has(warning), c.warned) << log.str();
        // Both sides are dropped so that the next case's connectBoth starts from new connections.
        alice.run([&] { aliceSide.reset(); });
        bob.run([&] { bobSide.reset(); });
    }
}

TEST_F(RelayLobbyConnectionTest, RequestsGoToHandlersInOrderUntilOneAccepts)
{
    std::vector<std::string> calls;
    std::unique_ptr<RelayLobbyConnection> taken;
    kvn::steam::priv::CallbackHandlePtr second, third;
    bob.run([&] {
        second = listener->addHandler([&](RelayListener::PendingConnection& pending) {
            calls.push_back("second");
            taken = pending.accept();
        });
        third = listener->addHandler([&](RelayListener::PendingConnection&) { calls.push_back("third"); });
    });
    // The fixture's first handler only records; the second accepts, so the third is never called.
    acceptRequests = false; // the first handler only looks
    makeAlice();
    alice.run([&] { aliceSide->connect(); });
    frames(2);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"second"}));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->getRemoteSteamID(), kvntest::Alice);
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connected);
    bob.run([&] {
        taken.reset();
        second.reset();
        third.reset();
    });
}

TEST_F(RelayLobbyConnectionTest, RequestNobodyAcceptsIsClosed)
{
    acceptRequests = false;
    LogCapture log({"RelayListener"});
    makeAlice();
    alice.run([&] { aliceSide->connect(); });
    frames(2);
    EXPECT_TRUE(log.has("[debug] Connection request from SteamID '" + std::to_string(kvntest::Alice) + "' was not handled"));
    // Bob closes the request nobody took, leaving no connection on his side.
    EXPECT_EQ(bob.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_CloseConnection"), 1u);
    EXPECT_TRUE(kvn::steam::sdk::getConnections(bob.sdk()).empty());
    // Alice hears that Bob closed it.
    const std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].disconnectType, kvn::net::PeerDisconnected);
}

TEST_F(RelayLobbyConnectionTest, ListenerWithoutSocketTakesNoReportAsItsOwn)
{
    // Creating the listen socket is refused, so the listener's socket stays 0.
    alice.sdk().setOutcome("CreateListenSocketP2P", Outcome::Refuse);
    int calls = 0;
    std::unique_ptr<RelayListener> failed;
    kvn::steam::priv::CallbackHandlePtr handler;
    alice.run([&] {
        failed = std::make_unique<RelayListener>(alice.api.get(), 2);
        handler = failed->addHandler([&](RelayListener::PendingConnection&) { ++calls; });
    });
    EXPECT_EQ(failed->getListenSocket(), 0u);
    makeAlice();
    alice.run([&] { aliceSide->connect(); }); // Alice's own connection reports listen socket 0, old state 0
    frames(2);
    // Alice's own connection's report, which carries listen socket 0, never reaches the failed
    // listener's handler.
    EXPECT_EQ(calls, 0);
    alice.run([&] {
        handler.reset();
        failed.reset();
    });
}

TEST_F(RelayLobbyConnectionTest, UpdateTakesAtMost256MessagesStampedWithTheirArrival)
{
    connectBoth();
    alice.drain(*aliceSide);
    bob.run([&] {
        for (int i = 0; i < 300; ++i)
            bobSide->send(bytesOf(std::to_string(i)), 1);
    });
    // The messages arrived two seconds before Alice looks at them.
    kvn::steam::sdk::advanceLocalTimestamp(alice.sdk(), 2'000'000);
    const sf::Time before = getProcessTime();
    alice.run([&] { aliceSide->update(); });
    std::vector<Event> events = alice.drain(*aliceSide);
    // The first update takes 256 of the 300 messages; the second takes the remaining 44, up to
    // "299".
    ASSERT_EQ(events.size(), 256u);
    EXPECT_EQ(textOf(events[0]), "0");
    EXPECT_EQ(textOf(events[255]), "255");
    // Event timestamps sit about two seconds before now, allowing 1 ms above and 500 ms below.
    EXPECT_LE(events[0].timestamp, getProcessTime() - sf::seconds(2) + sf::milliseconds(1));
    EXPECT_GE(events[0].timestamp, before - sf::seconds(2) - sf::milliseconds(500));
    alice.run([&] { aliceSide->update(); });
    events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 44u);
    EXPECT_EQ(textOf(events[43]), "299");
}

TEST_F(RelayLobbyConnectionTest, DebugInfoAtEachLevel)
{
    makeAlice();
    // Before connect() no valid handle exists.
    EXPECT_EQ(aliceSide->getDebugInfo(3), "Invalid connection handle");
    connectBoth();
    const std::uint32_t handle = aliceSide->getConnectionHandle();
    // A ping of 25 ms and rates of 1500 and 250 bytes per second, shown as 1.50 and 0.25 KB/s.
    kvn::steam::sdk::setConnectionStatus(alice.sdk(), handle, 25, 1500.0f, 250.0f);
    const std::string bob = std::to_string(kvntest::Bob);
    alice.run([&] {
        EXPECT_EQ(aliceSide->getDebugInfo(0), bob);
        // Levels 0 and below give only the SteamID.
        EXPECT_EQ(aliceSide->getDebugInfo(-1), bob);
        EXPECT_EQ(aliceSide->getDebugInfo(1), bob + "   25 ms, 1.50 KB/s down, 0.25 KB/s up");
        EXPECT_EQ(aliceSide->getDebugInfo(2), "#" + std::to_string(handle) + " steamid:" + bob +
                                                  "  state 3   25 ms, 1.50 KB/s down, 0.25 KB/s up");
        EXPECT_EQ(aliceSide->getLatency(), sf::milliseconds(25));
    });
    // A text longer than the first buffer arrives whole.
    const std::string detailed(10000, 'd');
    kvn::steam::sdk::setDetailedConnectionStatus(alice.sdk(), handle, detailed);
    alice.run([&] { EXPECT_EQ(aliceSide->getDebugInfo(3), detailed); });
    alice.sdk().setOutcome("GetDetailedConnectionStatus", Outcome::Refuse); // always wants more
    alice.sdk().clearJournal();
    // A refused call always asks for more room; after 100 calls getDebugInfo gives up with the
    // failure text.
    alice.run([&] { EXPECT_EQ(aliceSide->getDebugInfo(4), "Failed to obtain debug info"); });
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_GetDetailedConnectionStatus"), 100u);
}

} // namespace
