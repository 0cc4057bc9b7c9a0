#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include <SFML/System/Sleep.hpp>

#include "core/DataStream.hpp"
#include "core/Error.hpp"
#include "net/support/NetTestSupport.hpp"
#include "net/udp/UDPClient.hpp"
#include "net/udp/UDPServer.hpp"

using namespace kvn::net;
using kvn::test::bytes;
using kvn::test::collectEvents;
using kvn::test::nextEvent;
using kvn::test::RawPeer;
using kvn::test::text;
using kvn::test::waitUntil;

namespace
{
const sf::IpAddress udpLocalHost = sf::IpAddress::LocalHost;

std::unique_ptr<UDPServer> makeServer(sf::Time timeout = udp::DefaultTimeout)
{
    return std::make_unique<UDPServer>(0, udpLocalHost, timeout);
}

// A client that has connected to `server`; the server's connect event is checked and consumed.
std::unique_ptr<UDPClient> connectClient(UDPServer& server, const std::string& identity, int expectedID)
{
    auto client = std::make_unique<UDPClient>(udpLocalHost, server.getPort(), identity);
    auto event = nextEvent(*client);
    EXPECT_TRUE(event && event->type == Connect && event->clientID == -1);
    auto serverEvent = nextEvent(server);
    EXPECT_TRUE(serverEvent && serverEvent->type == Connect && serverEvent->clientID == expectedID);
    return client;
}

void expectDisconnect(const std::optional<Event>& event, int clientID, int reason)
{
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, Disconnect);
    EXPECT_EQ(event->clientID, clientID);
    EXPECT_EQ(event->disconnectType, reason);
}

// A peer that has connected to `server` by hand.
void rawConnect(RawPeer& peer, UDPServer& server, const std::string& identity = "raw")
{
    peer.send(ConnectPacket{identity}, server.getPort());
    auto acceptance = peer.receiveType(PacketConnect);
    ASSERT_TRUE(acceptance.has_value());
    EXPECT_EQ(std::get<ConnectPacket>(*acceptance).identity, "");
}

// The kernel's IDs of this process's threads.
std::set<pid_t> udpThreadIDs()
{
    std::set<pid_t> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    return ids;
}

// While it lives, holds one thread of this process still in a signal handler, as a busy machine
// may keep a thread off the processor for a while; for 5 seconds at most, though: a thread held
// inside an allocator's lock would otherwise stall the holder itself.
class UdpHeldThread
{
public:
    explicit UdpHeldThread(pid_t thread)
    {
        struct sigaction action{};
        action.sa_handler = &UdpHeldThread::hold;
        sigemptyset(&action.sa_mask);
        sigaction(SIGUSR2, &action, &previous);
        released = false;
        syscall(SYS_tgkill, getpid(), thread, SIGUSR2);
        holding = waitUntil([] { return held.load(); });
    }
    ~UdpHeldThread()
    {
        released = true;
        waitUntil([] { return !held.load(); });
        // A signal not taken yet would still come to the handler, which now returns at once.
        if (holding)
            sigaction(SIGUSR2, &previous, nullptr);
    }
    UdpHeldThread(const UdpHeldThread&) = delete;
    UdpHeldThread& operator=(const UdpHeldThread&) = delete;

    bool isHolding() const { return holding; }

private:
    static constexpr long HoldLimitSeconds = 5;

    static void hold(int)
    {
        const int savedErrno = errno;
        held = true;
        timespec start{}, now{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        const timespec pause{0, 100'000};
        do
        {
            nanosleep(&pause, nullptr);
            clock_gettime(CLOCK_MONOTONIC, &now);
        } while (!released && now.tv_sec - start.tv_sec < HoldLimitSeconds);
        held = false;
        errno = savedErrno;
    }

    static inline std::atomic<bool> held{false};
    static inline std::atomic<bool> released{false};
    struct sigaction previous{};
    bool holding = false;
};
} // namespace

TEST(UDP, TwoClientsConnectAndExchangeMessagesInOrder)
{
    auto server = makeServer();
    ASSERT_NE(server->getPort(), 0);
    auto alpha = connectClient(*server, "alpha", 0);
    auto beta = connectClient(*server, "beta", 1);

    EXPECT_EQ(server->getClientIDs(), (std::vector<int>{0, 1}));
    EXPECT_EQ(server->getClientIdentity(0), "alpha");
    EXPECT_EQ(server->getClientIdentity(1), "beta");
    EXPECT_EQ(server->getClientIdentity(7), "");
    EXPECT_EQ(alpha->getState(), Connected);
    EXPECT_TRUE(server->isClientConnected(1));

    // Mode 1 is not supported, yet goes out as a message like mode 0.
    EXPECT_TRUE(alpha->isMessageModeSupported(0));
    EXPECT_FALSE(alpha->isMessageModeSupported(1));
    EXPECT_TRUE(server->isMessageModeSupported(0, 0));
    EXPECT_FALSE(server->isMessageModeSupported(0, 1));

    const int count = 50;
    for (int i = 0; i < count; ++i)
    {
        alpha->send(bytes("a" + std::to_string(i)), i % 2);
        server->send(1, bytes("s" + std::to_string(i)), 0);
    }
    server->send(99, bytes("nobody"), 0);

    auto atServer = collectEvents(*server, count);
    ASSERT_EQ(atServer.size(), std::size_t(count));
    auto atBeta = collectEvents(*beta, count);
    ASSERT_EQ(atBeta.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
    {
        EXPECT_EQ(atServer[i].type, Message);
        EXPECT_EQ(atServer[i].clientID, 0);
        EXPECT_EQ(text(atServer[i].message), "a" + std::to_string(i));
        EXPECT_EQ(atBeta[i].type, Message);
        EXPECT_EQ(atBeta[i].clientID, -1);
        EXPECT_EQ(text(atBeta[i].message), "s" + std::to_string(i));
    }
    Event none;
    EXPECT_FALSE(alpha->poll(none));

    // Pings run both ways.
    EXPECT_TRUE(waitUntil([&] { return alpha->getLatency() > sf::Time::Zero; }));
    EXPECT_TRUE(waitUntil([&] { return server->getClientLatency(1) > sf::Time::Zero; }));
    EXPECT_EQ(server->getClientLatency(5), sf::Time::Zero);
}

TEST(UDP, DisconnectNoticesReachTheOtherSide)
{
    auto server = makeServer();
    auto alpha = connectClient(*server, "alpha", 0);
    auto beta = connectClient(*server, "beta", 1);

    // The client ends it.
    alpha->disconnect(LocalRequest);
    EXPECT_FALSE(alpha->isFinished()); // its own event is still queued
    expectDisconnect(nextEvent(*alpha), -1, LocalRequest);
    EXPECT_TRUE(alpha->isFinished());
    expectDisconnect(nextEvent(*server), 0, PeerDisconnected);

    // The server ends it: listed until the receive loop prunes it, but no longer connected.
    server->disconnectClient(1);
    EXPECT_FALSE(server->isClientConnected(1));
    expectDisconnect(nextEvent(*server), 1, LocalRequest);
    expectDisconnect(nextEvent(*beta), -1, PeerDisconnected);
    EXPECT_TRUE(beta->isFinished());
    EXPECT_TRUE(waitUntil([&] { return server->getClientIDs().empty(); }));

    // Nothing more is reported once ended.
    alpha->disconnect(LocalRequest);
    server->disconnectClient(1);
    EXPECT_FALSE(nextEvent(*alpha, sf::milliseconds(200)).has_value());
    EXPECT_FALSE(nextEvent(*server, sf::milliseconds(200)).has_value());
}

TEST(UDP, DestroyingEitherSideNotifiesThePeer)
{
    auto server = makeServer();
    auto alpha = connectClient(*server, "alpha", 0);
    auto beta = connectClient(*server, "beta", 1);
    auto gamma = connectClient(*server, "gamma", 2);

    gamma.reset();
    expectDisconnect(nextEvent(*server), 2, PeerDisconnected);

    server.reset();
    expectDisconnect(nextEvent(*alpha), -1, PeerDisconnected);
    expectDisconnect(nextEvent(*beta), -1, PeerDisconnected);
}

TEST(UDP, ClientIDsOnlyGrow)
{
    auto server = makeServer();
    EXPECT_EQ(server->reserveClientID(), 0);
    auto alpha = connectClient(*server, "alpha", 1);

    // The same address and port reconnecting gets a new ID once the old connection is gone.
    RawPeer peer;
    rawConnect(peer, *server);
    EXPECT_EQ(nextEvent(*server)->clientID, 2);
    peer.send(DisconnectPacket{}, server->getPort());
    expectDisconnect(nextEvent(*server), 2, PeerDisconnected);
    ASSERT_TRUE(waitUntil([&] { return server->getClientIDs() == std::vector<int>{1}; }));
    rawConnect(peer, *server);
    EXPECT_EQ(nextEvent(*server)->clientID, 3);
}

TEST(UDP, ConnectionLimitRefusesThe251stClient)
{
    auto server = makeServer();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 251; ++i)
    {
        peers.push_back(std::make_unique<RawPeer>());
        peers.back()->send(ConnectPacket{"peer" + std::to_string(i)}, server->getPort());
        // Paced, so that the server's socket buffer never overflows.
        if (i % 50 == 49)
        {
            ASSERT_EQ(collectEvents(*server, 50).size(), 50u);
        }
    }
    for (int i = 0; i < 250; ++i)
        ASSERT_TRUE(peers[i]->receiveType(PacketConnect).has_value()) << i;

    // Datagrams are handled in order: once the ping after it is answered, the 251st request
    // has been handled too.
    peers[0]->send(PingPacket{1}, server->getPort());
    ASSERT_TRUE(peers[0]->receiveType(PacketPingResponse).has_value());
    EXPECT_FALSE(peers[250]->receive(sf::milliseconds(100)).has_value());
    EXPECT_EQ(server->getClientIDs().size(), 250u);
    Event event;
    EXPECT_FALSE(server->poll(event));

    // Room again once a connection has been removed.
    peers[0]->send(DisconnectPacket{}, server->getPort());
    expectDisconnect(nextEvent(*server), 0, PeerDisconnected);
    ASSERT_TRUE(waitUntil([&] { return server->getClientIDs().size() == 249u; }));
    peers[250]->send(ConnectPacket{"late"}, server->getPort());
    ASSERT_TRUE(peers[250]->receiveType(PacketConnect).has_value());
    auto connect = nextEvent(*server);
    ASSERT_TRUE(connect.has_value());
    EXPECT_EQ(connect->type, Connect);
    EXPECT_EQ(connect->clientID, 250);
    EXPECT_EQ(server->getClientIdentity(250), "late");
}

TEST(UDP, LostAcceptanceIsMadeGood)
{
    // The server answers a repeated request with another acceptance and no second event.
    auto server = makeServer();
    RawPeer peer;
    rawConnect(peer, *server, "first");
    rawConnect(peer, *server, "second");
    ASSERT_EQ(nextEvent(*server)->type, Connect);
    EXPECT_FALSE(nextEvent(*server, sf::milliseconds(100)).has_value());
    EXPECT_EQ(server->getClientIdentity(0), "first");

    // The client repeats its request until an acceptance arrives.
    RawPeer fakeServer;
    UDPClient client(udpLocalHost, fakeServer.getPort(), "me");
    std::uint16_t clientPort = 0;
    auto first = fakeServer.receiveType(PacketConnect, kvn::test::WaitLimit, &clientPort);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<ConnectPacket>(*first).identity, "me");
    EXPECT_EQ(client.getState(), Connecting);
    ASSERT_TRUE(fakeServer.receiveType(PacketConnect).has_value()); // the repeat, about 500 ms later
    fakeServer.send(ConnectPacket{}, clientPort);
    auto connected = nextEvent(client);
    ASSERT_TRUE(connected.has_value());
    EXPECT_EQ(connected->type, Connect);
    EXPECT_EQ(client.getState(), Connected);
    // A connected client only pings from now on.
    ASSERT_TRUE(fakeServer.receiveType(PacketPing).has_value());
}

TEST(UDP, SilenceTimesOutWithReason3)
{
    // A client whose server never answers: no connect event, one time-out.
    RawPeer silent;
    UDPClient client(udpLocalHost, silent.getPort(), "me", sf::milliseconds(1200));
    ASSERT_TRUE(silent.receiveType(PacketConnect).has_value());
    ASSERT_TRUE(silent.receiveType(PacketConnect).has_value()); // repeated while waiting
    expectDisconnect(nextEvent(client), -1, TimedOut);
    EXPECT_TRUE(client.isFinished());

    // A server whose client falls silent after connecting.
    auto server = makeServer(sf::milliseconds(500));
    RawPeer peer;
    rawConnect(peer, *server);
    EXPECT_EQ(nextEvent(*server)->type, Connect);
    expectDisconnect(nextEvent(*server), 0, TimedOut);
    EXPECT_TRUE(waitUntil([&] { return server->getClientIDs().empty(); }));
}

TEST(UDP, DatagramsFromStrangersAreDroppedAndDoNotKeepAClientAlive)
{
    RawPeer fakeServer;
    RawPeer stranger;
    UDPClient client(udpLocalHost, fakeServer.getPort(), "me", sf::milliseconds(800));
    std::uint16_t clientPort = 0;
    ASSERT_TRUE(fakeServer.receiveType(PacketConnect, kvn::test::WaitLimit, &clientPort).has_value());
    fakeServer.send(ConnectPacket{}, clientPort);
    ASSERT_EQ(nextEvent(client)->type, Connect);

    // A stranger keeps talking; the client neither answers nor stays alive.
    sf::Clock clock;
    std::optional<Event> event;
    while (!event && clock.getElapsedTime() < kvn::test::WaitLimit)
    {
        stranger.send(PingPacket{9}, clientPort);
        stranger.send(MessagePacket{bytes("hello")}, clientPort);
        event = nextEvent(client, sf::milliseconds(50));
    }
    expectDisconnect(event, -1, TimedOut);
    EXPECT_FALSE(stranger.receive(sf::milliseconds(50)).has_value());
}

TEST(UDP, InvalidAddressGivesReason4WithoutConnecting)
{
    UDPClient client(sf::IpAddress::None, 1234, "me");
    EXPECT_EQ(client.getState(), Disconnected);
    EXPECT_FALSE(client.isFinished());
    client.send(bytes("into the void"), 0);
    Event event;
    ASSERT_TRUE(client.poll(event));
    EXPECT_EQ(event.type, Disconnect);
    EXPECT_EQ(event.disconnectType, ConnectionError);
    EXPECT_FALSE(client.poll(event));
    EXPECT_TRUE(client.isFinished());
}

TEST(UDP, IdentitiesAreCutAndSplitsExtendThem)
{
    auto server = makeServer();
    auto longName = connectClient(*server, std::string(256, 'n'), 0);
    EXPECT_EQ(server->getClientIdentity(0), std::string(255, 'n'));
    auto exact = connectClient(*server, std::string(255, 'e'), 1);
    EXPECT_EQ(server->getClientIdentity(1), std::string(255, 'e'));

    auto parent = connectClient(*server, "id", 2);
    std::vector<std::unique_ptr<AbstractClient>> splits;
    splits.push_back(parent->split());
    splits.push_back(parent->split());
    splits.push_back(splits[0]->split());
    for (auto& split : splits)
    {
        ASSERT_NE(split, nullptr);
        ASSERT_EQ(nextEvent(*split)->type, Connect);
    }
    auto connects = collectEvents(*server, 3);
    ASSERT_EQ(connects.size(), 3u);
    std::vector<std::string> identities;
    for (const Event& e : connects)
        identities.push_back(server->getClientIdentity(e.clientID));
    std::sort(identities.begin(), identities.end());
    EXPECT_EQ(identities, (std::vector<std::string>{"id0", "id00", "id1"}));
}

TEST(UDP, OversizedMessagesThrowToTheSender)
{
    auto server = makeServer();
    auto client = connectClient(*server, "big", 0);
    EXPECT_THROW(client->send(std::vector<char>(65536), 0), DataStream::ListSizeException);
    EXPECT_THROW(server->send(0, std::vector<char>(65536), 0), DataStream::ListSizeException);
    // Too large for one datagram (at most 65507 bytes, the packet's 7 of them included).
    for (std::size_t size : {std::size_t(65501), std::size_t(65535)})
    {
        EXPECT_THROW(client->send(std::vector<char>(size), 0), MessageTooLongException) << size;
        EXPECT_THROW(server->send(0, std::vector<char>(size), 0), MessageTooLongException) << size;
    }

    // Both sides carry on.
    std::vector<char> large(60000, 'L');
    client->send(large, 0);
    server->send(0, large, 0);
    auto atServer = nextEvent(*server);
    ASSERT_TRUE(atServer.has_value());
    EXPECT_EQ(atServer->message, large);
    auto atClient = nextEvent(*client);
    ASSERT_TRUE(atClient.has_value());
    EXPECT_EQ(atClient->message, large);
}

TEST(UDP, ServerOnATakenPortThrows)
{
    auto server = makeServer();
    try
    {
        UDPServer second(server->getPort(), udpLocalHost);
        FAIL() << "bound a taken port";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Failed to open server on UDP port " + std::to_string(server->getPort()));
    }
}

TEST(UDP, BurstsFromManyPeersReachTheirOwnConnections)
{
    // Peers on one address told apart by port alone, their datagrams interleaved in one burst:
    // every message must be reported under the ID of the peer that sent it.
    auto server = makeServer();
    std::vector<std::unique_ptr<RawPeer>> peers;
    std::map<std::string, int> idOf;
    for (int i = 0; i < 24; ++i)
    {
        peers.push_back(std::make_unique<RawPeer>());
        rawConnect(*peers.back(), *server, "peer" + std::to_string(i));
        auto event = nextEvent(*server);
        ASSERT_TRUE(event && event->type == Connect);
        idOf["peer" + std::to_string(i)] = event->clientID;
        EXPECT_EQ(server->getClientIdentity(event->clientID), "peer" + std::to_string(i));
    }
    // Sizes differ from peer to peer, a few far beyond a small datagram (few enough for the
    // socket's receive buffer), so that datagrams taken together in one receive keep their own
    // lengths and bytes.
    auto messageOf = [](int i, int round) {
        const std::size_t size = round == 0 && i % 6 == 0 ? 9000 : static_cast<std::size_t>(i * 3 + round);
        return "peer" + std::to_string(i) + "|" + std::to_string(round) + "|" + std::string(size, 'a' + i);
    };
    for (int round = 0; round < 4; ++round)
        for (int i = 0; i < 24; ++i)
            peers[i]->send(MessagePacket{bytes(messageOf(i, round))}, server->getPort());

    std::map<int, int> counted;
    ASSERT_TRUE(waitUntil([&] {
        Event event;
        while (server->poll(event))
        {
            if (event.type != Message)
                continue;
            const std::string message = text(event.message);
            const std::size_t bar = message.find('|');
            const std::string name = message.substr(0, bar);
            EXPECT_EQ(event.clientID, idOf.at(name));
            EXPECT_EQ(message, messageOf(std::stoi(name.substr(4)), std::stoi(message.substr(bar + 1))));
            ++counted[event.clientID];
        }
        return counted.size() == 24 && std::all_of(counted.begin(), counted.end(), [](auto& c) { return c.second == 4; });
    }));
}

TEST(UDP, StreamsThatPauseAndResumeArriveWholeBothWays)
{
    // A dense stream makes the receive threads poll before they sleep; after each pause (within
    // the poll window, past it, past the receive wait) the next burst must still arrive whole
    // and in order, at the server (batched receives) and at the client (single receives).
    auto server = makeServer();
    auto client = connectClient(*server, "stream", 0);
    const int burst = 100;
    int sequence = 0;
    for (const int pauseMs : {0, 0, 2, 0, 150, 0, 5, 120})
    {
        SCOPED_TRACE("pause " + std::to_string(pauseMs) + " ms before message " + std::to_string(sequence));
        sf::sleep(sf::milliseconds(pauseMs));
        for (int i = 0; i < burst; ++i)
        {
            const std::string number = std::to_string(sequence + i);
            client->send(bytes("up" + number + std::string(i % 7 * 40, 'u')), 0);
            server->send(0, bytes("down" + number + std::string(i % 5 * 60, 'd')), 0);
        }
        auto atServer = collectEvents(*server, burst);
        auto atClient = collectEvents(*client, burst);
        ASSERT_EQ(atServer.size(), std::size_t(burst));
        ASSERT_EQ(atClient.size(), std::size_t(burst));
        for (int i = 0; i < burst; ++i)
        {
            const std::string number = std::to_string(sequence + i);
            EXPECT_EQ(atServer[i].type, Message);
            EXPECT_EQ(text(atServer[i].message), "up" + number + std::string(i % 7 * 40, 'u'));
            EXPECT_EQ(atClient[i].type, Message);
            EXPECT_EQ(text(atClient[i].message), "down" + number + std::string(i % 5 * 60, 'd'));
        }
        sequence += burst;
    }
    Event none;
    EXPECT_FALSE(server->poll(none));
    EXPECT_FALSE(client->poll(none));
}

TEST(UDP, BurstFromManyClientsArrivesWholeAndIsEchoed)
{
    // 125 clients each send 10 numbered messages at the same moment while the server's game
    // thread polls and echoes every message to its sender, as an echo server's frame loop does.
    // Nothing is resent, so every datagram must find room in the receiving socket's buffer: on a
    // busy machine the server's receive thread may not run while the burst lands, and here it is
    // held still meanwhile, so that the outcome does not hang on how the threads are scheduled.
    const int clientCount = 125;
    const int perClient = 10;
    // The system accounts about 0.8 KiB per small datagram and may grant less than the engine
    // asks for (net.core.rmem_max caps an unprivileged request); then no engine could keep such
    // a burst whole, and there is nothing to test.
    ReceivingUdpSocket probe;
    ASSERT_EQ(probe.bind(sf::Socket::AnyPort, udpLocalHost), sf::Socket::Done);
    const int granted = probe.growReceiveBuffer(udp::ReceiveBufferSize);
    if (granted < clientCount * perClient * 1024)
        GTEST_SKIP() << "this system grants UDP sockets a receive buffer of " << granted
                     << " bytes, too small for a burst of " << clientCount * perClient
                     << " datagrams (net.core.rmem_max caps it)";
    // The server's receive thread is the one thread it starts. (A sanitizer's runtime may start a
    // helper with the process's first thread, which is done first.)
    std::thread([] {}).join();
    const std::set<pid_t> threadsBefore = udpThreadIDs();
    auto server = makeServer();
    std::vector<pid_t> serverThreads;
    const std::set<pid_t> threadsAfter = udpThreadIDs();
    std::set_difference(threadsAfter.begin(), threadsAfter.end(), threadsBefore.begin(), threadsBefore.end(),
                        std::back_inserter(serverThreads));
    ASSERT_EQ(serverThreads.size(), 1u);
    std::vector<std::unique_ptr<UDPClient>> clients;
    for (int i = 0; i < clientCount; ++i)
        clients.push_back(connectClient(*server, "burst" + std::to_string(i), i));

    // What each side got, by client (client i has ID i): the message numbers in arrival order.
    std::vector<std::vector<int>> atServer(clientCount), echoed(clientCount);
    std::atomic<int> misrouted{0}; // counted on both threads
    auto record = [&](std::vector<std::vector<int>>& got, int to, const std::vector<char>& message) {
        const std::string number = text(message);
        const std::size_t colon = number.find(':');
        if (colon == std::string::npos || std::stoi(number) != to)
            ++misrouted;
        else
            got[to].push_back(std::stoi(number.substr(colon + 1)));
    };
    auto held = std::make_unique<UdpHeldThread>(serverThreads.front());
    ASSERT_TRUE(held->isHolding());
    std::atomic<bool> stop{false};
    std::thread serverGame([&] {
        Event event;
        while (!stop)
        {
            if (!server->poll(event))
                std::this_thread::yield();
            else if (event.type == Message)
            {
                record(atServer, event.clientID, event.message);
                server->send(event.clientID, std::move(event.message), 0);
            }
        }
    });

    const std::string padding(24, '.');
    for (int k = 0; k < perClient; ++k)
        for (int i = 0; i < clientCount; ++i)
            clients[i]->send(bytes(std::to_string(i) + ":" + std::to_string(k) + padding), 0);
    held.reset();

    std::size_t echoes = 0;
    waitUntil([&] {
        Event event;
        for (int i = 0; i < clientCount; ++i)
            while (clients[i]->poll(event))
                if (event.type == Message)
                {
                    record(echoed, i, event.message);
                    ++echoes;
                }
        return echoes == std::size_t(clientCount * perClient);
    });
    stop = true;
    serverGame.join();

    // Losses and disorder, summed over the clients.
    auto summary = [&](const std::vector<std::vector<int>>& got) {
        int lost = 0;
        int outOfOrder = 0;
        for (const std::vector<int>& numbers : got)
        {
            lost += perClient - static_cast<int>(numbers.size());
            outOfOrder += !std::is_sorted(numbers.begin(), numbers.end(), std::less_equal<int>()) ? 1 : 0;
        }
        return "lost " + std::to_string(lost) + ", clients out of order " + std::to_string(outOfOrder);
    };
    EXPECT_EQ(summary(atServer), "lost 0, clients out of order 0") << "at the server";
    EXPECT_EQ(summary(echoed), "lost 0, clients out of order 0") << "echoed to the clients";
    EXPECT_EQ(misrouted.load(), 0);
}
