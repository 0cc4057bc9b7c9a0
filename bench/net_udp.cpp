// UDP transport on loopback: message throughput, echo round-trip percentiles and the CPU an
// idle server with its clients costs; beside the engine, ENet (the peer) on the same workloads:
// unsequenced packets, one datagram per message (flushed per send), server and clients serviced
// by the benchmark thread. Run a Release build, interleaving engine and peer:
//   bench_net_udp --benchmark_counters_tabular=true --benchmark_repetitions=5
//     --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// (one command line).
#include <benchmark/benchmark.h>

#include <algorithm>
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
} // namespace

BENCHMARK(EnetMessageThroughput)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(EnetEchoRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UDPMessageThroughput)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UDPEchoRoundTrip)->Arg(1)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(UDPIdleCpu)->Arg(1)->Arg(64)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
