/*
 * Tests MultiServer, which joins several named sub-servers under one set of client IDs. drain
 * empties its event queue. TwoFakes registers fake servers a and b, in that order, with shared
 * probes that script connects, messages and drops and record what the multi-server routes to them.
 * The tests trace ID assignment, routing of sends, flushes and queries by ID, disconnects,
 * replacing and removing names, and a real UDP and TCP server sharing one ID space.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/MultiServer.hpp"
#include "net/support/FakeTransports.hpp"
#include "net/support/NetTestSupport.hpp"
#include "net/support/Pump.hpp"
#include "net/tcp/TCPClient.hpp"
#include "net/tcp/TCPServer.hpp"
#include "net/udp/UDPClient.hpp"
#include "net/udp/UDPServer.hpp"

using namespace kvn::net;
using kvn::test::FakeServer;
using kvn::test::pumpNext;
using kvn::test::Sent;
using kvn::test::ServerProbe;
using kvn::test::text;

namespace
{
std::vector<Event> drain(MultiServer& multi)
{
    std::vector<Event> events;
    Event event;
    while (multi.poll(event))
        events.push_back(std::move(event));
    return events;
}

std::vector<int> sorted(std::vector<int> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

struct TwoFakes
{
    std::shared_ptr<ServerProbe> a = std::make_shared<ServerProbe>();
    std::shared_ptr<ServerProbe> b = std::make_shared<ServerProbe>();
    MultiServer multi;

    TwoFakes()
    {
        multi.addServer("a", std::make_shared<FakeServer>(a));
        multi.addServer("b", std::make_shared<FakeServer>(b));
    }
};
} // namespace

TEST(MultiServer, GivesOwnIdsInTheOrderConnectsAreTakenAndRoutesEveryCall)
{
    TwoFakes f;
    // All connects are queued on the fakes before the first update, so the IDs depend on the order
    // the multi-server reads them, not the order they happened.
    f.b->connect();              // b0
    f.a->connect();              // a0
    f.a->connect();              // a1
    f.multi.update();
    f.b->message(0, "from b");
    // Local client 7 of a was never connected, so its message comes through with clientID -1.
    f.a->message(7, "unknown sender");
    f.multi.update();

    // Sub-servers are taken in list order: a's clients first.
    std::vector<Event> events = drain(f.multi);
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].type, Connect);
    EXPECT_EQ(events[0].clientID, 0);
    // Trace: a's local 0 and 1 become 0 and 1, and b's local 0 becomes 2, although b connected
    // first.
    EXPECT_EQ(events[1].clientID, 1);
    EXPECT_EQ(events[2].clientID, 2);
    EXPECT_EQ(events[3].type, Message);
    EXPECT_EQ(events[3].clientID, -1);
    EXPECT_EQ(text(events[3].message), "unknown sender");
    EXPECT_EQ(events[4].clientID, 2);
    EXPECT_EQ(text(events[4].message), "from b");
    // Two multi-server updates gave a two updates.
    EXPECT_EQ(f.a->updates, 2);
    EXPECT_EQ(sorted(f.multi.getClientIDs()), (std::vector<int>{0, 1, 2}));

    // ID 2 is routed to b as its local 0 with mode 3 unchanged, and ID 1 to a as its local 1;
    // unknown ID 9 sends nothing.
    f.multi.send(2, kvn::test::bytes("to b0"), 3);
    f.multi.send(1, kvn::test::bytes("to a1"), 0);
    f.multi.send(9, kvn::test::bytes("nobody"), 0);
    EXPECT_EQ(f.b->sent, (std::vector<Sent>{{0, "to b0", 3}}));
    EXPECT_EQ(f.a->sent, (std::vector<Sent>{{1, "to a1", 0}}));
    // Flush follows the same routing and ignores unknown IDs.
    f.multi.flush(1);
    f.multi.flush(9);
    EXPECT_EQ(f.a->flushes, std::vector<int>{1});

    // Queries answer from the sub-server under the local ID: ID 1 is a's local 1, hence name1; ID
    // 2 is b's local 0, hence identity0. Unknown IDs get zero time or empty strings.
    EXPECT_EQ(f.multi.getClientLatency(2), sf::milliseconds(1));
    EXPECT_EQ(f.multi.getClientLatency(9), sf::Time::Zero);
    EXPECT_EQ(f.multi.getClientName(1), "name1");
    EXPECT_EQ(f.multi.getClientIdentity(2), "identity0");
    EXPECT_EQ(f.multi.getClientIdentity(9), "");
    EXPECT_EQ(f.multi.getDebugInfo(1, 7), "1/7");
    EXPECT_EQ(f.multi.getDebugInfo(9, 7), "");
    // The fake supports only the mode equal to the sub ID; unknown IDs answer true.
    EXPECT_TRUE(f.multi.isMessageModeSupported(1, 1));
    EXPECT_FALSE(f.multi.isMessageModeSupported(1, 0));
    EXPECT_TRUE(f.multi.isMessageModeSupported(9, 4));
    // The multi-server itself reports port 0.
    EXPECT_EQ(f.multi.getPort(), 0);

    // A routed disconnect changes the tables only when the sub-server reports it.
    f.multi.disconnectClient(0);
    EXPECT_EQ(f.a->disconnectRequests, std::vector<int>{0});
    EXPECT_EQ(f.multi.getClientIDs().size(), 3u);
    f.multi.update();
    events = drain(f.multi);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, Disconnect);
    EXPECT_EQ(events[0].clientID, 0);
    EXPECT_EQ(events[0].disconnectType, LocalRequest);
    // The Disconnect event carries the multi-server's ID 0, and only after that update does 0
    // leave the table.
    EXPECT_EQ(sorted(f.multi.getClientIDs()), (std::vector<int>{1, 2}));
    EXPECT_FALSE(f.multi.isClientConnected(0));
    EXPECT_TRUE(f.multi.isClientConnected(1));

    // An ID reserved from outside is skipped; a disconnect of an unknown client is passed on as -1.
    EXPECT_EQ(f.multi.reserveClientID(), 3);
    f.b->connect();
    f.b->drop(5, TimedOut);
    f.multi.update();
    events = drain(f.multi);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].clientID, 4);
    EXPECT_EQ(events[1].clientID, -1);
    EXPECT_EQ(events[1].disconnectType, TimedOut);
}

TEST(MultiServer, ReplacingOrRemovingANameEndsItsClients)
{
    TwoFakes f;
    f.a->connect();
    f.a->connect();
    f.b->connect();
    f.multi.update();
    drain(f.multi);

    auto replacement = std::make_shared<ServerProbe>();
    // Adding under an existing name drops the old server and queues a LocalRequest Disconnect for
    // each of its clients at once, before any update.
    f.multi.addServer("a", std::make_shared<FakeServer>(replacement));
    std::vector<Event> events = drain(f.multi);
    ASSERT_EQ(events.size(), 2u);
    std::set<int> ended;
    for (const Event& event : events)
    {
        EXPECT_EQ(event.type, Disconnect);
        EXPECT_EQ(event.disconnectType, LocalRequest);
        ended.insert(event.clientID);
    }
    EXPECT_EQ(ended, (std::set<int>{0, 1}));
    // The old server went with the multi-server's last reference, without being asked to
    // disconnect anyone; the replacement sits at the end of the list.
    EXPECT_TRUE(f.a->destroyed);
    EXPECT_TRUE(f.a->disconnectRequests.empty());
    EXPECT_EQ(f.multi.getServerNames(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(f.multi.getClientIDs(), std::vector<int>{2});
    // ID 0 belonged to the old a; after the replacement it routes nowhere, so the new server
    // receives nothing.
    f.multi.send(0, kvn::test::bytes("gone"), 0);
    EXPECT_TRUE(replacement->sent.empty());

    // Names are matched case-sensitively, and removing an unknown name queues no events.
    EXPECT_EQ(f.multi.getServer("A"), nullptr);
    EXPECT_NE(f.multi.getServer("a"), nullptr);
    f.multi.removeServer("missing");
    EXPECT_TRUE(drain(f.multi).empty());

    // A sub-server someone else still holds survives its removal.
    std::shared_ptr<AbstractServer> held = f.multi.getServer("b");
    // Removal ends client 2, but the test's reference keeps the sub-server alive until it is
    // reset.
    f.multi.removeServer("b");
    events = drain(f.multi);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].clientID, 2);
    EXPECT_FALSE(f.b->destroyed);
    held.reset();
    EXPECT_TRUE(f.b->destroyed);
}

TEST(MultiServer, UdpAndTcpClientsShareOneSetOfIds)
{
    const sf::IpAddress local = sf::IpAddress::LocalHost;
    MultiServer multi;
    auto udp = std::make_shared<UDPServer>(0, local);
    auto tcp = std::make_shared<TCPServer>(0, local);
    multi.addServer("udp", udp);
    multi.addServer("tcp", tcp);

    UDPClient udpClient(local, udp->getPort(), "udp identity");
    auto first = pumpNext(multi, udpClient);
    ASSERT_TRUE(first && first->type == Connect);
    // The UDP client's connect gets 0 and the TCP client's gets 1, though they come through
    // different sub-servers.
    EXPECT_EQ(first->clientID, 0);
    TCPClient tcpClient(local, tcp->getPort());
    auto second = pumpNext(multi, tcpClient);
    ASSERT_TRUE(second && second->type == Connect);
    EXPECT_EQ(second->clientID, 1);
    // The identity given to UDPClient is readable through the shared ID.
    EXPECT_EQ(multi.getClientIdentity(0), "udp identity");

    multi.send(0, kvn::test::bytes("to udp"), 0);
    multi.send(1, kvn::test::bytes("to tcp"), 0);
    Event event;
    ASSERT_TRUE(kvn::test::waitUntil([&] { return udpClient.poll(event) && event.type == Message; }));
    EXPECT_EQ(text(event.message), "to udp");
    auto tcpMessage = pumpNext(tcpClient, multi);
    // The TCP client sees its own Connect before the message.
    ASSERT_TRUE(tcpMessage && tcpMessage->type == Connect);
    tcpMessage = pumpNext(tcpClient, multi);
    ASSERT_TRUE(tcpMessage.has_value());
    EXPECT_EQ(text(tcpMessage->message), "to tcp");

    tcpClient.send(kvn::test::bytes("from tcp"), 0);
    auto fromTcp = pumpNext(multi, tcpClient);
    ASSERT_TRUE(fromTcp.has_value());
    EXPECT_EQ(fromTcp->clientID, 1);
    EXPECT_EQ(text(fromTcp->message), "from tcp");

    // Replacing the TCP server ends its client: reason 1 here, the notice on the client's side.
    tcp.reset();
    multi.addServer("tcp", std::make_shared<TCPServer>(0, local));
    Event ended;
    // The Disconnect is already queued after addServer, with no update in between.
    ASSERT_TRUE(multi.poll(ended));
    EXPECT_EQ(ended.type, Disconnect);
    EXPECT_EQ(ended.clientID, 1);
    EXPECT_EQ(ended.disconnectType, LocalRequest);
    auto notice = pumpNext(tcpClient);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->type, Disconnect);
    EXPECT_EQ(notice->disconnectType, PeerDisconnected);
    EXPECT_EQ(multi.getClientIDs(), std::vector<int>{0});
}
