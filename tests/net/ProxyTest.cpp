/*
 * Checks how NetworkProxyManager pairs a client template from the client table with a server from
 * the server table and relays traffic between them. Each server client gets its own upstream
 * connection, split off the template, and messages, disconnects and destruction pass between the
 * two sides when the proxy table updates. Most tests run on fake transports whose probes record
 * sends, splits, disconnect requests and destruction for the assertions to inspect. Two tests use
 * real UDP and TCP transports on the loopback address and tick in a loop until traffic arrives.
 * Further cases cover id reuse, closing when one side disappears, handles that pass to other
 * objects, and messages too long for a UDP side.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/NetworkClientManager.hpp"
#include "net/NetworkProxyManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "net/support/FakeTransports.hpp"
#include "net/support/NetTestSupport.hpp"
#include "net/tcp/TCPClient.hpp"
#include "net/tcp/TCPServer.hpp"
#include "net/udp/UDPClient.hpp"
#include "net/udp/UDPServer.hpp"
#include "support/LogCapture.hpp"

using kvn::NetworkClientManager;
using kvn::NetworkProxyManager;
using kvn::NetworkServerManager;
using kvn::test::ClientProbe;
using kvn::test::FakeClient;
using kvn::test::FakeServer;
using kvn::test::makeEvent;
using kvn::test::Sent;
using kvn::test::ServerProbe;
using namespace kvn::net;

namespace
{
// The proxy table is declared last, so it is built after the client and server tables it holds
// references to and destroyed before them.
struct Tables
{
    NetworkClientManager clients;
    NetworkServerManager servers;
    NetworkProxyManager proxies{clients, servers};

    // The new handle is left in lastClient so the next open call can name this template.
    std::shared_ptr<ClientProbe> addTemplate()
    {
        auto probe = std::make_shared<ClientProbe>();
        lastClient = clients.add(std::make_unique<FakeClient>(probe));
        return probe;
    }
    std::shared_ptr<ServerProbe> addServer()
    {
        auto probe = std::make_shared<ServerProbe>();
        lastServer = servers.add(std::make_unique<FakeServer>(probe));
        return probe;
    }
    // The game's order of updates.
    void tick()
    {
        clients.update();
        servers.update();
        proxies.update();
    }

    // Both stay -1 until the first add; tests pass them straight to open.
    int lastClient = -1;
    int lastServer = -1;
};
} // namespace

// Two server clients should produce two splits of the template, one per client, each carrying only
// its own client's traffic.
TEST(Proxy, RelaysEachServerClientToItsOwnUpstreamConnection)
{
    Tables t;
    auto upstreamTemplate = t.addTemplate();
    auto server = t.addServer();
    const int proxy = t.proxies.open(t.lastClient, t.lastServer);
    EXPECT_EQ(proxy, 0);
    EXPECT_TRUE(t.proxies.isOpen(proxy));

    const int a = server->connect();
    const int b = server->connect();
    server->message(a, "from a");
    server->message(b, "from b");
    t.tick();
    // a connects first, so its upstream is splits[0] and b's is splits[1].
    ASSERT_EQ(upstreamTemplate->splits.size(), 2u);
    auto upA = upstreamTemplate->splits[0];
    auto upB = upstreamTemplate->splits[1];
    EXPECT_EQ(upA->sent, (std::vector<Sent>{{-1, "from a", 3}}));
    EXPECT_EQ(upB->sent, (std::vector<Sent>{{-1, "from b", 3}}));
    // The proxy takes every event of its server.
    EXPECT_TRUE(server->events.empty());

    // A Connect then a Message on b's split should come out on the server as a send to b alone,
    // not to a.
    upB->events.push_back(makeEvent(Connect));
    upB->events.push_back(makeEvent(Message, -1, 0, "to b"));
    t.tick();
    EXPECT_EQ(server->sent, (std::vector<Sent>{{b, "to b", 3}}));

    // A server-side time-out ends the upstream link with the same reason; the upstream's own
    // disconnect event then ends the server client and drops the link.
    server->drop(a, TimedOut);
    // One tick runs the whole chain: the proxy disconnects upA with TimedOut, upA's disconnect
    // asks the server to end a, upA is destroyed and one link remains.
    t.tick();
    EXPECT_EQ(upA->disconnects, std::vector<int>{TimedOut});
    EXPECT_EQ(server->disconnectRequests, std::vector<int>{a});
    EXPECT_TRUE(upA->destroyed);
    EXPECT_EQ(t.proxies.getLinkCount(proxy), 1u);

    // An upstream that ends by itself ends its server client.
    upB->state = Disconnected;
    // Setting the state as well as queueing the event models an upstream that is already down when
    // the proxy reads it.
    upB->events.push_back(makeEvent(Disconnect, -1, PeerDisconnected));
    t.tick();
    EXPECT_EQ(server->disconnectRequests, (std::vector<int>{a, b}));
    EXPECT_TRUE(upB->destroyed);
    EXPECT_EQ(t.proxies.getLinkCount(proxy), 0u);
    // Losing every link leaves the proxy itself open.
    EXPECT_TRUE(t.proxies.isOpen(proxy));
}

// With canSplit false no upstream is made for a, so its message is lost: nothing goes through the
// template itself and a is not ended on the server.
TEST(Proxy, TemplateThatCannotSplitRelaysNothing)
{
    Tables t;
    auto upstreamTemplate = t.addTemplate();
    upstreamTemplate->canSplit = false;
    auto server = t.addServer();
    t.proxies.open(t.lastClient, t.lastServer);
    const int a = server->connect();
    server->message(a, "lost");
    t.tick();
    EXPECT_EQ(t.proxies.getLinkCount(0), 0u);
    EXPECT_TRUE(upstreamTemplate->sent.empty());
    EXPECT_TRUE(server->disconnectRequests.empty());
    EXPECT_TRUE(t.proxies.isOpen(0));
}

// Ids come out as 0, 1 and 2. Closing 1 destroys both of its objects at once but keeps the record,
// so the count stays 3.
TEST(Proxy, ClosingReusesIdsAndDropsClosedRecordsAtTheEnd)
{
    Tables t;
    std::vector<std::shared_ptr<ClientProbe>> templates;
    std::vector<std::shared_ptr<ServerProbe>> servers;
    for (int i = 0; i < 3; ++i)
    {
        templates.push_back(t.addTemplate());
        servers.push_back(t.addServer());
        EXPECT_EQ(t.proxies.open(t.lastClient, t.lastServer), i);
    }

    t.proxies.close(1);
    EXPECT_FALSE(t.proxies.isOpen(1));
    EXPECT_TRUE(templates[1]->destroyed);
    EXPECT_TRUE(servers[1]->destroyed);
    EXPECT_EQ(t.proxies.getProxyCount(), 3u);

    templates.push_back(t.addTemplate());
    servers.push_back(t.addServer());
    // The closed record 1 is reused instead of appending a fourth.
    EXPECT_EQ(t.proxies.open(t.lastClient, t.lastServer), 1);

    t.proxies.close(1);
    t.proxies.close(2);
    // With 1 and 2 closed, the closed records at the end are trimmed, leaving only record 0.
    EXPECT_EQ(t.proxies.getProxyCount(), 1u);
    // A negative id, an id that is already closed and trimmed, and one never opened are all
    // ignored and report closed.
    for (int bad : {-1, 1, 5})
    {
        t.proxies.close(bad);
        EXPECT_FALSE(t.proxies.isOpen(bad));
    }
    t.proxies.close(0);
    EXPECT_EQ(t.proxies.getProxyCount(), 0u);
    // Every server, including the one opened into the reused record 1, has been destroyed by a
    // close.
    for (auto& probe : servers)
        EXPECT_TRUE(probe->destroyed);
}

TEST(Proxy, LosingOneSideClosesTheProxyAndDestroysTheOther)
{
    Tables t;
    auto upstreamTemplate = t.addTemplate();
    auto server = t.addServer();
    t.proxies.open(t.lastClient, t.lastServer);
    server->connect();
    t.tick();

    // For instance network.client.disconnect on the template.
    t.clients.remove(t.lastClient);
    // The next proxy update notices the missing template, closes the proxy and destroys the
    // server, which also leaves the server table.
    t.tick();
    EXPECT_FALSE(t.proxies.isOpen(0));
    EXPECT_TRUE(server->destroyed);
    EXPECT_FALSE(t.servers.contains(0));
    // Its link stays until the record is reused or the table cleared.
    EXPECT_EQ(t.proxies.getLinkCount(0), 1u);
    // Only clear destroys the split left behind by the closed proxy.
    t.proxies.clear();
    EXPECT_TRUE(upstreamTemplate->splits[0]->destroyed);

    // A proxy over a handle that names nothing closes and takes the other object with it.
    auto lone = t.addServer();
    // Handle 5 was never issued by the client table. The new proxy reuses record 0.
    t.proxies.open(5, t.lastServer);
    t.tick();
    EXPECT_FALSE(t.proxies.isOpen(0));
    EXPECT_TRUE(lone->destroyed);
}

// The proxy must notice that its server is gone even though the table again holds an object under
// that handle, and must leave that newcomer untouched.
TEST(Proxy, NeverActsOnAHandleReusedByAnotherObject)
{
    Tables t;
    auto upstreamTemplate = t.addTemplate();
    auto server = t.addServer();
    const int serverHandle = t.lastServer;
    t.proxies.open(t.lastClient, serverHandle);

    // The script closes the proxied server and hosts a new one, which gets the same handle.
    t.servers.take(serverHandle).reset();
    auto stranger = t.addServer();
    ASSERT_EQ(t.lastServer, serverHandle);
    stranger->connect();
    t.tick();

    // The proxy closed and destroyed its own template, but the stranger is neither destroyed nor
    // drained of its events.
    EXPECT_FALSE(t.proxies.isOpen(0));
    EXPECT_FALSE(stranger->destroyed);
    EXPECT_FALSE(stranger->events.empty());
    EXPECT_TRUE(upstreamTemplate->splits.empty());
    EXPECT_TRUE(upstreamTemplate->destroyed);

    // The same when the slot changes hands before any update: close and clear leave the new
    // occupants alone.
    auto secondTemplate = t.addTemplate();
    auto secondServer = t.addServer();
    const int clientHandle = t.lastClient;
    t.proxies.open(clientHandle, t.lastServer);
    // The handle is freed and reused before any proxy update runs, so clear is the first call that
    // can tell the occupant changed.
    t.clients.remove(clientHandle);
    auto newcomer = t.addTemplate();
    ASSERT_EQ(t.lastClient, clientHandle);
    t.proxies.clear();
    EXPECT_FALSE(newcomer->destroyed);
    EXPECT_TRUE(secondServer->destroyed);
    // The newcomer stays in the table and alive, while the proxy's own server is destroyed.
    EXPECT_TRUE(t.clients.contains(clientHandle));
}

// clear is never called here, so the proxy manager's destructor alone has to destroy the template,
// its split and the server.
TEST(Proxy, DestroyingTheTableTakesOpenProxiesObjectsWithIt)
{
    NetworkClientManager clients;
    NetworkServerManager servers;
    auto upstreamTemplate = std::make_shared<ClientProbe>();
    auto server = std::make_shared<ServerProbe>();
    {
        NetworkProxyManager proxies(clients, servers);
        proxies.open(clients.add(std::make_unique<FakeClient>(upstreamTemplate)),
                     servers.add(std::make_unique<FakeServer>(server)));
        server->connect();
        // Only the proxy table updates, without the transport tables, and that is enough to split
        // one upstream for the connected client.
        proxies.update();
    }
    EXPECT_TRUE(upstreamTemplate->destroyed);
    EXPECT_TRUE(upstreamTemplate->splits[0]->destroyed);
    EXPECT_TRUE(server->destroyed);
}

// The outside client reaches the proxy's UDP server, the template is split into an upstream
// connection, and the upstream UDP server should see that connection under the identity template0.
TEST(Proxy, RelaysAUdpClientToAnUpstreamUdpServer)
{
    const sf::IpAddress local = sf::IpAddress::LocalHost;
    UDPServer upstream(0, local);
    Tables t;
    const int templateHandle = t.clients.add(std::make_unique<UDPClient>(local, upstream.getPort(), "template"));
    const int serverHandle = t.servers.add(std::make_unique<UDPServer>(0, local));
    const std::uint16_t proxyPort = t.servers.get(serverHandle)->getPort();
    t.proxies.open(templateHandle, serverHandle);

    UDPClient outside(local, proxyPort, "outside");
    std::vector<std::string> upstreamIdentities;
    int relayedID = -1;
    std::string upstreamGot;
    // The loop ticks until the upstream has a message. The outside client sends once only, after
    // it is connected and the relay link is known, and only while nothing has arrived yet.
    ASSERT_TRUE(kvn::test::waitUntil([&] {
        t.tick();
        Event event;
        while (upstream.poll(event))
        {
            if (event.type == Connect)
                upstreamIdentities.push_back(upstream.getClientIdentity(event.clientID));
            if (event.type == Connect && upstream.getClientIdentity(event.clientID) == "template0")
                relayedID = event.clientID;
            if (event.type == Message)
                upstreamGot = kvn::test::text(event.message);
        }
        if (outside.getState() == Connected && relayedID >= 0 && upstreamGot.empty())
            outside.send(kvn::test::bytes("hello upstream"), 0);
        return !upstreamGot.empty();
    }));
    EXPECT_EQ(upstreamGot, "hello upstream");

    // relayedID is the upstream server's id for the proxy's link, so a reply sent to it should be
    // relayed back to outside.
    upstream.send(relayedID, kvn::test::bytes("hello outside"), 0);
    std::string outsideGot;
    ASSERT_TRUE(kvn::test::waitUntil([&] {
        t.tick();
        Event event;
        while (outside.poll(event))
            if (event.type == Message)
                outsideGot = kvn::test::text(event.message);
        return !outsideGot.empty();
    }));
    EXPECT_EQ(outsideGot, "hello outside");

    // The outside client leaves: its upstream link ends with the same reason (2, so the UDP
    // client sends no notice upstream; the upstream server would time it out).
    outside.disconnect(LocalRequest);
    // UDP gives no immediate notice, so the test ticks until the link is dropped.
    ASSERT_TRUE(kvn::test::waitUntil([&] {
        t.tick();
        return t.proxies.getLinkCount(0) == 0;
    }));
    EXPECT_EQ(t.proxies.getLinkCount(0), 0u);
}

// A peer's message that the other side's transport cannot carry (a UDP connection takes at most
// 65500 bytes) costs that message only: the link, the proxy and the game go on.
TEST(Proxy, MessagesTooLongForAUdpSideAreDroppedAndTheLinkLives)
{
    const sf::IpAddress local = sf::IpAddress::LocalHost;
    // Only lines logged under the NetworkProxyManager name are captured, so the drop warnings can
    // be counted.
    kvntest::LogCapture log({"NetworkProxyManager"});

    // An outside TCP client relayed to a UDP upstream.
    {
        UDPServer upstream(0, local);
        Tables t;
        const int templateHandle = t.clients.add(std::make_unique<UDPClient>(local, upstream.getPort(), "template"));
        const int serverHandle = t.servers.add(std::make_unique<TCPServer>(0, local));
        TCPClient outside(local, t.servers.get(serverHandle)->getPort());
        t.proxies.open(templateHandle, serverHandle);
        bool relayedConnected = false;
        ASSERT_TRUE(kvn::test::waitUntil([&] {
            t.tick();
            outside.update();
            Event event;
            while (upstream.poll(event))
                relayedConnected = relayedConnected || event.type == Connect;
            return relayedConnected && outside.getState() == Connected;
        }));
        // 70000 bytes fits in a TCP frame but exceeds the 65500-byte UDP limit, so only the
        // message after it should reach the upstream.
        outside.send(std::vector<char>(70000, 'x'), 3);
        outside.send(kvn::test::bytes("after"), 3);
        std::vector<std::string> upstreamGot;
        ASSERT_TRUE(kvn::test::waitUntil([&] {
            t.tick();
            outside.update();
            Event event;
            while (upstream.poll(event))
                if (event.type == Message)
                    upstreamGot.push_back(kvn::test::text(event.message));
            return !upstreamGot.empty();
        }));
        EXPECT_EQ(upstreamGot, std::vector<std::string>{"after"});
        EXPECT_TRUE(t.proxies.isOpen(0));
        EXPECT_EQ(t.proxies.getLinkCount(0), 1u);
    }
    // The warning says "from server client" for traffic going from the outside client towards the
    // upstream.
    EXPECT_EQ(log.count("[warning] Dropped a message of 70000 bytes from server client 0"), 1u) << log.str();

    // An upstream connection that carries long messages (the lobby transports do; the fake
    // stands in for one) relayed to an outside client of a UDP server.
    {
        Tables t;
        auto upstreamTemplate = t.addTemplate();
        const int serverHandle = t.servers.add(std::make_unique<UDPServer>(0, local));
        UDPClient outside(local, t.servers.get(serverHandle)->getPort(), "outside");
        t.proxies.open(t.lastClient, serverHandle);
        ASSERT_TRUE(kvn::test::waitUntil([&] {
            t.tick();
            return upstreamTemplate->splits.size() == 1 && outside.getState() == Connected;
        }));
        auto upstream = upstreamTemplate->splits[0];
        upstream->events.push_back(makeEvent(Message, -1, 0, std::string(70000, 'y')));
        // 65501 is one byte over the 65500 limit. Its warning is checked together with the reason
        // the UDP side gives for refusing it.
        upstream->events.push_back(makeEvent(Message, -1, 0, std::string(65501, 'y')));
        upstream->events.push_back(makeEvent(Message, -1, 0, "after"));
        std::vector<std::string> outsideGot;
        ASSERT_TRUE(kvn::test::waitUntil([&] {
            t.tick();
            Event event;
            while (outside.poll(event))
                if (event.type == Message)
                    outsideGot.push_back(kvn::test::text(event.message));
            return !outsideGot.empty();
        }));
        EXPECT_EQ(outsideGot, std::vector<std::string>{"after"});
        EXPECT_TRUE(t.proxies.isOpen(0));
        EXPECT_EQ(t.proxies.getLinkCount(0), 1u);
        // A dropped message must not disconnect the upstream link.
        EXPECT_TRUE(upstream->disconnects.empty());
    }
    EXPECT_EQ(log.count("[warning] Dropped a message of 70000 bytes for server client 0"), 1u) << log.str();
    EXPECT_EQ(log.count("[warning] Dropped a message of 65501 bytes for server client 0: UDP message of 65501 "
                        "bytes exceeds the limit of 65500 bytes."),
              1u)
        << log.str();
}
