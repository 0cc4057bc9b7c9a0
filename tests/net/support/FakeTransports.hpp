/*
 * Test doubles for net::AbstractClient and net::AbstractServer that hand out events queued in a
 * probe and record each call made on them into that probe. A test keeps a shared_ptr to the probe,
 * queues events directly or through ServerProbe's connect, message and drop, gives the fake to the
 * code under test, and then inspects sent, disconnects, flushes, updates and destroyed. Because
 * the fake holds the probe by shared_ptr, the record survives the fake's destruction.
 */
#pragma once

// Scripted clients and servers for tests of the layers above the transports (multi-server,
// handle tables, proxies). Each fake reports through a shared probe that outlives it, so a test
// can see what was done to an object after the object is gone.

#include <deque>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net/AbstractClient.hpp"
#include "net/AbstractServer.hpp"

namespace kvn::test
{

// The message is copied as raw bytes; the defaults describe an event with no client, reason 0 and
// an empty body.
inline net::Event makeEvent(int type, int clientID = -1, int disconnectType = 0, const std::string& message = "")
{
    net::Event event;
    event.type = type;
    event.clientID = clientID;
    event.disconnectType = disconnectType;
    event.message.assign(message.begin(), message.end());
    return event;
}

// One recorded send; operator== lets tests compare whole vectors of them with EXPECT_EQ.
struct Sent
{
    int clientID;
    std::string message;
    int mode;
    bool operator==(const Sent&) const = default;
};

struct ClientProbe
{
    int state = net::Connected;
    std::deque<net::Event> events; // handed out by poll
    std::vector<Sent> sent;        // clientID -1
    std::vector<int> disconnects;  // reasons, in order
    int updates = 0;
    bool destroyed = false;
    // When false, split answers nullptr, for testing callers that must cope with a client that
    // cannot be split.
    bool canSplit = true;
    std::vector<std::shared_ptr<ClientProbe>> splits;
};

class FakeClient : public net::AbstractClient
{
public:
    explicit FakeClient(std::shared_ptr<ClientProbe> probe = std::make_shared<ClientProbe>()) : probe(std::move(probe)) {}
    ~FakeClient() override { probe->destroyed = true; }

    void update() override { ++probe->updates; }
    bool poll(net::Event& event) override
    {
        if (probe->events.empty())
            return false;
        event = std::move(probe->events.front());
        probe->events.pop_front();
        return true;
    }
    // Finished needs both the Disconnected state and an empty queue, so a queued Disconnect event
    // must be polled before the client counts as finished.
    bool isFinished() override { return probe->state == net::Disconnected && probe->events.empty(); }
    void send(std::vector<char> message, int mode) override
    {
        probe->sent.push_back({-1, std::string(message.begin(), message.end()), mode});
    }
    void disconnect(int reason) override
    {
        // Each call is recorded, repeats included, but only a call made while not yet Disconnected
        // queues a Disconnect event.
        probe->disconnects.push_back(reason);
        if (probe->state == net::Disconnected)
            return;
        probe->state = net::Disconnected;
        probe->events.push_back(makeEvent(net::Disconnect, -1, reason));
    }
    std::unique_ptr<net::AbstractClient> split() override
    {
        if (!probe->canSplit)
            return nullptr;
        // Each child gets its own fresh probe, kept in splits so the test can watch the child
        // after it has been handed off.
        auto child = std::make_shared<ClientProbe>();
        probe->splits.push_back(child);
        return std::make_unique<FakeClient>(child);
    }
    int getState() override { return probe->state; }
    sf::Time getLatency() override { return sf::milliseconds(5); }
    bool isMessageModeSupported(int mode) override { return mode == 0; }

    std::shared_ptr<ClientProbe> probe;
};

struct ServerProbe
{
    std::deque<net::Event> events; // handed out by poll
    std::vector<Sent> sent;
    std::vector<int> disconnectRequests;
    std::vector<int> flushes;
    std::set<int> clients; // connected, as the tests declare them
    int updates = 0;
    // Shared by connect and reserveClientID, so a reserved ID is never handed out again by a later
    // connect; IDs start at 0.
    int nextId = 0;
    bool destroyed = false;

    // Queues a connect event for a new client and returns its ID.
    int connect()
    {
        int id = nextId++;
        clients.insert(id);
        events.push_back(makeEvent(net::Connect, id));
        return id;
    }
    void message(int id, const std::string& text) { events.push_back(makeEvent(net::Message, id, 0, text)); }
    void drop(int id, int reason)
    {
        clients.erase(id);
        events.push_back(makeEvent(net::Disconnect, id, reason));
    }
};

class FakeServer : public net::AbstractServer
{
public:
    explicit FakeServer(std::shared_ptr<ServerProbe> probe = std::make_shared<ServerProbe>()) : probe(std::move(probe)) {}
    ~FakeServer() override { probe->destroyed = true; }

    void update() override { ++probe->updates; }
    void flush(int clientID) override { probe->flushes.push_back(clientID); }
    bool poll(net::Event& event) override
    {
        if (probe->events.empty())
            return false;
        event = std::move(probe->events.front());
        probe->events.pop_front();
        return true;
    }
    std::uint16_t getPort() override { return 4242; }
    void send(int clientID, std::vector<char> message, int mode) override
    {
        probe->sent.push_back({clientID, std::string(message.begin(), message.end()), mode});
    }
    std::vector<int> getClientIDs() override { return {probe->clients.begin(), probe->clients.end()}; }
    bool isClientConnected(int clientID) override { return probe->clients.count(clientID) != 0; }
    // Latency differs per client so a test can tell which one was asked: client 2 reports 3 ms.
    sf::Time getClientLatency(int clientID) override { return sf::milliseconds(clientID + 1); }
    void disconnectClient(int clientID) override
    {
        probe->disconnectRequests.push_back(clientID);
        // Each request is recorded, but only a connected client is dropped, with reason
        // LocalRequest; asking twice for the same client queues one Disconnect.
        if (probe->clients.count(clientID))
            probe->drop(clientID, net::LocalRequest);
    }
    std::string getClientName(int clientID) override { return "name" + std::to_string(clientID); }
    std::string getClientIdentity(int clientID) override { return "identity" + std::to_string(clientID); }
    int reserveClientID() override { return probe->nextId++; }
    // Client N supports only mode N, so client 0 supports mode 0 and client 1 only mode 1.
    bool isMessageModeSupported(int clientID, int mode) override { return mode == clientID; }
    std::string getDebugInfo(int clientID, int kind) override
    {
        // For client 3 and kind 7 this gives "3/7", letting a test see that both arguments were
        // passed through.
        return std::to_string(clientID) + "/" + std::to_string(kind);
    }

    std::shared_ptr<ServerProbe> probe;
};

} // namespace kvn::test
