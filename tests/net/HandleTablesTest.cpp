/*
 * Tests the handle tables behind NetworkClientManager and NetworkServerManager, using fake
 * transports whose shared probes record updates, destruction and state. A handle is a slot index.
 * Add reuses a freed slot before growing the table, remove destroys the object and drops empty
 * trailing slots, and each slot carries a generation so a stale handle can be told from a reused
 * one. Client updates destroy finished clients, take hands a server back out of the table, and
 * moveIntoMulti and removeFromMulti shift servers between the table and MultiServer entries.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/MultiServer.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "net/support/FakeTransports.hpp"

using kvn::NetworkClientManager;
using kvn::NetworkServerManager;
using kvn::net::MultiServer;
using kvn::test::ClientProbe;
using kvn::test::FakeClient;
using kvn::test::FakeServer;
using kvn::test::ServerProbe;

namespace
{
// Adds a fake client and checks the handle it gets; the probe stays with the test so it can watch
// the client after the table owns it.
std::shared_ptr<ClientProbe> addClient(NetworkClientManager& table, int expectedHandle)
{
    auto probe = std::make_shared<ClientProbe>();
    EXPECT_EQ(table.add(std::make_unique<FakeClient>(probe)), expectedHandle);
    return probe;
}
} // namespace

TEST(HandleTables, FreedSlotsAreReusedAndTrailingOnesDropped)
{
    NetworkClientManager clients;
    auto c0 = addClient(clients, 0);
    auto c1 = addClient(clients, 1);
    auto c2 = addClient(clients, 2);

    // Removing the middle slot destroys the client but keeps all three slots, since slot 2 is
    // still in use.
    clients.remove(1);
    EXPECT_TRUE(c1->destroyed);
    EXPECT_FALSE(clients.contains(1));
    EXPECT_EQ(clients.getSlotCount(), 3u);
    addClient(clients, 1);

    clients.remove(1);
    // Freeing 1 and then 2 leaves two empty slots at the end; both are dropped, leaving one slot,
    // so the next add gets handle 1 again.
    clients.remove(2);
    EXPECT_EQ(clients.getSlotCount(), 1u);
    addClient(clients, 1);

    // A negative handle and handles past the last slot are ignored by remove and report generation
    // 0.
    for (int bad : {-1, 2, 100})
    {
        clients.remove(bad);
        EXPECT_FALSE(clients.contains(bad)) << bad;
        EXPECT_EQ(clients.getGeneration(bad), 0u) << bad;
    }
    EXPECT_EQ(clients.getSlotCount(), 2u);
    EXPECT_FALSE(c0->destroyed);
}

TEST(HandleTables, GenerationsTellAReusedSlotFromTheObjectOnceThere)
{
    NetworkClientManager clients;
    addClient(clients, 0);
    const std::uint64_t first = clients.getGeneration(0);
    // Generation 0 is never given to a live slot, so it can stand for "no object".
    EXPECT_NE(first, 0u);
    EXPECT_TRUE(clients.contains(0, first));

    clients.remove(0);
    EXPECT_FALSE(clients.contains(0, first));
    addClient(clients, 0);
    EXPECT_FALSE(clients.contains(0, first));
    EXPECT_TRUE(clients.contains(0, clients.getGeneration(0)));

    // A clear empties the table but never hands an old generation out again.
    const std::uint64_t second = clients.getGeneration(0);
    // After clear, the slot at handle 0 is new: neither its generation from before the clear nor 0
    // matches it.
    clients.clear();
    EXPECT_EQ(clients.getSlotCount(), 0u);
    addClient(clients, 0);
    EXPECT_FALSE(clients.contains(0, second));
    EXPECT_FALSE(clients.contains(0, 0));
}

TEST(HandleTables, ClientUpdateDestroysFinishedClientsWithoutShrinking)
{
    NetworkClientManager clients;
    auto c0 = addClient(clients, 0);
    auto c1 = addClient(clients, 1);
    auto c2 = addClient(clients, 2);

    // c2 has ended but still has its disconnect event queued: it stays until that is polled.
    c2->state = kvn::net::Disconnected;
    // A disconnected client with an event still queued is kept so its disconnect can be polled; c1
    // has nothing queued and is destroyed on this update.
    c2->events.push_back(kvn::test::makeEvent(kvn::net::Disconnect, -1, kvn::net::PeerDisconnected));
    c1->state = kvn::net::Disconnected;
    clients.update();
    // The update called c0 and c1 once each; c1 was destroyed during that same update.
    EXPECT_EQ(c0->updates, 1);
    EXPECT_EQ(c1->updates, 1);
    EXPECT_TRUE(c1->destroyed);
    EXPECT_FALSE(c2->destroyed);
    EXPECT_FALSE(clients.contains(1));

    c2->events.clear();
    clients.update();
    EXPECT_TRUE(c2->destroyed);
    // Unlike remove, update keeps the freed slots 1 and 2, so the table still has three slots and
    // the next adds fill 1 and 2 before growing to 3.
    EXPECT_EQ(clients.getSlotCount(), 3u);
    addClient(clients, 1);
    addClient(clients, 2);
    addClient(clients, 3);

    clients.clear();
    EXPECT_TRUE(c0->destroyed);
    EXPECT_EQ(clients.getSlotCount(), 0u);
}

TEST(HandleTables, ServersAreTakenNotRemovedByUpdates)
{
    NetworkServerManager servers;
    auto s0 = std::make_shared<ServerProbe>();
    auto s1 = std::make_shared<ServerProbe>();
    EXPECT_EQ(servers.add(std::make_unique<FakeServer>(s0)), 0);
    EXPECT_EQ(servers.add(std::make_unique<FakeServer>(s1)), 1);

    servers.update();
    servers.update();
    EXPECT_EQ(s0->updates, 2);
    EXPECT_TRUE(servers.contains(0));

    // take of an unknown handle yields null. A real take returns ownership without destroying the
    // server and drops the emptied trailing slot, leaving one.
    EXPECT_EQ(servers.take(5), nullptr);
    std::unique_ptr<kvn::net::AbstractServer> taken = servers.take(1);
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(s1->destroyed);
    EXPECT_EQ(servers.getSlotCount(), 1u);
    taken.reset();
    EXPECT_TRUE(s1->destroyed);

    servers.clear();
    EXPECT_TRUE(s0->destroyed);
    EXPECT_FALSE(servers.contains(0));
}

TEST(HandleTables, MovingServersIntoMultiServers)
{
    struct Case
    {
        const char* name;
        bool targetIsMulti;
        bool sameHandle;
        bool serverExists;
        bool expectAdded;
        bool expectDestroyed;
    };
    const Case cases[] = {
        {"into a multi-server", true, false, true, true, false},
        {"into a plain server", false, false, true, false, true},
        {"into itself", true, true, true, false, true},
        {"no server", true, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        NetworkServerManager servers;
        auto target = std::make_shared<ServerProbe>();
        // Each case builds its own table; handle 7 is never issued there, so the no-server case
        // names nothing.
        const int targetHandle = c.targetIsMulti ? servers.add(std::make_unique<MultiServer>())
                                                 : servers.add(std::make_unique<FakeServer>(target));
        auto moved = std::make_shared<ServerProbe>();
        int serverHandle = c.serverExists ? servers.add(std::make_unique<FakeServer>(moved)) : 7;
        if (c.sameHandle)
            serverHandle = targetHandle;

        // Expected outcomes: a multi target takes the server under "sub" and it survives; a plain
        // target leaves the server removed and destroyed; moving the multi into itself removes it;
        // a missing server adds nothing to the target.
        servers.moveIntoMulti(targetHandle, "sub", serverHandle);
        if (c.sameHandle)
        {
            EXPECT_FALSE(servers.contains(targetHandle)) << c.name;
            continue;
        }
        EXPECT_FALSE(servers.contains(serverHandle)) << c.name;
        EXPECT_EQ(moved->destroyed, c.expectDestroyed) << c.name;
        EXPECT_TRUE(servers.contains(targetHandle)) << c.name;
        if (c.targetIsMulti)
        {
            // In this branch the target was added as a MultiServer, so the cast yields a non-null
            // pointer.
            auto* multi = dynamic_cast<MultiServer*>(servers.get(targetHandle));
            EXPECT_EQ(multi->getServer("sub") != nullptr, c.expectAdded) << c.name;
        }
    }

    // Removal by name only touches multi-servers.
    NetworkServerManager servers;
    auto plain = std::make_shared<ServerProbe>();
    const int multi = servers.add(std::make_unique<MultiServer>());
    const int other = servers.add(std::make_unique<FakeServer>(plain));
    auto sub = std::make_shared<ServerProbe>();
    servers.moveIntoMulti(multi, "sub", servers.add(std::make_unique<FakeServer>(sub)));
    // removeFromMulti on a plain server or an unknown handle leaves the sub-server alive; only the
    // call on the multi destroys it.
    servers.removeFromMulti(other, "sub");
    servers.removeFromMulti(9, "sub");
    EXPECT_FALSE(sub->destroyed);
    servers.removeFromMulti(multi, "sub");
    EXPECT_TRUE(sub->destroyed);
    EXPECT_FALSE(plain->destroyed);
}
