// UDP transport on loopback: message throughput, echo round-trip percentiles, the loss in a burst
// from many clients at once and the CPU an idle server with its clients costs; beside the engine,
// ENet (the peer) on the same workloads: unsequenced packets, one datagram per message (flushed
// per send), server and clients serviced by the benchmark thread (the burst's server side by a
// thread of its own). Run a Release build, interleaving engine and peer:
//   bench_net_udp --benchmark_counters_tabular=true --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include <SFML/System/Clock.hpp>
#include <SFML/System/Sleep.hpp>

#include <enet/enet.h>

#include "net/udp/UDPClient.hpp"
#include "net/udp/UDPServer.hpp"

using namespace kvn::net;

namespace
{
// A server on 127.0.0.1 with `count` connected clients; client i has server ID i.
struct Session
{
    std::unique_ptr<UDPServer> server;
    std::vector<std::unique_ptr<UDPClient>> clients;

    explicit Session(int count)
    {
        server = std::make_unique<UDPServer>(0, sf::IpAddress::LocalHost);
        for (int i = 0; i < count; ++i)
        {
            clients.push_back(std::make_unique<UDPClient>(sf::IpAddress::LocalHost, server->getPort(), "bench"));
            Event event;
            while (!(clients.back()->poll(event) && event.type == Connect))
                std::this_thread::yield();
            while (!(server->poll(event) && event.type == Connect))
                std::this_thread::yield();
        }
    }
};

double percentile(std::vector<double>& values, double p)
{
    if (values.empty())
        return 0;
    std::size_t index = std::min(values.size() - 1, static_cast<std::size_t>(p * (values.size() - 1) + 0.5));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

double processCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The one-way figures both transports report: rate, losses and the CPU time of the whole
// process (every thread) per million messages received.
void reportThroughput(benchmark::State& state, std::int64_t received, std::int64_t lost, double cpuSeconds)
{
    state.SetItemsProcessed(received);
    state.counters["msgs/s"] = benchmark::Counter(static_cast<double>(received), benchmark::Counter::kIsRate);
    state.counters["lost"] = static_cast<double>(lost);
    state.counters["cpu_s/M"] = received > 0 ? cpuSeconds * 1e6 / static_cast<double>(received) : 0;
}

// The echo figures both transports report: rate, median and 99th-percentile round trip, losses.
void reportRoundTrips(benchmark::State& state, std::vector<double>& roundTrips, std::int64_t lost, double cpuSeconds)
{
    state.counters["cpu_s/M"] =
        roundTrips.empty() ? 0 : cpuSeconds * 1e6 / static_cast<double>(roundTrips.size());
    state.SetItemsProcessed(static_cast<std::int64_t>(roundTrips.size()));
    state.counters["msgs/s"] =
        benchmark::Counter(static_cast<double>(roundTrips.size()), benchmark::Counter::kIsRate);
    state.counters["p50_us"] = percentile(roundTrips, 0.50);
    state.counters["p99_us"] = percentile(roundTrips, 0.99);
    state.counters["lost"] = static_cast<double>(lost);
}


// Clients to server, 64 messages of 32 bytes in flight per step, spread over the clients; the
// game thread sends and polls. Lost messages (a full socket buffer) are counted, not waited for.
void UDPMessageThroughput(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    const int window = 64;
    Session session(clientCount);
    const std::vector<char> message(32, 'm');
    std::int64_t received = 0;
    std::int64_t lost = 0;
    const double cpuStart = processCpuSeconds();

    for (auto _ : state)
    {
        for (int i = 0; i < window; ++i)
            session.clients[i % clientCount]->send(message, 0);
        int got = 0;
        sf::Clock limit;
        Event event;
        while (got < window && limit.getElapsedTime() < sf::milliseconds(200))
        {
            if (session.server->poll(event))
                ++got;
            else
                std::this_thread::yield();
        }
        received += got;
        lost += window - got;
    }
    reportThroughput(state, received, lost, processCpuSeconds() - cpuStart);
}

// Every client sends one message; the server echoes each to its sender; the step ends when
// every client has its echo. Round trip = send to poll on the client.
void UDPEchoRoundTrip(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    Session session(clientCount);
    const std::vector<char> message(32, 'e');
    std::vector<sf::Time> sentAt(clientCount);
    std::vector<double> roundTrips;
    sf::Clock clock;
    std::int64_t lost = 0;
    const double cpuStart = processCpuSeconds();

    for (auto _ : state)
    {
        for (int i = 0; i < clientCount; ++i)
        {
            sentAt[i] = clock.getElapsedTime();
            session.clients[i]->send(message, 0);
        }
        int pending = clientCount;
        std::vector<bool> done(clientCount, false);
        sf::Time deadline = clock.getElapsedTime() + sf::seconds(1);
        Event event;
        while (pending > 0 && clock.getElapsedTime() < deadline)
        {
            bool idle = true;
            while (session.server->poll(event))
            {
                idle = false;
                if (event.type == Message)
                    session.server->send(event.clientID, std::move(event.message), 0);
            }
            for (int i = 0; i < clientCount; ++i)
            {
                if (!done[i] && session.clients[i]->poll(event))
                {
                    idle = false;
                    if (event.type != Message)
                        continue;
                    roundTrips.push_back((clock.getElapsedTime() - sentAt[i]).asMicroseconds());
                    done[i] = true;
                    --pending;
                }
            }
            if (idle)
                std::this_thread::yield();
        }
        lost += pending;
    }
    reportRoundTrips(state, roundTrips, lost, processCpuSeconds() - cpuStart);
}

// A server with its connected clients doing nothing but their pings: process CPU time per
// wall-clock time, in percent of one core.
void UDPIdleCpu(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    Session session(clientCount);
    sf::sleep(sf::seconds(1)); // let the pings settle into their period
    double cpu = 0;
    double wall = 0;
    for (auto _ : state)
    {
        double cpuStart = processCpuSeconds();
        sf::Clock clock;
        sf::sleep(sf::seconds(5));
        wall += clock.getElapsedTime().asSeconds();
        cpu += processCpuSeconds() - cpuStart;
    }
    state.counters["cpu_%"] = wall > 0 ? 100.0 * cpu / wall : 0;
}
// The burst figures both transports report, per burst: messages that never came back, those of
// them that never reached the server, the share lost, and the time from the first send to the last
// echo (or to the end of the wait when some never came).
void reportBurst(benchmark::State& state, std::int64_t sent, std::int64_t lost, std::int64_t lostOnTheWayIn,
                 double seconds)
{
    const auto perBurst = benchmark::Counter::kAvgIterations;
    state.counters["lost"] = benchmark::Counter(static_cast<double>(lost), perBurst);
    state.counters["lost_in"] = benchmark::Counter(static_cast<double>(lostOnTheWayIn), perBurst);
    state.counters["lost_%"] = sent > 0 ? 100.0 * static_cast<double>(lost) / static_cast<double>(sent) : 0;
    state.counters["burst_ms"] = benchmark::Counter(seconds * 1000.0, perBurst);
}

// A burst ends when every echo is back, or when none has come for this long: nothing is resent,
// so what a socket dropped stays lost.
const sf::Time BurstSilence = sf::milliseconds(300);

// The server side's loop: `serviceAll` takes and answers everything waiting and says whether there
// was anything. With a frame period (milliseconds), once per frame and asleep in between, as a
// server game's frame loop does; with 0, over and over, yielding when idle, as a thread given
// over to the network does.
template <class ServiceAll> void runServerLoop(const std::atomic<bool>& stop, int framePeriodMs, ServiceAll serviceAll)
{
    const auto period = std::chrono::milliseconds(framePeriodMs);
    auto frame = std::chrono::steady_clock::now();
    while (!stop.load(std::memory_order_relaxed))
    {
        const bool busy = serviceAll();
        if (framePeriodMs > 0)
        {
            frame += period;
            std::this_thread::sleep_until(frame);
        }
        else if (!busy)
            std::this_thread::yield();
    }
}

// The bursts of one benchmark, one an iteration: every client sends `perClient` numbered 32-byte
// messages through `send(client, message)`, then `pollEchoes()` (the echoes taken in one pass over
// the clients) runs until every echo is back or none has come for BurstSilence. `atServer`
// counts the messages the server side took, which tells the losses on the way in.
template <class Send, class PollEchoes>
void runBursts(benchmark::State& state, int clientCount, int perClient, const std::atomic<std::int64_t>& atServer,
               Send send, PollEchoes pollEchoes)
{
    std::vector<char> message(32, 'b');
    std::int64_t sent = 0, lost = 0, lostIn = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const std::int64_t serverBefore = atServer.load();
        sf::Clock clock;
        for (int k = 0; k < perClient; ++k)
            for (int i = 0; i < clientCount; ++i)
            {
                std::memcpy(message.data(), &k, sizeof k);
                send(i, message);
            }
        const std::int64_t expected = std::int64_t(clientCount) * perClient;
        std::int64_t echoes = 0;
        sf::Time last = clock.getElapsedTime();
        while (echoes < expected && clock.getElapsedTime() - last < BurstSilence)
        {
            const std::int64_t taken = pollEchoes();
            echoes += taken;
            if (taken == 0)
                std::this_thread::yield();
            else
                last = clock.getElapsedTime();
        }
        seconds += last.asSeconds();
        sent += expected;
        lost += expected - echoes;
        lostIn += expected - (atServer.load() - serverBefore);
    }
    reportBurst(state, sent, lost, lostIn, seconds);
}

// Every client sends `perClient` numbered 32-byte messages at once (one datagram each), as
// clients do when a round starts. The server side runs on a thread of its own, as a server
// process would (every frame of the third argument's milliseconds, or without pause for 0), and
// echoes every message to its sender; the benchmark thread sends and polls the clients. One
// iteration is one burst.
void UDPBurstEcho(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    const int perClient = static_cast<int>(state.range(1));
    Session session(clientCount);
    std::atomic<std::int64_t> atServer{0};
    std::atomic<bool> stop{false};
    std::thread serverGame([&] {
        runServerLoop(stop, static_cast<int>(state.range(2)), [&] {
            bool any = false;
            Event event;
            while (session.server->poll(event))
            {
                any = true;
                if (event.type != Message)
                    continue;
                atServer.fetch_add(1, std::memory_order_relaxed);
                session.server->send(event.clientID, std::move(event.message), 0);
            }
            return any;
        });
    });
    runBursts(
        state, clientCount, perClient, atServer,
        [&](int client, const std::vector<char>& message) { session.clients[client]->send(message, 0); },
        [&] {
            std::int64_t echoes = 0;
            Event event;
            for (auto& client : session.clients)
                while (client->poll(event))
                    echoes += event.type == Message;
            return echoes;
        });
    stop = true;
    serverGame.join();
}

// ENet: a server host and one host per client on 127.0.0.1, all serviced here.
struct EnetSession
{
    ENetHost* server = nullptr;
    std::vector<ENetHost*> clientHosts;
    std::vector<ENetPeer*> toServer;   // client i's peer for the server
    std::vector<ENetPeer*> fromClient; // the server's peer for client i (in connect order)

    explicit EnetSession(int count)
    {
        static const bool initialised = enet_initialize() == 0;
        if (!initialised)
            return;
        ENetAddress address{};
        enet_address_set_host(&address, "127.0.0.1");
        address.port = 0;
        server = enet_host_create(&address, static_cast<size_t>(count) + 1, 1, 0, 0);
        if (!server)
            return;
        ENetAddress bound = server->address;
        enet_address_set_host(&bound, "127.0.0.1");
        for (int i = 0; i < count; ++i)
        {
            ENetHost* host = enet_host_create(nullptr, 1, 1, 0, 0);
            ENetPeer* peer = host ? enet_host_connect(host, &bound, 1, static_cast<enet_uint32>(i)) : nullptr;
            if (!peer)
                return;
            clientHosts.push_back(host);
            toServer.push_back(peer);
            bool clientUp = false, serverUp = false;
            sf::Clock limit;
            while (!(clientUp && serverUp) && limit.getElapsedTime() < sf::seconds(5))
            {
                ENetEvent event;
                while (enet_host_service(host, &event, 0) > 0)
                    clientUp |= event.type == ENET_EVENT_TYPE_CONNECT;
                while (enet_host_service(server, &event, 0) > 0)
                    if (event.type == ENET_EVENT_TYPE_CONNECT)
                    {
                        serverUp = true;
                        event.peer->data = reinterpret_cast<void*>(static_cast<std::intptr_t>(i));
                        fromClient.push_back(event.peer);
                    }
            }
        }
    }

    bool ok() const { return server && static_cast<int>(fromClient.size()) == static_cast<int>(clientHosts.size()); }

    ~EnetSession()
    {
        for (ENetHost* host : clientHosts)
            enet_host_destroy(host);
        if (server)
            enet_host_destroy(server);
    }
};

void sendUnsequenced(ENetPeer* peer, const std::vector<char>& message)
{
    ENetPacket* packet = enet_packet_create(message.data(), message.size(), ENET_PACKET_FLAG_UNSEQUENCED);
    enet_peer_send(peer, 0, packet);
    enet_host_flush(peer->host);
}

void EnetMessageThroughput(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    const int window = 64;
    EnetSession session(clientCount);
    if (!session.ok())
    {
        state.SkipWithError("ENet session failed");
        return;
    }
    const std::vector<char> message(32, 'm');
    std::int64_t received = 0;
    std::int64_t lost = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
    {
        for (int i = 0; i < window; ++i)
            sendUnsequenced(session.toServer[i % clientCount], message);
        int got = 0;
        sf::Clock limit;
        while (got < window && limit.getElapsedTime() < sf::milliseconds(200))
        {
            ENetEvent event;
            if (enet_host_service(session.server, &event, 0) > 0)
            {
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                {
                    ++got;
                    enet_packet_destroy(event.packet);
                }
            }
            else
                std::this_thread::yield();
        }
        received += got;
        lost += window - got;
        // Acknowledgements and pings of the clients' hosts.
        for (ENetHost* host : session.clientHosts)
        {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0)
                if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    enet_packet_destroy(event.packet);
        }
    }
    reportThroughput(state, received, lost, processCpuSeconds() - cpuStart);
}

void EnetEchoRoundTrip(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    EnetSession session(clientCount);
    if (!session.ok())
    {
        state.SkipWithError("ENet session failed");
        return;
    }
    const std::vector<char> message(32, 'e');
    std::vector<sf::Time> sentAt(clientCount);
    std::vector<double> roundTrips;
    sf::Clock clock;
    std::int64_t lost = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state)
    {
        for (int i = 0; i < clientCount; ++i)
        {
            sentAt[i] = clock.getElapsedTime();
            sendUnsequenced(session.toServer[i], message);
        }
        int pending = clientCount;
        std::vector<bool> done(clientCount, false);
        sf::Time deadline = clock.getElapsedTime() + sf::seconds(1);
        while (pending > 0 && clock.getElapsedTime() < deadline)
        {
            bool idle = true;
            ENetEvent event;
            while (enet_host_service(session.server, &event, 0) > 0)
            {
                idle = false;
                if (event.type != ENET_EVENT_TYPE_RECEIVE)
                    continue;
                ENetPacket* echo = enet_packet_create(event.packet->data, event.packet->dataLength,
                                                      ENET_PACKET_FLAG_UNSEQUENCED);
                enet_peer_send(event.peer, 0, echo);
                enet_host_flush(session.server);
                enet_packet_destroy(event.packet);
            }
            for (int i = 0; i < clientCount; ++i)
            {
                while (enet_host_service(session.clientHosts[i], &event, 0) > 0)
                {
                    idle = false;
                    if (event.type != ENET_EVENT_TYPE_RECEIVE)
                        continue;
                    enet_packet_destroy(event.packet);
                    if (done[i])
                        continue;
                    roundTrips.push_back((clock.getElapsedTime() - sentAt[i]).asMicroseconds());
                    done[i] = true;
                    --pending;
                }
            }
            if (idle)
                std::this_thread::yield();
        }
        lost += pending;
    }
    reportRoundTrips(state, roundTrips, lost, processCpuSeconds() - cpuStart);
}
// The burst of UDPBurstEcho through ENet's default hosts (created with no buffer or bandwidth
// settings of ours): the server host serviced on a thread of its own, the clients' hosts here.
void EnetBurstEcho(benchmark::State& state)
{
    const int clientCount = static_cast<int>(state.range(0));
    const int perClient = static_cast<int>(state.range(1));
    EnetSession session(clientCount);
    if (!session.ok())
    {
        state.SkipWithError("ENet session failed");
        return;
    }
    std::atomic<std::int64_t> atServer{0};
    std::atomic<bool> stop{false};
    std::thread serverGame([&] {
        runServerLoop(stop, static_cast<int>(state.range(2)), [&] {
            bool any = false;
            ENetEvent event;
            while (enet_host_service(session.server, &event, 0) > 0)
            {
                any = true;
                if (event.type != ENET_EVENT_TYPE_RECEIVE)
                    continue;
                atServer.fetch_add(1, std::memory_order_relaxed);
                ENetPacket* echo =
                    enet_packet_create(event.packet->data, event.packet->dataLength, ENET_PACKET_FLAG_UNSEQUENCED);
                enet_peer_send(event.peer, 0, echo);
                enet_host_flush(session.server);
                enet_packet_destroy(event.packet);
            }
            return any;
        });
    });
    runBursts(
        state, clientCount, perClient, atServer,
        [&](int client, const std::vector<char>& message) { sendUnsequenced(session.toServer[client], message); },
        [&] {
            std::int64_t echoes = 0;
            for (ENetHost* host : session.clientHosts)
            {
                ENetEvent event;
                while (enet_host_service(host, &event, 0) > 0)
                    if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        enet_packet_destroy(event.packet);
                        ++echoes;
                    }
            }
            return echoes;
        });
    stop = true;
    serverGame.join();
}
} // namespace

BENCHMARK(EnetMessageThroughput)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EnetEchoRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UDPMessageThroughput)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UDPEchoRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
// 125 clients x 10 and x 50 messages; the server side without pause, and at 100 frames a second.
BENCHMARK(EnetBurstEcho)->Args({125, 10, 0})->Args({125, 10, 10})->Args({125, 50, 0})->Args({125, 50, 10})->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UDPBurstEcho)->Args({125, 10, 0})->Args({125, 10, 10})->Args({125, 50, 0})->Args({125, 50, 10})->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(UDPIdleCpu)->Arg(1)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
