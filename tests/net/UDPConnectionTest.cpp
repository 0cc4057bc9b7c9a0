/*
 * Tests the UDP connection state machine through a test double that records every packet it sends
 * and every event it queues instead of touching a socket. A table of cases drives handlePacket by
 * side and starting state. Further tests check when disconnect sends a notice, that four racing
 * threads produce a single disconnect event, and how ping echoes set latency and packets restart
 * the time-out. The last test checks the neutral defaults that the client and server interfaces
 * give when only their required methods are written.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include <SFML/System/Sleep.hpp>

#include "net/AbstractClient.hpp"
#include "net/AbstractServer.hpp"
#include "net/udp/AbstractUDPConnection.hpp"

using namespace kvn::net;

namespace
{
// A connection end that records what it sends and queues.
class RecordingEnd final : public AbstractUDPConnection
{
public:
    // Sets the state directly, so each case can start Connecting, Connected or Disconnected
    // without going through a handshake.
    explicit RecordingEnd(bool serverSide = false, int state = Connecting, sf::Time timeout = udp::DefaultTimeout)
        : AbstractUDPConnection(timeout), serverSide(serverSide)
    {
        setState(state);
    }

    // Both overrides lock the mutex because the concurrency test calls handlePacket and disconnect
    // from four threads at once.
    void sendPacket(const Packet& packet) override
    {
        std::lock_guard lock(mutex);
        sent.push_back(packet);
    }
    void pushEvent(Event&& event) override
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    bool isServerSide() const override { return serverSide; }

    // Guards sent and events; the tests read them without locking only after every thread has
    // joined.
    std::mutex mutex;
    std::vector<Packet> sent;
    std::vector<Event> events;
    // Answered through isServerSide, and it changes the outcome: a connected server end answers a
    // connect packet with an acceptance, while a connected client does not.
    bool serverSide;
};
} // namespace

TEST(NetEvent, FreshEventIsUnfilled)
{
    Event event;
    EXPECT_EQ(event.type, 0);
    EXPECT_EQ(event.clientID, -1);
    EXPECT_EQ(event.disconnectType, 0);
    EXPECT_TRUE(event.message.empty());
    // A default-built event must already carry a timestamp later than zero.
    EXPECT_GT(event.timestamp, sf::Time::Zero);
}

// What each received packet does to an end, by side and state.
TEST(UDPConnection, HandlesEveryPacketType)
{
    // The disconnectType field is compared only for Disconnect events, and the message bytes only
    // for Message events.
    struct Case
    {
        const char* name;
        bool serverSide;
        int state;
        Packet packet;
        int stateAfter;
        std::vector<Packet> sent;
        std::vector<int> eventTypes;
        int disconnectType;
    };
    const std::vector<char> bytes = {'a', 'b'};
    // For example, in "connect on a connected server end" the request carries identity "x", yet
    // the only thing sent is a ConnectPacket with an empty identity and no event is queued, so a
    // repeated request gets another acceptance. Pings are echoed with the same id whether the end
    // is connecting or connected.
    const Case cases[] = {
        {"connect while connecting", false, Connecting, ConnectPacket{}, Connected, {}, {Connect}, 0},
        {"connect on a connected client", false, Connected, ConnectPacket{}, Connected, {}, {}, 0},
        {"connect on a connected server end", true, Connected, ConnectPacket{"x"}, Connected, {ConnectPacket{}}, {}, 0},
        {"connect on an ended server end", true, Disconnected, ConnectPacket{}, Disconnected, {}, {}, 0},
        {"disconnect while connecting", false, Connecting, DisconnectPacket{}, Disconnected, {}, {Disconnect}, 2},
        {"disconnect while connected", true, Connected, DisconnectPacket{}, Disconnected, {}, {Disconnect}, 2},
        {"disconnect when ended", false, Disconnected, DisconnectPacket{}, Disconnected, {}, {}, 0},
        {"ping while connecting", false, Connecting, PingPacket{77}, Connecting, {PingResponsePacket{77}}, {}, 0},
        {"ping while connected", true, Connected, PingPacket{78}, Connected, {PingResponsePacket{78}}, {}, 0},
        {"unknown ping response", false, Connected, PingResponsePacket{5}, Connected, {}, {}, 0},
        {"message while connecting", false, Connecting, MessagePacket{bytes}, Connecting, {}, {Message}, 0},
        {"message while connected", true, Connected, MessagePacket{bytes}, Connected, {}, {Message}, 0},
        {"empty packet", false, Connected, Packet{}, Connected, {}, {}, 0},
        {"type 6", false, Connected, ReservedPacket6{}, Connected, {}, {}, 0},
        {"type 7", false, Connecting, ReservedPacket7{}, Connecting, {}, {}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh end, so its recorded vectors start empty.
        RecordingEnd end(c.serverSide, c.state);
        end.handlePacket(c.packet);
        EXPECT_EQ(end.getState(), c.stateAfter);
        EXPECT_EQ(end.sent, c.sent);
        ASSERT_EQ(end.events.size(), c.eventTypes.size());
        for (std::size_t i = 0; i < c.eventTypes.size(); ++i)
        {
            EXPECT_EQ(end.events[i].type, c.eventTypes[i]);
            // An end that is not split by client always reports clientID -1.
            EXPECT_EQ(end.events[i].clientID, -1);
            if (c.eventTypes[i] == Disconnect)
            {
                EXPECT_EQ(end.events[i].disconnectType, c.disconnectType);
            }
            if (c.eventTypes[i] == Message)
            {
                EXPECT_EQ(end.events[i].message, bytes);
            }
        }
    }
}

TEST(UDPConnection, DisconnectSendsANoticeOnlyForALocalRequestWhenConnected)
{
    struct Case
    {
        int state;
        int reason;
        bool notice;
    };
    // Only the Connected and LocalRequest pair expects a DisconnectPacket to go out; every pair
    // still expects exactly one Disconnect event carrying its own reason.
    const Case cases[] = {
        {Connected, LocalRequest, true},      {Connecting, LocalRequest, false}, {Connected, PeerDisconnected, false},
        {Connected, TimedOut, false},         {Connected, ConnectionError, false}, {Connecting, TimedOut, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " reason " << c.reason);
        RecordingEnd end(false, c.state);
        end.disconnect(c.reason);
        EXPECT_EQ(end.getState(), Disconnected);
        EXPECT_EQ(end.sent, c.notice ? std::vector<Packet>{DisconnectPacket{}} : std::vector<Packet>{});
        ASSERT_EQ(end.events.size(), 1u);
        EXPECT_EQ(end.events[0].type, Disconnect);
        EXPECT_EQ(end.events[0].disconnectType, c.reason);

        // Ending an end that has already ended must add neither an event nor a second notice.
        end.disconnect(LocalRequest);
        EXPECT_EQ(end.events.size(), 1u);
        EXPECT_EQ(end.sent.size(), c.notice ? 1u : 0u);
    }
}

// A local disconnect racing the peer's notice and a time-out ends the connection exactly once;
// a connect packet racing a disconnect never brings the connection back.
TEST(UDPConnection, ConcurrentDisconnectsGiveOneEvent)
{
    // Odd rounds start Connected and even rounds start Connecting, and many rounds give the
    // threads many interleavings.
    for (int round = 0; round < 300; ++round)
    {
        RecordingEnd end(false, round % 2 ? Connected : Connecting);
        std::thread local([&] { end.disconnect(LocalRequest); });
        std::thread peer([&] { end.handlePacket(DisconnectPacket{}); });
        // This connect packet may land before or after the disconnect; in either order the end
        // must finish Disconnected.
        std::thread connect([&] { end.handlePacket(ConnectPacket{}); });
        std::thread timeout([&] { end.disconnect(TimedOut); });
        local.join();
        peer.join();
        connect.join();
        timeout.join();

        ASSERT_EQ(end.getState(), Disconnected);
        int disconnects = 0;
        int reason = 0;
        for (const Event& e : end.events)
            if (e.type == Disconnect)
            {
                ++disconnects;
                reason = e.disconnectType;
            }
        ASSERT_EQ(disconnects, 1) << "round " << round;
        // Only the local request sends a notice, and only once.
        ASSERT_LE(end.sent.size(), 1u);
        // A notice can only come from the local request, so if one was sent, that request must be
        // the one whose event was recorded.
        if (!end.sent.empty())
        {
            ASSERT_EQ(reason, LocalRequest);
        }
    }
}

TEST(UDPConnection, EchoSetsLatencyAndEveryPacketRestartsTheDeadline)
{
    // A 1 s time-out, so the 1100 ms sleep below is sure to pass it.
    RecordingEnd end(false, Connected, sf::seconds(1));
    EXPECT_EQ(end.getLatency(), sf::Time::Zero);

    end.sendPing();
    ASSERT_EQ(end.sent.size(), 1u);
    // The ping's id is taken from the recorded packet so the response can echo it.
    std::uint32_t id = std::get<PingPacket>(end.sent[0]).id;
    sf::sleep(sf::milliseconds(1100));
    EXPECT_TRUE(end.hasTimedOut());

    // Even an unrecognised packet counts as hearing from the peer.
    end.handlePacket(Packet{});
    // The empty packet is unrecognised, yet it still resets the deadline.
    EXPECT_FALSE(end.hasTimedOut());

    end.handlePacket(PingResponsePacket{id});
    // Latency is measured from the ping to its response, so it spans at least the 1100 ms sleep.
    EXPECT_GE(end.getLatency(), sf::milliseconds(1100));
    sf::Time latency = end.getLatency();
    // A second response with the same id must leave the measured latency unchanged.
    end.handlePacket(PingResponsePacket{id}); // already answered
    EXPECT_EQ(end.getLatency(), latency);
}

namespace
{
// Only the pure virtual methods are written here, so the test below sees the base classes' own
// defaults.
struct MinimalClient final : AbstractClient
{
    void update() override {}
    bool poll(Event&) override { return false; }
    bool isFinished() override { return true; }
    void send(std::vector<char>, int) override {}
    void disconnect(int) override {}
    int getState() override { return Disconnected; }
    sf::Time getLatency() override { return {}; }
    bool isMessageModeSupported(int) override { return true; }
};
struct MinimalServer final : AbstractServer
{
    void update() override {}
    bool poll(Event&) override { return false; }
    void send(int, std::vector<char>, int) override {}
    std::vector<int> getClientIDs() override { return {}; }
    bool isClientConnected(int) override { return false; }
    sf::Time getClientLatency(int) override { return {}; }
    void disconnectClient(int) override {}
    int reserveClientID() override { return 0; }
    bool isMessageModeSupported(int, int) override { return true; }
};
} // namespace

// Expected defaults: split gives nullptr, every name, identity and debug string is empty, and the
// port is 0.
TEST(NetInterfaces, DefaultsAreNeutral)
{
    MinimalClient client;
    EXPECT_EQ(client.split(), nullptr);
    EXPECT_EQ(client.getDebugInfo(1), "");
    MinimalServer server;
    EXPECT_EQ(server.getPort(), 0);
    EXPECT_EQ(server.getClientName(0), "");
    EXPECT_EQ(server.getClientIdentity(0), "");
    EXPECT_EQ(server.getDebugInfo(0, 1), "");
}
