/*
 * Drives two simulated users, Alice and Bob, through P2PLobbyConnection over a scripted Steam
 * networking layer. It checks the handshake, message order and send types, pings, timeouts,
 * disconnects and the shared P2PMessageDispatcher. Bob gets a connection only when Steam reports
 * Alice's session request, so Alice must be made and must connect first. frames() then runs each
 * user's Steam frame before that user's update. Every call into a user's SDK is wrapped in that
 * user's run(). Sends are checked by counting exact journal lines, and one ManualClock feeds both
 * sides, so time moves only when a test advances it.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/DataStream.hpp"
#include "net/Packet.hpp"
#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/P2PMessageDispatcher.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LobbyConnectionSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::net::Event;
using kvn::net::steam::AbstractLobbyConnection;
using kvn::net::steam::P2PLobbyConnection;
using kvn::steam::sdk::P2PDelivery;
using kvntest::bytesOf;
using kvntest::LogCapture;
using kvntest::SteamUser;
using kvntest::textOf;

namespace
{

// Serialises a packet through writePacket into a DataStream and copies out its bytes, so a test
// can inject a well-formed packet with injectP2PPacket as though the peer had sent it.
std::vector<unsigned char> encode(const kvn::net::Packet& packet)
{
    DataStream stream;
    kvn::net::writePacket(stream, packet);
    const auto* data = reinterpret_cast<const unsigned char*>(stream.getData());
    return std::vector<unsigned char>(data, data + stream.getSize());
}

// Builds the journal line the SDK records for one SendP2PPacket call. Matching it exactly pins the
// recipient, the byte count and the send type at once; for example, sendEntry(Bob, 6,
// P2PSendReliable) is Alice's connect packet.
std::string sendEntry(std::uint64_t to, std::size_t bytes, int sendType)
{
    return "SteamAPI_ISteamNetworking_SendP2PPacket(" + std::to_string(to) + ", " + std::to_string(bytes) + " bytes, " +
           std::to_string(sendType) + ", 0)";
}

// Counts only exact matches, so a send with another size or send type is not counted.
std::size_t countEntries(kvn::steam::sdk::Context& context, const std::string& entry)
{
    std::size_t n = 0;
    for (const std::string& line : context.getJournal())
        n += line == entry;
    return n;
}

// Alice initiates; Bob makes his connection when Steam reports Alice's session request, as the
// lobby server does.
class P2PLobbyConnectionTest : public ::testing::Test
{
protected:
    P2PLobbyConnectionTest()
    {
        // Raises the logger to trace so that LogCapture checks on trace messages can find them.
        Logger("P2PLobbyConnection").get()->set_level(spdlog::level::trace);
        // Registered inside Bob's process so it fires during his runFrame. It builds Bob's side
        // for whoever asked and then accepts the session; until the session is accepted, no packet
        // from Alice can be read.
        bob.run([&] {
            sessionRequests = kvn::steam::priv::makeCallbackHandle(
                [&](void* data, bool) {
                    const auto* request = static_cast<const P2PSessionRequest_t*>(data);
                    bobSide = std::make_unique<P2PLobbyConnection>(bob.api.get(), request->steamIDRemote, clock.source());
                    SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(SteamAPI_SteamNetworking(), request->steamIDRemote);
                },
                P2PSessionRequestCallback, sizeof(P2PSessionRequest_t));
        });
    }
    // Each side is destroyed inside its owner's run(), so anything its destructor sends goes
    // through that user's SDK; Bob's callback is dropped after his side.
    ~P2PLobbyConnectionTest() override
    {
        bob.run([&] {
            bobSide.reset();
            sessionRequests.reset();
        });
        alice.run([&] { aliceSide.reset(); });
    }

    P2PLobbyConnection& makeAlice()
    {
        // Construction alone sends nothing; tests call connect() themselves when they want the
        // connect packet.
        alice.run([&] { aliceSide = std::make_unique<P2PLobbyConnection>(alice.api.get(), kvntest::Bob, clock.source()); });
        return *aliceSide;
    }

    // One frame of each side: Steam's frame work, then the connection's update.
    void frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            // Alice runs before Bob in each round, so Bob answers Alice's connect in the first
            // round and Alice hears the answer in the second; connectBoth relies on that with
            // frames(2).
            alice.run([&] {
                alice.api->runFrame();
                if (aliceSide)
                    aliceSide->update();
            });
            bob.run([&] {
                bob.api->runFrame();
                if (bobSide)
                    bobSide->update();
            });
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

    kvntest::SteamEnvironment steam;
    kvntest::ManualClock clock;
    SteamUser alice{"alice", kvntest::Alice};
    SteamUser bob{"bob", kvntest::Bob};
    kvn::steam::priv::CallbackHandlePtr sessionRequests;
    std::unique_ptr<P2PLobbyConnection> aliceSide;
    std::unique_ptr<P2PLobbyConnection> bobSide;
};

TEST_F(P2PLobbyConnectionTest, ConnectPacketIsTheUdpProtocolsAndConstructionSendsNothing)
{
    makeAlice();
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworking_SendP2PPacket"), 0u);
    alice.run([&] { aliceSide->connect(); });
    // Read by hand at Bob's side, before any connection of his exists.
    bob.run([&] {
        ISteamNetworking* networking = SteamAPI_SteamNetworking();
        std::uint32_t size = 0;
        // Checks on Bob's side are made by hand, so the test sees the raw bytes Alice sent.
        EXPECT_FALSE(SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &size, 0)); // session not accepted
        SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser(networking, kvntest::Alice);
        ASSERT_TRUE(SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &size, 0));
        std::vector<unsigned char> bytes(size);
        std::uint64_t sender = 0;
        ASSERT_TRUE(SteamAPI_ISteamNetworking_ReadP2PPacket(networking, bytes.data(), size, &size, &sender, 0));
        EXPECT_EQ(sender, kvntest::Alice);
        // The six bytes Alice sent are compared whole against a fixed encoding.
        EXPECT_EQ(bytes, (std::vector<unsigned char>{0x99, 0x90, 0x09, 0x00, 0x01, 0x00}));
    });
    // Exactly one reliable 6-byte send to Bob: the connect packet and nothing else.
    EXPECT_EQ(countEntries(alice.sdk(), sendEntry(kvntest::Bob, 6, P2PSendReliable)), 1u);
}

TEST_F(P2PLobbyConnectionTest, HandshakeOnceEachWayThenMessagesInOrderBothWays)
{
    connectBoth();
    std::vector<Event> aliceEvents = alice.drain(*aliceSide);
    std::vector<Event> bobEvents = bob.drain(*bobSide);
    ASSERT_EQ(aliceEvents.size(), 1u);
    ASSERT_EQ(bobEvents.size(), 1u);
    // Each side queues exactly one Connect event, even though each both sent and received a
    // connect packet.
    EXPECT_EQ(aliceEvents[0].type, kvn::net::Connect);
    EXPECT_EQ(bobEvents[0].type, kvn::net::Connect);

    // Modes cycle 0, 1, 2, 3, 0 over five sends, so mode 0 is used twice and modes 1 to 3 once
    // each; this gives the 2 unreliable and 3 reliable counts checked below.
    for (int i = 0; i < 5; ++i)
    {
        alice.run([&] {
            aliceSide->connect(); // a second connect sends nothing
            aliceSide->send(bytesOf("a" + std::to_string(i)), i % 4);
        });
        bob.run([&] { bobSide->send(bytesOf("b" + std::to_string(i)), i % 4); });
        frames();
    }
    aliceEvents = alice.drain(*aliceSide);
    bobEvents = bob.drain(*bobSide);
    ASSERT_EQ(aliceEvents.size(), 5u);
    ASSERT_EQ(bobEvents.size(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(aliceEvents[i].type, kvn::net::Message);
        // Events of this connection carry clientID -1.
        EXPECT_EQ(aliceEvents[i].clientID, -1);
        EXPECT_EQ(textOf(aliceEvents[i]), "b" + std::to_string(i));
        EXPECT_EQ(textOf(bobEvents[i]), "a" + std::to_string(i));
    }
    for (SteamUser* user : {&alice, &bob})
    {
        const std::uint64_t peer = user == &alice ? kvntest::Bob : kvntest::Alice;
        // One connect packet per side, despite Alice's five further connect() calls.
        EXPECT_EQ(countEntries(user->sdk(), sendEntry(peer, 6, P2PSendReliable)), 1u) << user->process.context.getName();
        // Message packets: 5 bytes of header, 2 of length, 2 of text; mode 0 unreliable, 1..3 reliable.
        EXPECT_EQ(countEntries(user->sdk(), sendEntry(peer, 9, P2PSendUnreliable)), 2u);
        EXPECT_EQ(countEntries(user->sdk(), sendEntry(peer, 9, P2PSendReliable)), 3u);
    }
}

TEST_F(P2PLobbyConnectionTest, MessageBeforeTheConnectPacketQueuesConnectedFirst)
{
    makeAlice();
    // The connect packet is lost on the wire. Bob's first readable packet from Alice is therefore
    // the message, yet the session request still creates Bob's side.
    kvn::steam::sdk::setP2PDelivery(alice.sdk(), P2PDelivery::Drop);
    alice.run([&] { aliceSide->connect(); });
    kvn::steam::sdk::setP2PDelivery(alice.sdk(), P2PDelivery::Deliver);
    alice.run([&] { aliceSide->send(bytesOf("early"), 1); });
    frames();
    ASSERT_TRUE(bobSide);
    // Bob, the side that sent no connect packet, is connected by the message alone.
    EXPECT_EQ(bobSide->getState(), kvn::net::Connected);
    const std::vector<Event> events = bob.drain(*bobSide);
    // The Connect event is queued before the message that caused it.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, kvn::net::Connect);
    EXPECT_EQ(events[1].type, kvn::net::Message);
    EXPECT_EQ(textOf(events[1]), "early");
    // A message does not make Bob answer with a connect packet: Alice stays connecting.
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connecting);
}

TEST_F(P2PLobbyConnectionTest, PingsStartHalfASecondAfterConnectingAndSetTheLatency)
{
    connectBoth();
    const std::string ping = sendEntry(kvntest::Bob, 9, P2PSendUnreliable); // 5 + u32 id
    // 499 ms is one short of the 500 ms start, so no ping is sent yet and the latency stays zero.
    clock.advance(sf::milliseconds(499));
    frames();
    EXPECT_EQ(countEntries(alice.sdk(), ping), 0u);
    EXPECT_EQ(aliceSide->getLatency(), sf::Time::Zero);

    // Alice pings at 500 ms (Bob too); Bob answers in his frame, Alice hears it 40 ms later.
    clock.advance(sf::milliseconds(1));
    // Only Alice's update runs, so the ping is sent but nothing is read yet.
    alice.run([&] { aliceSide->update(); });
    EXPECT_EQ(countEntries(alice.sdk(), ping), 1u);
    // Bob's Steam frame alone reads the ping and answers it; his update is not needed for this.
    bob.run([&] { bob.api->runFrame(); });
    clock.advance(sf::milliseconds(40));
    alice.run([&] { alice.api->runFrame(); });
    // The latency is the clock difference between sending the ping and reading the response: 40
    // ms.
    EXPECT_EQ(aliceSide->getLatency(), sf::milliseconds(40));

    // A response nobody asked for changes nothing.
    LogCapture log({"P2PLobbyConnection"});
    // Id 12345 matches no ping Alice sent, so the packet is logged and ignored.
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::PingResponsePacket{12345}));
    clock.advance(sf::milliseconds(5));
    alice.run([&] { alice.api->runFrame(); });
    EXPECT_TRUE(log.has("[trace] Invalid ping response packet received, ignoring"));
    EXPECT_EQ(aliceSide->getLatency(), sf::milliseconds(40));
}

TEST_F(P2PLobbyConnectionTest, SilenceTimesOutAfterThirtySecondsHavingSentOnlyTheConnectPacket)
{
    makeAlice();
    kvn::steam::sdk::setP2PDelivery(alice.sdk(), P2PDelivery::Drop);
    alice.run([&] { aliceSide->connect(); });
    // One microsecond short of 30 s the side is still connecting; the next microsecond times it
    // out, so the limit is met at exactly 30 s.
    clock.advance(sf::seconds(30) - sf::microseconds(1));
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connecting);
    clock.advance(sf::microseconds(1));
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Disconnected);
    const std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Disconnect);
    EXPECT_EQ(events[0].disconnectType, kvn::net::TimedOut);
    // Only the connect packet was sent: no pings go out while the side is still connecting.
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworking_SendP2PPacket"), 1u);
}

TEST_F(P2PLobbyConnectionTest, AnyPacketRestartsTheTimeoutEvenAnUnknownOne)
{
    makeAlice();
    LogCapture log({"P2PLobbyConnection"});
    // The unknown packet arrives at 20 s. At 49 s, 29 s after that packet, the side is still
    // connecting; at 50 s it times out. The timer therefore runs from the last packet received,
    // not from connect().
    clock.advance(sf::seconds(20));
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, {0x01, 0x02, 0x03, 0x04, 0x05});
    frames();
    EXPECT_TRUE(log.has("[debug] Unknown packet type received: 0"));
    clock.advance(sf::seconds(29));
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Connecting);
    clock.advance(sf::seconds(1));
    frames();
    EXPECT_EQ(aliceSide->getState(), kvn::net::Disconnected);
}

TEST_F(P2PLobbyConnectionTest, LocalDisconnectWhileConnectingIsSilent)
{
    makeAlice();
    LogCapture log({"P2PLobbyConnection"});
    // Alice never called connect(), so there is no peer to tell.
    alice.run([&] { aliceSide->disconnect(kvn::net::LocalRequest); });
    EXPECT_TRUE(log.has("[trace] Disconnecting silently"));
    EXPECT_EQ(alice.sdk().countCalls("SteamAPI_ISteamNetworking_SendP2PPacket"), 0u);
    const std::vector<Event> events = alice.drain(*aliceSide);
    ASSERT_EQ(events.size(), 1u);
    // A silent disconnect still queues its Disconnect event.
    EXPECT_EQ(events[0].disconnectType, kvn::net::LocalRequest);
}

TEST_F(P2PLobbyConnectionTest, LocalDisconnectWhileConnectedTellsThePeerOnceAndClosesTheSessionAfterThePoll)
{
    connectBoth();
    LogCapture log({"P2PLobbyConnection"});
    alice.run([&] {
        // The second call finds the side already disconnected and only logs.
        aliceSide->disconnect(kvn::net::LocalRequest);
        aliceSide->disconnect(kvn::net::LocalRequest);
    });
    EXPECT_EQ(log.count("[trace] Sending disconnect packet"), 1u);
    EXPECT_EQ(log.count("[trace] Ignoring disconnect attempt, already disconnected"), 1u);
    // The disconnect packet is 5 unreliable bytes, with no payload after the header.
    EXPECT_EQ(countEntries(alice.sdk(), sendEntry(kvntest::Bob, 5, P2PSendUnreliable)), 1u);
    EXPECT_TRUE(kvn::steam::sdk::hasP2PSession(alice.sdk(), kvntest::Bob)); // not at once
    // The session is closed during the next frame, not within disconnect().
    frames();
    EXPECT_FALSE(kvn::steam::sdk::hasP2PSession(alice.sdk(), kvntest::Bob));

    EXPECT_EQ(bobSide->getState(), kvn::net::Disconnected);
    std::vector<Event> events = bob.drain(*bobSide);
    // Bob holds the Connect event from connectBoth followed by the Disconnect.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].type, kvn::net::Disconnect);
    EXPECT_EQ(events[1].disconnectType, kvn::net::PeerDisconnected);
    // The peer's disconnect does not send one back.
    EXPECT_EQ(countEntries(bob.sdk(), sendEntry(kvntest::Alice, 5, P2PSendUnreliable)), 0u);
}

TEST_F(P2PLobbyConnectionTest, DestructionOfAConnectedSideTellsThePeer)
{
    connectBoth();
    // Destroying a connected side sends the disconnect packet, just as disconnect() does.
    alice.run([&] { aliceSide.reset(); });
    frames();
    std::vector<Event> events = bob.drain(*bobSide);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().disconnectType, kvn::net::PeerDisconnected);
}

TEST_F(P2PLobbyConnectionTest, FinishedOnlyOnceEveryEventIsPolled)
{
    connectBoth();
    alice.run([&] { aliceSide->disconnect(kvn::net::LocalRequest); });
    EXPECT_EQ(aliceSide->getState(), kvn::net::Disconnected);
    Event event;
    // The Connect event from connectBoth is still queued, so the side is not finished while it
    // remains.
    ASSERT_TRUE(aliceSide->poll(event)); // connected
    EXPECT_FALSE(aliceSide->isFinished());
    ASSERT_TRUE(aliceSide->poll(event)); // disconnected
    EXPECT_EQ(event.clientID, -1);
    // Finished needs both a Disconnected state and an empty queue.
    EXPECT_TRUE(aliceSide->isFinished());

    // An empty queue leaves the argument as it was.
    event.type = 77;
    event.message = bytesOf("kept");
    EXPECT_FALSE(aliceSide->poll(event));
    EXPECT_EQ(event.type, 77);
    EXPECT_EQ(textOf(event), "kept");
}

TEST_F(P2PLobbyConnectionTest, MethodAndModes)
{
    makeAlice();
    EXPECT_EQ(aliceSide->getMethodName(), "P2P");
    // Modes 0 through 4 are all reported as supported.
    for (int mode : {0, 1, 2, 3, 4})
        EXPECT_TRUE(aliceSide->isMessageModeSupported(mode));
    EXPECT_EQ(aliceSide->getDebugInfo(3), "");
}

// --- the dispatcher ---

TEST_F(P2PLobbyConnectionTest, DispatcherHandsPacketsToEveryHandlerOfTheSenderInRegistrationOrder)
{
    std::vector<std::string> calls;
    kvn::steam::P2PMessageDispatcher& dispatcher = alice.api->getP2PMessageDispatcher();
    // Both handlers listen for Bob and are called in the order they were added.
    auto first = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) { calls.push_back("1:" + std::string(data, size)); });
    auto second = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) { calls.push_back("2:" + std::string(data, size)); });
    // No handler is registered for Carol, so her packet is read and discarded.
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Carol, {'c'}); // nobody listens: dropped
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, {'x'});
    alice.run([&] { dispatcher.poll(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"1:x", "2:x"}));

    // Releasing a handle removes that handler from the next poll on.
    first.reset();
    calls.clear();
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, {'y'});
    alice.run([&] { dispatcher.poll(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"2:y"}));
}

// Handlers that drop and add registrations while packets of one poll are handed out: changes
// take effect from the next packet on, also when a sender's last handler goes.
TEST_F(P2PLobbyConnectionTest, DispatcherHandlersMayRegisterAndUnregisterWhileTheyRun)
{
    std::vector<std::string> calls;
    kvn::steam::P2PMessageDispatcher& dispatcher = alice.api->getP2PMessageDispatcher();
    kvn::steam::priv::CallbackHandlePtr first, second, third;
    auto record = [&](const char* tag, const char* data, std::size_t size) { calls.push_back(tag + std::string(data, size)); };
    // Trace: for packet a, handler 1 runs, removes itself and adds 3; handler 2 still gets a, but
    // 3 does not. For b, 2 then 3 run, and 3 removes 2 and itself. For c, no handlers remain, so
    // it is dropped.
    first = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) {
        record("1:", data, size);
        first.reset();
        third = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) {
            record("3:", data, size);
            second.reset();
            third.reset();
        });
    });
    second = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) { record("2:", data, size); });
    for (char c : {'a', 'b', 'c'})
        kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, {static_cast<unsigned char>(c)});
    alice.run([&] { dispatcher.poll(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"1:a", "2:a", "2:b", "3:b"}));

    calls.clear();
    // After Bob's last handler went, a new one is accepted and gets only new packets; c is not
    // replayed.
    auto fourth = dispatcher.addHandler(kvntest::Bob, [&](const char* data, std::size_t size) { record("4:", data, size); });
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, {'d'});
    alice.run([&] { dispatcher.poll(); });
    EXPECT_EQ(calls, (std::vector<std::string>{"4:d"}));
}

TEST_F(P2PLobbyConnectionTest, DispatcherDropsAPacketLargerThanItsBufferInsteadOfPaddingIt)
{
    std::vector<std::size_t> sizes;
    auto handle = alice.api->getP2PMessageDispatcher().addHandler(
        kvntest::Bob, [&](const char*, std::size_t size) { sizes.push_back(size); });
    const std::size_t cap = kvn::steam::P2PMessageDispatcher::MaxPacketSize;
    // One byte over MaxPacketSize is dropped whole, while exactly MaxPacketSize and 3 bytes arrive
    // at their real sizes.
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, std::vector<unsigned char>(cap + 1, 7));
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, std::vector<unsigned char>(cap, 7));
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, std::vector<unsigned char>(3, 7));
    alice.run([&] { alice.api->runFrame(); });
    EXPECT_EQ(sizes, (std::vector<std::size_t>{cap, 3}));
}

TEST_F(P2PLobbyConnectionTest, TwoConnectionsToOneUserBothReceiveEveryPacket)
{
    std::unique_ptr<P2PLobbyConnection> older;
    makeAlice();
    alice.run([&] { older = std::make_unique<P2PLobbyConnection>(alice.api.get(), kvntest::Bob, clock.source()); });
    // Neither connection called connect(), so the message connects both. Each gets Connect and
    // then Message, because the dispatcher hands the packet to every handler of Bob.
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::MessagePacket{bytesOf("both")}));
    frames();
    for (AbstractLobbyConnection* connection : {static_cast<AbstractLobbyConnection*>(aliceSide.get()),
                                                static_cast<AbstractLobbyConnection*>(older.get())})
    {
        const std::vector<Event> events = alice.drain(*connection);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(textOf(events[1]), "both");
    }
    // Released inside Alice's process, like every connection.
    alice.run([&] { older.reset(); });
}

// The peer answers a connect packet before it sends anything else, so a message or a disconnect
// packet that comes first was meant for an earlier connection with the same user; a side that sent
// no connect packet (the accepting side) has no answer to wait for: a message connects it and a
// disconnect packet still ends it at once.
TEST_F(P2PLobbyConnectionTest, PacketsBeforeThePeersAnswerBelongToAnEarlierConnection)
{
    for (const bool initiating : {true, false})
    {
        SCOPED_TRACE(initiating ? "initiating" : "accepting");
        makeAlice();
        // Alice's own packets are dropped, so only the injected packets reach her.
        kvn::steam::sdk::setP2PDelivery(alice.sdk(), P2PDelivery::Drop);
        if (initiating)
            alice.run([&] { aliceSide->connect(); });
        kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::MessagePacket{bytesOf("old")}));
        kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::DisconnectPacket{}));
        frames();
        // The initiating side ignores both packets while it waits for Bob's answer. The accepting
        // side is connected by the message and then ended by the disconnect.
        EXPECT_EQ(aliceSide->getState(), initiating ? kvn::net::Connecting : kvn::net::Disconnected);
        if (initiating)
        {
            EXPECT_TRUE(alice.drain(*aliceSide).empty());
            // Once Bob's answer arrives, the disconnect that follows does count.
            kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::ConnectPacket{}));
            kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::DisconnectPacket{}));
            frames();
        }
        std::vector<std::pair<int, int>> events;
        for (const Event& event : alice.drain(*aliceSide))
            events.emplace_back(event.type, event.disconnectType);
        std::vector<std::pair<int, int>> expected{{kvn::net::Connect, 0}, {kvn::net::Disconnect, kvn::net::PeerDisconnected}};
        // Only the accepting side keeps the old message, between Connect and Disconnect.
        if (!initiating)
            expected.insert(expected.begin() + 1, {kvn::net::Message, 0});
        EXPECT_EQ(events, expected);
        alice.run([&] { aliceSide.reset(); });
        // Delivery is restored because the SDK state carries over into the next pass of the loop.
        kvn::steam::sdk::setP2PDelivery(alice.sdk(), P2PDelivery::Deliver);
    }
}

// Once ended, a connection's events are over on both sides: a message that comes after its
// disconnect event (the peer's next connection's, which reaches every handler of the user) is not
// queued.
TEST_F(P2PLobbyConnectionTest, AnEndedConnectionQueuesNoMoreMessages)
{
    connectBoth();
    alice.run([&] { aliceSide->disconnect(kvn::net::LocalRequest); });
    frames();
    ASSERT_EQ(bobSide->getState(), kvn::net::Disconnected);
    // Late messages are injected on both sides after both have disconnected.
    kvn::steam::sdk::injectP2PPacket(alice.sdk(), kvntest::Bob, encode(kvn::net::MessagePacket{bytesOf("late")}));
    kvn::steam::sdk::injectP2PPacket(bob.sdk(), kvntest::Alice, encode(kvn::net::MessagePacket{bytesOf("late")}));
    frames();
    for (SteamUser* user : {&alice, &bob})
    {
        SCOPED_TRACE(user == &alice ? "initiating" : "accepting");
        std::vector<int> types;
        for (const Event& event : user->drain(user == &alice ? *aliceSide : *bobSide))
            types.push_back(event.type);
        // Neither side queues the late message after its Disconnect.
        EXPECT_EQ(types, (std::vector<int>{kvn::net::Connect, kvn::net::Disconnect}));
    }
}

// A client that leaves and joins again in one frame: the ended connection's close of the session
// must not end the new connection's, while a close nobody overtook still happens.
TEST_F(P2PLobbyConnectionTest, ANewConnectionKeepsTheSessionAnEndedOneAskedToClose)
{
    connectBoth();
    const auto aliceFrame = [&] { alice.run([&] { alice.api->runFrame(); }); };
    // The old side is destroyed and a new one connects within one run, before any frame handles
    // the old side's close.
    alice.run([&] {
        aliceSide.reset();
        makeAlice();
        aliceSide->connect();
    });
    aliceFrame();
    // The new connection overtook the ended one's close, so the session survives.
    EXPECT_TRUE(kvn::steam::sdk::hasP2PSession(alice.sdk(), kvntest::Bob));
    alice.run([&] { aliceSide->disconnect(kvn::net::LocalRequest); });
    aliceFrame();
    // The new side's own close is not overtaken, so the session does go away.
    EXPECT_FALSE(kvn::steam::sdk::hasP2PSession(alice.sdk(), kvntest::Bob));
}

} // namespace
