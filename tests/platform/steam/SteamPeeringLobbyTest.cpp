/*
 * Checks that members of a Steam lobby, each using a PeeringLobbyClient, link to the host's
 * LobbyServer and directly to each other with one connection per pair, that mode 4 messages reach
 * peers but not the host, and that a request from someone outside the lobby is refused. Member
 * wraps a simulated SteamUser with its optional server or client and keeps every event they give.
 * Its frame() runs one SDK frame, then updates and drains both. The fixture installs a world with
 * the extra users, starts the host's server and reads its lobby ID. frames() advances everyone
 * with the host first, and join() creates a client and then runs four rounds.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/LobbyConnectionFactory.hpp"
#include "platform/steam/LobbyServer.hpp"
#include "platform/steam/PeeringLobbyClient.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LobbyConnectionSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::net::Event;
using kvn::net::steam::LobbyServer;
using kvn::net::steam::PeeringLobbyClient;
using kvntest::bytesOf;
using kvntest::SteamUser;
using kvntest::textOf;

namespace
{

// SteamIDs for two users the fixture adds to the world beside the shared kvntest ones; Dave joins
// as the third peer, while Eve is in the world but never joins the lobby.
constexpr std::uint64_t Dave = 76561197960265732ull;
constexpr std::uint64_t Eve = 76561197960265733ull;

// A user with at most one peering client (or the lobby server), and every event it gave so far.
struct Member
{
    Member(std::string name, std::uint64_t steamID) : user(std::move(name), steamID) {}
    // Releases the client and server inside user.run, the same scope used for every other call on
    // them, so their teardown runs as this user.
    ~Member()
    {
        user.run([&] {
            client.reset();
            server.reset();
        });
    }

    void frame()
    {
        // The SDK frame runs before update() and poll(), so whatever that frame delivers can
        // already come out as events in this same call.
        user.run([&] {
            user.api->runFrame();
            Event event;
            if (server)
            {
                server->update();
                // std::exchange moves each polled event into the list and leaves a default Event
                // behind, so nothing from one event carries into the next poll.
                while (server->poll(event))
                    events.push_back(std::exchange(event, Event()));
            }
            if (client)
            {
                client->update();
                while (client->poll(event))
                    events.push_back(std::exchange(event, Event()));
            }
        });
    }
    // Events of one type by client ID.
    std::vector<const Event*> eventsOf(int type, int clientID) const
    {
        // The pointers point into events, so they hold only until a later frame() appends to it
        // and the vector may reallocate.
        std::vector<const Event*> out;
        for (const Event& e : events)
            if (e.type == type && e.clientID == clientID)
                out.push_back(&e);
        return out;
    }
    // The peer ID this member gave the user, from the connected event's bytes; -1 when none.
    int peerIDOf(std::uint64_t steamID) const
    {
        // Only Connect events with a clientID of 0 or more are peers: the host's comes as -1 with
        // no bytes, while a peer's bytes are its SteamID in decimal text. The first match wins.
        for (const Event& e : events)
            if (e.type == kvn::net::Connect && e.clientID >= 0 && textOf(e) == std::to_string(steamID))
                return e.clientID;
        return -1;
    }
    // Peer connections this member opened (not accepted).
    std::size_t peerConnectionsOpened() const
    {
        // Reads this user's SDK journal, where each call is kept as text; rfind at position 0 is a
        // prefix test, and the ', 2, ' check keeps other ConnectP2P entries out of the count.
        const auto& journal = user.process.context.getJournal();
        return std::count_if(journal.begin(), journal.end(), [](const std::string& entry) {
            return entry.rfind("SteamAPI_ISteamNetworkingSockets_ConnectP2P(", 0) == 0 && entry.find(", 2, ") != std::string::npos;
        });
    }

    SteamUser user;
    std::unique_ptr<LobbyServer> server;
    std::unique_ptr<PeeringLobbyClient> client;
    // Every event from server and client in poll order over all frames; it is never cleared, so
    // later checks still see early connects.
    std::vector<Event> events;
};

class SteamPeeringLobbyTest : public ::testing::Test
{
protected:
    SteamPeeringLobbyTest()
    {
        // Carol, Dave and Eve are added before the world is installed, so the Members built below
        // refer to users that exist.
        kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
        world.users.push_back({kvntest::Carol, "Carol"});
        world.users.push_back({Dave, "Dave"});
        world.users.push_back({Eve, "Eve"});
        kvn::steam::sdk::installWorld(world);
        host = std::make_unique<Member>("alice", kvntest::Alice);
        // peers keeps this order, bob, carol, dave, which the tests read back as peers[0],
        // peers[1] and peers[2].
        for (auto [name, id] : {std::pair{"bob", kvntest::Bob}, {"carol", kvntest::Carol}, {"dave", Dave}})
            peers.push_back(std::make_unique<Member>(name, id));
        // Relay only: no loopback socket, so no lock on the fixed port.
        host->user.run([&] { host->server = std::make_unique<LobbyServer>(host->user.api.get(), 2, 8, 2); });
        // One host frame runs before the lobby ID is read; the first test checks the result is not
        // 0.
        host->frame();
        lobby = host->server->getLobbyID();
    }
    ~SteamPeeringLobbyTest() override
    {
        // Peers go first, so every client is released while the host's lobby server still exists.
        peers.clear();
        host.reset();
    }

    void frames(int count)
    {
        // Each round frames the host, then every peer in join order.
        for (int i = 0; i < count; ++i)
        {
            host->frame();
            for (auto& peer : peers)
                peer->frame();
        }
    }
    void join(Member& member)
    {
        // The client is built inside the member's user.run with the host's lobby ID, and four
        // rounds let it reach the host and every member that joined earlier.
        member.user.run([&] { member.client = std::make_unique<PeeringLobbyClient>(member.user.api.get(), lobby); });
        frames(4);
    }

    // Declared before host and peers, so it is built before any Member and still exists when they
    // are torn down.
    kvntest::SteamEnvironment steam;
    std::unique_ptr<Member> host;
    std::vector<std::unique_ptr<Member>> peers;
    std::uint64_t lobby = 0;
};

TEST_F(SteamPeeringLobbyTest, MembersFormOneConnectionPerPairAndModeFourReachesEveryPeer)
{
    ASSERT_NE(lobby, 0u);
    // Joins run one after another, each with its own four rounds, so bob is the oldest member and
    // dave the newest.
    for (auto& peer : peers)
        join(*peer);
    Member& bob = *peers[0];
    Member& carol = *peers[1];
    Member& dave = *peers[2];

    // Every member reaches the host (events -1, no bytes) and knows both others by SteamID.
    const std::map<Member*, std::vector<std::uint64_t>> others = {
        {&bob, {kvntest::Carol, Dave}}, {&carol, {kvntest::Bob, Dave}}, {&dave, {kvntest::Bob, kvntest::Carol}}};
    for (const auto& [member, ids] : others)
    {
        SCOPED_TRACE(member->user.process.context.getName());
        const auto hostConnected = member->eventsOf(kvn::net::Connect, -1);
        // Exactly one connect reaches the host, and its message is empty because only peer
        // connects carry a SteamID.
        ASSERT_EQ(hostConnected.size(), 1u);
        EXPECT_TRUE(hostConnected[0]->message.empty());
        EXPECT_EQ(member->client->getState(), kvn::net::Connected);
        EXPECT_EQ(member->client->getPeerCount(), 2u);
        EXPECT_NE(member->peerIDOf(ids[0]), -1);
        EXPECT_NE(member->peerIDOf(ids[1]), -1);
        // The two others get two different peer IDs, so one ID is not shared by both links.
        EXPECT_NE(member->peerIDOf(ids[0]), member->peerIDOf(ids[1]));
    }
    // The older member of each pair opened its connection; the newcomer only accepted.
    EXPECT_EQ(bob.peerConnectionsOpened(), 2u);
    // The pairs are bob-carol, bob-dave and carol-dave: bob opened both of his, carol only the one
    // to dave, and dave none, giving three connections for three pairs.
    EXPECT_EQ(carol.peerConnectionsOpened(), 1u);
    EXPECT_EQ(dave.peerConnectionsOpened(), 0u);

    // Mode 4 goes to every peer and not to the host; other modes to the host only.
    dave.user.run([&] {
        EXPECT_TRUE(dave.client->isMessageModeSupported(4));
        // Both sends run inside dave.user.run, as every client call does; the two rounds below
        // carry them.
        dave.client->send(bytesOf("to peers"), 4);
        dave.client->send(bytesOf("to host"), 1);
    });
    frames(2);
    for (Member* member : {&bob, &carol})
    {
        // Message events are keyed by the ID each receiver gave Dave, which peerIDOf finds from
        // his connect event.
        const auto messages = member->eventsOf(kvn::net::Message, member->peerIDOf(Dave));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(textOf(*messages[0]), "to peers");
    }
    // The host must hold exactly one Message, so the mode 4 send reached only peers; this also
    // means find_if below cannot come back empty.
    const auto atHost = std::count_if(host->events.begin(), host->events.end(), [](const Event& e) { return e.type == kvn::net::Message; });
    ASSERT_EQ(atHost, 1);
    const auto hostMessage = std::find_if(host->events.begin(), host->events.end(), [](const Event& e) { return e.type == kvn::net::Message; });
    EXPECT_EQ(textOf(*hostMessage), "to host");

    // A member that goes away ends its peer links: the others see it leave and drop it.
    dave.user.run([&] { dave.client.reset(); });
    // Two rounds let bob and carol see Dave's links end.
    frames(2);
    for (Member* member : {&bob, &carol})
    {
        // peerIDOf still finds Dave's ID because events keeps his earlier connect; the disconnect
        // must come once, and the peer count falls from 2 to 1.
        EXPECT_EQ(member->eventsOf(kvn::net::Disconnect, member->peerIDOf(Dave)).size(), 1u);
        EXPECT_EQ(member->client->getPeerCount(), 1u);
    }
}

TEST_F(SteamPeeringLobbyTest, OnlyLobbyMembersBecomePeers)
{
    Member& bob = *peers[0];
    // Only bob joins, so Eve exists in the world but is not in the lobby.
    join(bob);
    kvntest::LogCapture log({"PeeringLobbyClient"});
    // eve is not in peers, so frames() never advances her; the loop below frames her user after
    // each round.
    Member eve("eve", Eve);
    kvn::net::steam::AbstractLobbyConnection* attempt = nullptr;
    eve.user.run([&] {
        // Eve opens a relay connection straight to Bob's SteamID without joining; user.connections
        // owns it and attempt only points at it.
        eve.user.connections.push_back(std::make_unique<kvn::net::steam::RelayLobbyConnection>(eve.user.api.get(), kvntest::Bob, 2));
        attempt = eve.user.connections.back().get();
        attempt->connect();
    });
    for (int i = 0; i < 4; ++i)
    {
        frames(1);
        eve.user.frame();
    }
    // Bob's client must log the refusal, keep no peer and never call AcceptConnection, and Eve's
    // side must end up Disconnected.
    EXPECT_TRUE(log.has("[warning] Refusing peer request from SteamID '" + std::to_string(Eve) + "', who is not in the lobby")) << log.str();
    EXPECT_EQ(bob.client->getPeerCount(), 0u);
    EXPECT_EQ(bob.user.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_AcceptConnection"), 0u);
    // getState is read inside eve.user.run, the scope the connection was made in.
    eve.user.run([&] { EXPECT_EQ(attempt->getState(), kvn::net::Disconnected); });
}

} // namespace
