#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "platform/gog/BuildSettings.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/GogClock.hpp"
#include "platform/gog/net/GogLobbyClient.hpp"
#include "platform/gog/net/GogLobbyServer.hpp"
#include "platform/gog/net/Packets.hpp"
#include "platform/gog/sdk/World.hpp"
#include "support/LogCapture.hpp"
#include "../support/GogTestSupport.hpp"

using kvn::gog::GogAPI;
using kvn::net::Event;
using kvn::net::gog::GogLobbyClient;
using kvn::net::gog::GogLobbyServer;
using kvn::net::gog::PacketAssembler;
namespace sdk = kvn::gog::sdk;

namespace
{

constexpr std::uint64_t A = gogtest::Alice;
constexpr std::uint64_t B = gogtest::Bob;
constexpr std::uint64_t C = gogtest::Carol;
// A bot of the world owns this lobby and sends every message back on the channel it came on.
constexpr std::uint64_t EchoBot = 700;
constexpr std::uint64_t EchoLobby = 9001;
// The bot's second lobby.
constexpr std::uint64_t OtherEchoLobby = 9002;

sdk::WorldDescription lobbyTestWorld()
{
    sdk::WorldDescription world = gogtest::testWorld();
    sdk::WorldLobby lobby;
    lobby.id = EchoLobby;
    lobby.owner = EchoBot;
    world.lobbies.push_back(lobby);
    lobby.id = OtherEchoLobby;
    world.lobbies.push_back(lobby);
    world.bots.push_back(sdk::BotInfo{EchoBot, false, {}});
    return world;
}

// One simulated Galaxy process: its stand-in context and its Galaxy API object's process state.
struct Side
{
    explicit Side(const char* name) : context(name) { context.setJournalEnabled(true); }
    sdk::Context context;
    GogAPI::ProcessState processState;
    std::unique_ptr<GogAPI> api;
};

struct Record
{
    int type;
    int clientID;
    int disconnectType;
    std::size_t size;
};

// Host A and joiners B and C in one test process; the active side is switched around every pump.
class GogLobbyTest : public ::testing::Test
{
protected:
    GogLobbyTest()
    {
        sdk::installWorld(lobbyTestWorld());
        sdk::resetLobbySpace();
        savedContext = sdk::Context::current().makeCurrent();
        savedContext->makeCurrent();
        savedState = GogAPI::exchangeProcessState({});
        kvn::gog::testing::freezeClock(sf::seconds(1000));
        for (auto [side, user] : {std::pair{&a, A}, std::pair{&b, B}, std::pair{&c, C}})
        {
            use(*side);
            side->context.setUser(user);
            side->api = GogAPI::create(kvn::gog::build::clientID(), kvn::gog::build::clientSecret());
            side->api->signInGalaxy();
            side->api->processData();
            side->api->processData();
        }
    }
    ~GogLobbyTest() override
    {
        for (Side* side : {&c, &b, &a})
        {
            use(*side);
            if (side == &a)
                server.reset();
            if (side == &b)
                clients.clear();
            side->api.reset();
        }
        GogAPI::exchangeProcessState(savedState);
        savedContext->makeCurrent();
        kvn::gog::testing::releaseClock();
        sdk::resetLobbySpace();
        sdk::installWorld(std::nullopt);
    }

    void use(Side& side)
    {
        if (active == &side)
            return;
        if (active)
            active->processState = GogAPI::exchangeProcessState(side.processState);
        else
            GogAPI::exchangeProcessState(side.processState);
        side.context.makeCurrent();
        active = &side;
    }

    // The host's pump: Galaxy's answers, then the server.
    void pumpHost()
    {
        use(a);
        a.api->processData();
        if (server)
            server->update();
    }
    void pumpJoiner()
    {
        use(b);
        b.api->processData();
        for (auto& client : clients)
            client->update();
    }
    void pumpAll(int rounds = 2)
    {
        for (int i = 0; i < rounds; ++i)
        {
            pumpHost();
            pumpJoiner();
        }
    }

    // Ends a table case's lobby, host and clients, before the next case hosts another.
    void endLobby()
    {
        use(a);
        server.reset();
        use(b);
        clients.clear();
        // The next lobby takes the same identity: this one's notices must not reach it.
        pumpAll();
        sdk::resetLobbySpace();
    }

    std::vector<Record> drainServer()
    {
        std::vector<Record> records;
        Event event;
        while (server->poll(event))
            records.push_back({event.type, event.clientID, event.disconnectType, event.message.size()});
        return records;
    }
    std::vector<Record> drainClient(std::size_t index)
    {
        std::vector<Record> records;
        Event event;
        while (clients.at(index)->poll(event))
            records.push_back({event.type, event.clientID, event.disconnectType, event.message.size()});
        return records;
    }

    // A hosts a lobby and B's first client asks to enter it; nothing is answered yet.
    std::uint64_t hostAndStartJoining()
    {
        use(a);
        server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
        pumpHost();
        const std::uint64_t lobby = server->getLobbyID();
        use(b);
        clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
        return lobby;
    }

    // A hosts a lobby that B's first client enters; every event so far is drained.
    void connect()
    {
        use(a);
        server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
        pumpHost();
        ASSERT_NE(server->getLobbyID(), 0u);
        use(b);
        clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), server->getLobbyID()));
        pumpAll();
        ASSERT_EQ(drainServer().size(), 1u);
        ASSERT_EQ(drainClient(0).size(), 1u);
        a.context.clearSentPackets();
        b.context.clearSentPackets();
    }

    // The sides' client made by split.
    GogLobbyClient& splitClient()
    {
        use(b);
        std::unique_ptr<kvn::net::AbstractClient> made = clients.at(0)->split();
        clients.emplace_back(static_cast<GogLobbyClient*>(made.release()));
        return *clients.back();
    }

    Side a{"host"}, b{"joiner"}, c{"stranger"};
    Side* active = nullptr;
    std::unique_ptr<GogLobbyServer> server;
    std::vector<std::unique_ptr<GogLobbyClient>> clients;

private:
    sdk::Context* savedContext = nullptr;
    GogAPI::ProcessState savedState;
};

bool operator==(const Record& l, const Record& r)
{
    return l.type == r.type && l.clientID == r.clientID && l.disconnectType == r.disconnectType && l.size == r.size;
}

std::ostream& operator<<(std::ostream& out, const Record& r)
{
    return out << "{" << r.type << ", " << r.clientID << ", " << r.disconnectType << ", " << r.size << "}";
}

} // namespace

TEST_F(GogLobbyTest, JoiningAndSplitting)
{
    kvntest::LogCapture log({"GogLobbyClient", "GogLobbyServer"});
    use(a);
    server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
    pumpHost();
    const std::uint64_t lobby = server->getLobbyID();
    const std::optional<sdk::LobbyView> view = sdk::findLobby(lobby);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->type, 2);
    EXPECT_EQ(view->maxMembers, 4u);
    EXPECT_TRUE(view->joinable);
    EXPECT_EQ(view->topology, 2);

    use(b);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    EXPECT_EQ(clients[0]->getChannel(), 0);
    pumpAll();
    EXPECT_TRUE(log.has("Joined Galaxy lobby " + std::to_string(lobby)));
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{1, -1, 0, 0}}));
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 0, 0, 0}}));
    EXPECT_EQ(server->getClientIdentity(0), "gog:" + std::to_string(B));
    EXPECT_EQ(clients[0]->getLobbyOwner(), A);

    GogLobbyClient& second = splitClient();
    EXPECT_EQ(second.getChannel(), 1);
    const std::vector<sdk::SentPacket>& sent = b.context.getSentPackets();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().bytes, (std::vector<unsigned char>{1, 1}));
    EXPECT_EQ(sent.back().channel, 0);
    EXPECT_EQ(sent.back().sendType, 3);
    EXPECT_EQ(sent.back().recipient, lobby);
    EXPECT_EQ(drainClient(1), (std::vector<Record>{{1, -1, 0, 0}}));
    pumpAll();
    EXPECT_TRUE(log.has("Client connecting on port 1"));
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 1, 0, 0}}));
    EXPECT_EQ(server->getClientIdentity(1), "gog:" + std::to_string(B) + ".1");
    EXPECT_EQ(server->getMaxChannel(), 1);

    // A second request for the same pair admits nothing; one for channel 255 is served.
    sdk::deliverPacket(B, A, 0, {1, 1});
    sdk::deliverPacket(B, A, 0, {255, 1});
    sdk::deliverPacket(B, A, 255, {'h', 'i', 5});
    pumpHost();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 2, 0, 0}, {3, 2, 0, 2}}));
    EXPECT_EQ(server->getMaxChannel(), 255);
    EXPECT_EQ(server->getClientIdentity(2), "gog:" + std::to_string(B) + ".255");
    EXPECT_EQ(server->getClientIdentity(7), "");
}

TEST_F(GogLobbyTest, MessagesAndSendTypes)
{
    connect();
    use(a);
    server->send(0, std::vector<char>(1200, 'o'), 0);
    // The first two packets complete nothing; the third does.
    std::vector<sdk::ReceivedPacket> packets;
    use(b);
    for (const sdk::SentPacket& packet : a.context.getSentPackets())
        packets.push_back({A, packet.bytes});
    while (sdk::countWaitingPackets(B, 0) > 0)
    {
        std::vector<char> bytes;
        std::uint64_t sender = 0;
        kvn::net::gog::readPacket(0, bytes, sender);
    }
    ASSERT_EQ(packets.size(), 3u);
    for (std::size_t i = 0; i < packets.size(); ++i)
    {
        sdk::deliverPacket(A, B, 0, packets[i].bytes);
        clients[0]->update();
        EXPECT_EQ(drainClient(0).size(), i == 2 ? 1u : 0u);
    }
    use(a);
    std::vector<int> types;
    for (const sdk::SentPacket& packet : a.context.getSentPackets())
        types.push_back(packet.sendType);
    EXPECT_EQ(types, (std::vector<int>{1, 1, 1}));

    use(b);
    clients[0]->send(std::vector<char>(1000, 'b'), 0);
    clients[0]->send({'s'}, 0);
    clients[0]->send({'r'}, 2);
    const std::size_t before = b.context.getSentPackets().size();
    clients[0]->send({'x'}, 4);
    EXPECT_EQ(b.context.getSentPackets().size(), before);
    EXPECT_FALSE(clients[0]->isMessageModeSupported(4));
    EXPECT_TRUE(clients[0]->isMessageModeSupported(0));
    types.clear();
    for (const sdk::SentPacket& packet : b.context.getSentPackets())
        types.push_back(packet.sendType);
    EXPECT_EQ(types, (std::vector<int>{1, 1, 1, 0, 1}));
    use(a);
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3; ++i)
    {
        server->update();
        for (const Record& record : drainServer())
            sizes.push_back(record.size);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1, 1}));
}

TEST_F(GogLobbyTest, MessagesBeforeEntryWaitForIt)
{
    use(a);
    server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
    pumpHost();
    use(b);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), server->getLobbyID()));
    // The owner's message arrives before the entry is answered; packets of strangers are dropped.
    sdk::deliverPacket(A, B, 0, {'e', 'a', 'r', 'l', 'y', 5});
    sdk::deliverPacket(C, B, 0, {'n', 'o', 5});
    clients[0]->update();
    EXPECT_EQ(drainClient(0).size(), 0u);
    b.api->processData();
    sdk::deliverPacket(A, B, 0, {'l', 'a', 't', 'e', 5});
    clients[0]->update();
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{1, -1, 0, 0}, {3, -1, 0, 5}, {3, -1, 0, 4}}));
}

TEST_F(GogLobbyTest, CloseNotices)
{
    connect();
    // From the server: one disconnect at B, which answers with its own notice and leaves.
    use(a);
    server->disconnectClient(0);
    EXPECT_EQ(drainServer(), (std::vector<Record>{{2, 0, 1, 0}}));
    pumpJoiner();
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 2, 0}}));
    EXPECT_TRUE(clients[0]->isFinished());
    ASSERT_FALSE(b.context.getSentPackets().empty());
    EXPECT_EQ(b.context.getSentPackets().back().bytes, std::vector<unsigned char>{2});
    EXPECT_EQ(b.context.countCalls("LeaveLobby"), 1u);
    clients[0]->disconnect(1);
    EXPECT_EQ(drainClient(0).size(), 0u);
    pumpHost();
    // The member left: nothing more for a client that is already gone.
    EXPECT_EQ(drainServer().size(), 0u);
}

TEST_F(GogLobbyTest, CloseNoticeFromTheClient)
{
    connect();
    splitClient();
    pumpAll();
    drainServer();
    drainClient(1);
    use(a);
    a.context.clearSentPackets();
    // The split client first: once the member has left, its clients are no longer heard.
    for (std::size_t i : {1, 0})
    {
        use(b);
        clients[i]->disconnect(1);
        clients[i]->disconnect(1);
        EXPECT_EQ(drainClient(i), (std::vector<Record>{{2, -1, 1, 0}}));
        pumpHost();
        pumpHost();
        EXPECT_EQ(drainServer(), (std::vector<Record>{{2, static_cast<int>(i), 2, 0}}));
    }
    EXPECT_EQ(b.context.countCalls("LeaveLobby"), 1u);
    EXPECT_TRUE(a.context.getSentPackets().empty());
}

TEST_F(GogLobbyTest, MemberStateChanges)
{
    struct Case
    {
        int change;
        int disconnectType;
        bool notice;
    };
    for (const Case& c : {Case{2, 2, false}, Case{8, 1, false}, Case{16, 1, false}, Case{4, 4, true}})
    {
        SCOPED_TRACE(c.change);
        connect();
        splitClient();
        pumpAll();
        drainServer();
        use(a);
        a.context.clearSentPackets();
        sdk::Context::changeLobbyMember(server->getLobbyID(), B, c.change);
        pumpHost();
        // Only the channel-0 client closes.
        EXPECT_EQ(drainServer(), (std::vector<Record>{{2, 0, c.disconnectType, 0}}));
        EXPECT_EQ(server->getClientIDs(), std::vector<int>{1});
        EXPECT_EQ(a.context.getSentPackets().size(), c.notice ? 1u : 0u);
        use(a);
        server.reset();
        use(b);
        clients.clear();
        sdk::resetLobbySpace();
    }
}

TEST_F(GogLobbyTest, SilentClientsTimeOut)
{
    kvntest::LogCapture log({"GogLobbyServer"});
    connect();
    splitClient();
    pumpAll();
    drainServer();
    use(b);
    clients[0]->disconnect(1);
    pumpAll();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{2, 0, 2, 0}}));
    // The client left behind on channel 1 is no longer a member's: its packets keep nothing alive.
    sdk::deliverPacket(B, A, 1, {'x', 5});
    kvn::gog::testing::advanceClock(sf::seconds(30));
    pumpHost();
    EXPECT_EQ(drainServer().size(), 0u);
    a.context.clearSentPackets();
    kvn::gog::testing::advanceClock(sf::milliseconds(1));
    pumpHost();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{2, 1, 3, 0}}));
    EXPECT_TRUE(log.has("Client " + std::to_string(B) + " timed out after 30 s"));
    ASSERT_EQ(a.context.getSentPackets().size(), 1u);
    EXPECT_EQ(a.context.getSentPackets()[0].bytes, std::vector<unsigned char>{2});
    EXPECT_EQ(a.context.getSentPackets()[0].channel, 1);
}

TEST_F(GogLobbyTest, ActivityKeepsAClientAlive)
{
    connect();
    kvn::gog::testing::advanceClock(sf::seconds(20));
    use(b);
    clients[0]->send({'k'}, 1);
    pumpHost();
    kvn::gog::testing::advanceClock(sf::seconds(20));
    pumpHost();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{3, 0, 0, 1}}));
    EXPECT_TRUE(server->isClientConnected(0));
}

TEST_F(GogLobbyTest, StrangersAreNotAdmitted)
{
    connect();
    use(c);
    // B's client holds channel 0 of this test process, so this one sends a port request.
    GogLobbyClient stranger(c.api.get(), server->getLobbyID());
    ASSERT_EQ(stranger.getChannel(), 1);
    Event connected;
    ASSERT_TRUE(stranger.poll(connected));
    sdk::deliverPacket(C, A, 1, {'x', 5});
    pumpHost();
    EXPECT_EQ(drainServer().size(), 0u);

    // The request waits a few seconds for C to enter the lobby, then it is refused.
    kvn::gog::testing::advanceClock(sf::seconds(5));
    pumpHost();
    use(c);
    stranger.update();
    Event event;
    EXPECT_FALSE(stranger.poll(event));
    kvn::gog::testing::advanceClock(sf::milliseconds(1));
    pumpHost();
    EXPECT_EQ(drainServer().size(), 0u);
    use(c);
    stranger.update();
    ASSERT_TRUE(stranger.poll(event));
    EXPECT_EQ(event.type, 2);
    EXPECT_EQ(event.disconnectType, 2);
    EXPECT_TRUE(stranger.isFinished());

    // Only a few of one sender's requests wait at once: beyond them a request is refused at once.
    use(a);
    a.context.clearSentPackets();
    for (int channel = 10; channel < 27; ++channel)
        sdk::deliverPacket(C, A, 0, {static_cast<unsigned char>(channel), 1});
    pumpHost();
    ASSERT_EQ(a.context.getSentPackets().size(), 1u);
    EXPECT_EQ(a.context.getSentPackets()[0].recipient, C);
    EXPECT_EQ(a.context.getSentPackets()[0].channel, 26);
    EXPECT_EQ(a.context.getSentPackets()[0].bytes, std::vector<unsigned char>{2});
    kvn::gog::testing::advanceClock(sf::seconds(6));
    pumpHost();
    EXPECT_EQ(a.context.getSentPackets().size(), 17u);
    EXPECT_EQ(drainServer().size(), 0u);
}

TEST_F(GogLobbyTest, ASplitClientIsAdmittedWhetherItsRequestOrTheEntryComesFirst)
{
    for (const bool requestFirst : {true, false})
    {
        SCOPED_TRACE(requestFirst ? "request first" : "entry first");
        use(a);
        server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
        pumpHost();
        use(b);
        clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), server->getLobbyID()));
        if (requestFirst)
        {
            // A script that splits right after connecting: the host reads the request before
            // the platform lists B as a member.
            splitClient();
            pumpHost();
            EXPECT_EQ(drainServer().size(), 0u);
            pumpJoiner();
        }
        else
        {
            pumpJoiner();
            splitClient();
        }
        kvn::gog::testing::advanceClock(sf::seconds(2));
        pumpAll();
        EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 0, 0, 0}, {1, 1, 0, 0}}));
        EXPECT_EQ(server->getClientIdentity(1), "gog:" + std::to_string(B) + ".1");
        EXPECT_EQ(drainClient(1), (std::vector<Record>{{1, -1, 0, 0}}));
        use(b);
        clients[1]->send({'h', 'i'}, 1);
        pumpAll();
        EXPECT_EQ(drainServer(), (std::vector<Record>{{3, 1, 0, 2}}));
        EXPECT_EQ(drainClient(1).size(), 0u);

        endLobby();
    }
}

TEST_F(GogLobbyTest, LobbyFailures)
{
    kvntest::LogCapture log({"GogLobbyClient", "GogLobbyServer"});
    use(a);
    server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
    pumpHost();
    const std::uint64_t lobby = server->getLobbyID();

    // Entry refused.
    use(b);
    b.context.setOutcome("JoinLobby", sdk::Outcome::Fail, 3);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    pumpJoiner();
    EXPECT_TRUE(log.has("Failed to join Galaxy lobby " + std::to_string(lobby) + ": 3"));
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 4, 0}}));
    clients.clear();
    b.context.setOutcome("JoinLobby", sdk::Outcome::Answer);

    // Lobby left: left on the user's request gives 1, closed gives 2, lost gives 4.
    for (auto [reason, type] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 4}})
    {
        use(b);
        clients.clear();
        clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
        pumpJoiner();
        drainClient(0);
        b.context.raiseLobbyLeft(lobby, reason);
        pumpJoiner();
        EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, type, 0}}));
    }
    EXPECT_TRUE(log.has("Disconnected from Galaxy lobby " + std::to_string(lobby) + ": 3"));
    use(b);
    clients.clear();

    // The own lobby lost, then a refused creation.
    pumpHost();
    drainServer();
    a.context.raiseLobbyLeft(lobby, 3);
    pumpHost();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{4, -1, 0, 0}}));
    server.reset();
    a.context.setOutcome("CreateLobby", sdk::Outcome::Fail);
    server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
    pumpHost();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{4, -1, 0, 0}}));
    EXPECT_EQ(server->getLobbyID(), 0u);
}

TEST_F(GogLobbyTest, DestroyingTheServerClosesEveryClient)
{
    connect();
    splitClient();
    pumpAll();
    use(a);
    const std::uint64_t lobby = server->getLobbyID();
    a.context.clearSentPackets();
    drainClient(1);
    server.reset();
    const std::vector<sdk::SentPacket>& sent = a.context.getSentPackets();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].bytes, std::vector<unsigned char>{2});
    EXPECT_EQ(sent[1].bytes, std::vector<unsigned char>{2});
    EXPECT_EQ(a.context.countCalls("LeaveLobby"), 1u);
    EXPECT_FALSE(sdk::findLobby(lobby));
    pumpJoiner();
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 2, 0}}));
    EXPECT_EQ(drainClient(1), (std::vector<Record>{{2, -1, 2, 0}}));
}

TEST_F(GogLobbyTest, ChannelsAreReusedAndLimited)
{
    use(b);
    std::vector<std::unique_ptr<GogLobbyClient>> held;
    for (int i = 0; i < 256; ++i)
        held.push_back(std::make_unique<GogLobbyClient>(b.api.get(), 5));
    EXPECT_EQ(held.back()->getChannel(), 255);
    EXPECT_THROW(std::make_unique<GogLobbyClient>(b.api.get(), 5), Error);
    EXPECT_EQ(held.back()->split(), nullptr);
    held.front().reset();
    GogLobbyClient next(b.api.get(), 5);
    EXPECT_EQ(next.getChannel(), 0);
    EXPECT_EQ(b.context.countCalls("JoinLobby"), 2u);
}


TEST_F(GogLobbyTest, ALateEntryDoesNotReviveAClosedClientAndIsLeftAgain)
{
    const std::uint64_t lobby = hostAndStartJoining();
    clients[0]->disconnect(1);
    pumpAll(3);
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 1, 0}}));
    EXPECT_EQ(clients[0]->getState(), 2);
    EXPECT_TRUE(clients[0]->isFinished());
    // The platform completed the entry after the client had closed: B is out of the lobby again
    // and the host keeps no client for B.
    ASSERT_TRUE(sdk::findLobby(lobby));
    EXPECT_EQ(sdk::findLobby(lobby)->members, std::vector<std::uint64_t>{A});
    EXPECT_TRUE(server->getClientIDs().empty());
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 0, 0, 0}, {2, 0, 2, 0}}));
}

TEST_F(GogLobbyTest, AnEntryAnsweredAfterItsClientWasDestroyedIsLeftAgain)
{
    const std::uint64_t lobby = hostAndStartJoining();
    // As the client table does: the script disconnects, the event is polled, the finished
    // client is destroyed, all before the platform answers the entry.
    clients[0]->disconnect(1);
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 1, 0}}));
    ASSERT_TRUE(clients[0]->isFinished());
    clients.clear();
    pumpAll(3);
    ASSERT_TRUE(sdk::findLobby(lobby));
    EXPECT_EQ(sdk::findLobby(lobby)->members, std::vector<std::uint64_t>{A});
    EXPECT_TRUE(server->getClientIDs().empty());
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 0, 0, 0}, {2, 0, 2, 0}}));
}

TEST_F(GogLobbyTest, AFreshClientRejoiningKeepsTheMembershipALateAnswerBrings)
{
    const std::uint64_t lobby = hostAndStartJoining();
    clients[0]->disconnect(1);
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{2, -1, 1, 0}}));
    clients.clear();
    // The script connects again before the first answer arrives: the old answer's membership is
    // the new client's.
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    ASSERT_EQ(clients[0]->getChannel(), 0);
    pumpAll(3);
    ASSERT_TRUE(sdk::findLobby(lobby));
    EXPECT_EQ(sdk::findLobby(lobby)->members, (std::vector<std::uint64_t>{A, B}));
    EXPECT_EQ(clients[0]->getState(), 1);
    EXPECT_EQ(drainClient(0), (std::vector<Record>{{1, -1, 0, 0}}));
    EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 0, 0, 0}}));
    EXPECT_EQ(server->getClientIdentity(0), "gog:" + std::to_string(B));
    use(b);
    clients[0]->send({'h', 'i'}, 1);
    pumpAll();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{3, 0, 0, 2}}));
}

TEST_F(GogLobbyTest, WhatASplitClientSendsBeforeItIsAdmittedArrivesOnAdmission)
{
    connect();
    const std::uint64_t lobby = server->getLobbyID();
    splitClient();
    pumpAll();
    ASSERT_EQ(drainServer(), (std::vector<Record>{{1, 1, 0, 0}}));
    // B leaves, the split client first so that the host hears both close notices.
    use(b);
    clients[1]->disconnect(1);
    pumpHost();
    use(b);
    clients[0]->disconnect(1);
    pumpHost();
    ASSERT_EQ(drainServer(), (std::vector<Record>{{2, 1, 2, 0}, {2, 0, 2, 0}}));
    pumpAll();
    use(b);
    clients.clear();

    // B joins again, splits at once and talks on the split client right after its connect
    // event, before the platform lists B as a member again: the host holds the port request.
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    GogLobbyClient& second = splitClient();
    ASSERT_EQ(second.getChannel(), 1);
    ASSERT_EQ(drainClient(1), (std::vector<Record>{{1, -1, 0, 0}}));
    second.send({'h', 'i'}, 1);
    second.send(std::vector<char>(1200, 'm'), 1);
    second.send({'!'}, 0);
    pumpHost();
    EXPECT_EQ(drainServer().size(), 0u);
    pumpAll(3);
    use(b);
    second.send({'o', 'k'}, 1);
    pumpAll();

    std::vector<Record> records;
    std::vector<std::string> texts;
    Event event;
    while (server->poll(event))
    {
        records.push_back({event.type, event.clientID, event.disconnectType, event.message.size()});
        if (event.type == 3)
            texts.emplace_back(event.message.begin(), event.message.end());
    }
    EXPECT_EQ(records, (std::vector<Record>{
                           {1, 2, 0, 0}, {1, 3, 0, 0}, {3, 3, 0, 2}, {3, 3, 0, 1200}, {3, 3, 0, 1}, {3, 3, 0, 2}}));
    EXPECT_EQ(texts, (std::vector<std::string>{"hi", std::string(1200, 'm'), "!", "ok"}));
    EXPECT_EQ(server->getClientIdentity(3), "gog:" + std::to_string(B) + ".1");
    EXPECT_EQ(second.getState(), 1);
    EXPECT_EQ(drainClient(1).size(), 0u);
}

TEST_F(GogLobbyTest, WhatAHeldRequestKeepsIsBoundedAndDroppedWhenItIsRefused)
{
    using Packets = std::vector<std::vector<unsigned char>>;
    const auto repeat = [](std::size_t count, std::vector<unsigned char> packet) { return Packets(count, packet); };
    // A message of 130 fragments and a last fragment of `rest` bytes, 65536 bytes in all with 405.
    const auto fragmented = [](std::size_t rest)
    {
        std::vector<unsigned char> fragment(500, 'f');
        fragment.push_back(6);
        Packets packets(130, fragment);
        packets.emplace_back(rest, 'l').push_back(7);
        return packets;
    };
    struct Case
    {
        const char* name;
        Packets packets;
        sf::Time wait;
        std::vector<std::size_t> delivered; // none: the request is refused
    };
    const Case cases[] = {
        {"as many packets as are kept", repeat(512, {5}), sf::Time::Zero, std::vector<std::size_t>(512, 0)},
        {"one packet too many", repeat(513, {5}), sf::Time::Zero, {}},
        {"as many bytes as are kept", fragmented(405), sf::Time::Zero, {130 * 500 + 405}},
        {"one byte too many", fragmented(406), sf::Time::Zero, {}},
        {"waited too long", repeat(1, {'x', 5}), sf::seconds(6), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // B's split client makes the host read channel 1.
        connect();
        splitClient();
        pumpAll();
        drainServer();
        use(a);
        a.context.clearSentPackets();
        const std::uint64_t lobby = server->getLobbyID();
        sdk::deliverPacket(C, A, 0, {1, 1});
        for (const std::vector<unsigned char>& packet : c.packets)
            sdk::deliverPacket(C, A, 1, packet);
        pumpHost();
        kvn::gog::testing::advanceClock(c.wait);
        pumpHost();
        EXPECT_EQ(drainServer().size(), 0u);
        const bool refused = c.delivered.empty();
        const std::vector<sdk::SentPacket>& sent = a.context.getSentPackets();
        ASSERT_EQ(sent.size(), refused ? 1u : 0u);
        if (refused)
        {
            EXPECT_EQ(sent[0].recipient, C);
            EXPECT_EQ(sent[0].channel, 1);
            EXPECT_EQ(sent[0].bytes, std::vector<unsigned char>{2});
        }

        sdk::Context::changeLobbyMember(lobby, C, 1);
        pumpHost();
        std::vector<Record> expected{{1, 2, 0, 0}};
        if (!refused)
            expected.push_back({1, 3, 0, 0});
        for (std::size_t size : c.delivered)
            expected.push_back({3, 3, 0, size});
        EXPECT_EQ(drainServer(), expected);
        if (refused)
        {
            // What the refused request kept is gone: a new request starts clean.
            sdk::deliverPacket(C, A, 0, {1, 1});
            pumpHost();
            EXPECT_EQ(drainServer(), (std::vector<Record>{{1, 3, 0, 0}}));
        }

        endLobby();
    }
}

// What a "reconnect" button or a switch back to a lobby does: the script disconnects its client
// (which leaves the lobby and is destroyed at once) and connects a new one, in the same frame or
// in the next, to the same lobby or to another; a split client may be made at once too. The new
// clients connect, stay members, and talk both ways.
namespace
{

enum class RejoinedLobby
{
    Hosted,
    Bot
};

struct RejoinCase
{
    const char* name;
    RejoinedLobby from;
    RejoinedLobby to;
    bool split;
    bool frameBetween;
    // The joiner's frame ends before the host's: the host handles the joiner's leave and its new
    // entry before it reads the old client's close notice.
    bool joinerFirst = false;
};

void PrintTo(const RejoinCase& c, std::ostream* out) { *out << c.name; }

class GogLobbyRejoinTest : public GogLobbyTest, public ::testing::WithParamInterface<RejoinCase>
{
};

} // namespace

TEST_P(GogLobbyRejoinTest, TheNewClientsSurviveTheLeaveOfTheClientBefore)
{
    const RejoinCase& c = GetParam();
    using enum RejoinedLobby;
    use(a);
    server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
    pumpHost();
    const auto lobbyOf = [&](RejoinedLobby which) { return which == Hosted ? server->getLobbyID() : EchoLobby; };
    use(b);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobbyOf(c.from)));
    pumpAll();
    ASSERT_EQ(drainClient(0), (std::vector<Record>{{1, -1, 0, 0}}));
    drainServer();

    use(b);
    clients[0]->disconnect(1);
    clients.clear();
    if (c.frameBetween)
        pumpAll(1);
    use(b);
    const std::uint64_t lobby = lobbyOf(c.to);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    if (c.split)
        splitClient();
    if (c.joinerFirst)
        pumpJoiner();
    pumpAll(3);

    const std::size_t count = clients.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(clients[i]->getState(), 1) << "client " << i;
        EXPECT_EQ(drainClient(i), (std::vector<Record>{{1, -1, 0, 0}})) << "client " << i;
    }
    ASSERT_TRUE(sdk::findLobby(lobby));
    EXPECT_EQ(sdk::findLobby(lobby)->members, (std::vector<std::uint64_t>{c.to == Hosted ? A : EchoBot, B}));
    // The old client's end, then the new clients' admission.
    std::vector<Record> hostSaw;
    int first = 0;
    if (c.from == Hosted)
    {
        hostSaw.push_back({2, 0, 2, 0});
        first = 1;
    }
    if (c.to == Hosted)
        for (std::size_t i = 0; i < count; ++i)
            hostSaw.push_back({1, first + static_cast<int>(i), 0, 0});
    EXPECT_EQ(drainServer(), hostSaw);

    // Each new client's message comes back from the host or the bot.
    use(b);
    for (std::size_t i = 0; i < count; ++i)
        clients[i]->send({'m', static_cast<char>('0' + i)}, 1);
    pumpAll();
    use(a);
    Event event;
    while (server->poll(event))
        if (event.type == 3)
            server->send(event.clientID, event.message, 1);
    pumpAll();
    for (std::size_t i = 0; i < count; ++i)
        EXPECT_EQ(drainClient(i), (std::vector<Record>{{3, -1, 0, 2}})) << "client " << i;
    EXPECT_EQ(drainServer().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GogLobbyRejoinTest,
    ::testing::Values(RejoinCase{"EngineHostOneFrame", RejoinedLobby::Hosted, RejoinedLobby::Hosted, false, false},
                      RejoinCase{"EngineHostSplitOneFrame", RejoinedLobby::Hosted, RejoinedLobby::Hosted, true, false},
                      RejoinCase{"EngineHostOneFrameJoinerFirst", RejoinedLobby::Hosted, RejoinedLobby::Hosted, false,
                                 false, true},
                      RejoinCase{"EngineHostSplitOneFrameJoinerFirst", RejoinedLobby::Hosted, RejoinedLobby::Hosted,
                                 true, false, true},
                      RejoinCase{"EchoBotOneFrame", RejoinedLobby::Bot, RejoinedLobby::Bot, false, false},
                      RejoinCase{"EchoBotSplitOneFrame", RejoinedLobby::Bot, RejoinedLobby::Bot, true, false},
                      RejoinCase{"EngineHostNextFrame", RejoinedLobby::Hosted, RejoinedLobby::Hosted, false, true},
                      RejoinCase{"EngineHostSplitNextFrame", RejoinedLobby::Hosted, RejoinedLobby::Hosted, true, true},
                      RejoinCase{"EchoBotNextFrame", RejoinedLobby::Bot, RejoinedLobby::Bot, false, true},
                      RejoinCase{"EchoBotSplitNextFrame", RejoinedLobby::Bot, RejoinedLobby::Bot, true, true},
                      RejoinCase{"BotToEngineHostSplitOneFrame", RejoinedLobby::Bot, RejoinedLobby::Hosted, true, false},
                      RejoinCase{"EngineHostToBotSplitOneFrame", RejoinedLobby::Hosted, RejoinedLobby::Bot, true, false}),
    [](const ::testing::TestParamInfo<RejoinCase>& info) { return std::string(info.param.name); });

// Messages still on their way to a client when it ends (the bot's echoes of what it sent, or what
// the host sent it) were meant for it alone: the user's next client, on the same channel, whether
// to the same lobby or to another lobby of the same owner, made in the same frame or later, gets
// only what is sent to it, also when it talks before its connect event.
namespace
{

struct StaleCase
{
    const char* name;
    RejoinedLobby lobby;
    int framesBetween;
    bool otherLobby = false;
    bool talksBeforeItsConnect = false;
    // The host closes the client instead: its close notice is on its way.
    bool hostCloses = false;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

class GogLobbyStaleTrafficTest : public GogLobbyTest, public ::testing::WithParamInterface<StaleCase>
{
};

} // namespace

TEST_P(GogLobbyStaleTrafficTest, TheNextClientGetsOnlyWhatIsSentToIt)
{
    const StaleCase& c = GetParam();
    const bool hosted = c.lobby == RejoinedLobby::Hosted;
    std::uint64_t lobby = EchoLobby;
    if (hosted)
    {
        use(a);
        server = std::make_unique<GogLobbyServer>(a.api.get(), 2, 4);
        pumpHost();
        lobby = server->getLobbyID();
    }
    use(b);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
    pumpAll();
    ASSERT_EQ(drainClient(0), (std::vector<Record>{{1, -1, 0, 0}}));

    for (const char n : {'1', '2', '3'})
    {
        use(hosted ? a : b);
        if (c.hostCloses)
            break;
        if (hosted)
            server->send(0, {'o', 'l', 'd', n}, 1);
        else
            clients[0]->send({'o', 'l', 'd', n}, 1);
    }
    if (c.hostCloses)
        server->disconnectClient(0);
    use(b);
    clients[0]->disconnect(1);
    clients.clear();
    if (c.framesBetween > 0)
        pumpAll(c.framesBetween);
    use(b);
    clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), c.otherLobby ? OtherEchoLobby : lobby));
    const std::vector<char> own = c.talksBeforeItsConnect ? std::vector<char>{'e', 'a', 'r', 'l', 'y'}
                                                          : std::vector<char>{'n', 'e', 'w'};
    if (c.talksBeforeItsConnect)
        clients[0]->send(own, 1);
    pumpAll(3);
    use(b);
    if (!c.talksBeforeItsConnect)
        clients[0]->send(own, 1);
    pumpAll();
    if (hosted)
    {
        // The host sends the new client's message back.
        use(a);
        Event event;
        while (server->poll(event))
            if (event.type == 3)
                server->send(event.clientID, event.message, 1);
        pumpAll();
    }

    use(b);
    std::vector<std::pair<int, std::string>> seen;
    Event event;
    while (clients[0]->poll(event))
        seen.emplace_back(event.type, std::string(event.message.begin(), event.message.end()));
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, ""}, {3, std::string(own.begin(), own.end())}}));
    EXPECT_EQ(clients[0]->getState(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GogLobbyStaleTrafficTest,
    ::testing::Values(StaleCase{"EchoBotSameFrame", RejoinedLobby::Bot, 0},
                      StaleCase{"EchoBotNextFrame", RejoinedLobby::Bot, 1},
                      StaleCase{"EchoBotSixtyFramesLater", RejoinedLobby::Bot, 60},
                      StaleCase{"EchoBotOtherLobbySameFrame", RejoinedLobby::Bot, 0, true},
                      StaleCase{"EchoBotOtherLobbyNextFrame", RejoinedLobby::Bot, 1, true},
                      StaleCase{"EchoBotOtherLobbySixtyFramesLater", RejoinedLobby::Bot, 60, true},
                      StaleCase{"EchoBotSameFrameTalkingBeforeItsConnect", RejoinedLobby::Bot, 0, false, true},
                      StaleCase{"EngineHostSameFrame", RejoinedLobby::Hosted, 0},
                      StaleCase{"EngineHostNextFrame", RejoinedLobby::Hosted, 1},
                      StaleCase{"EngineHostSixtyFramesLater", RejoinedLobby::Hosted, 60},
                      StaleCase{"EngineHostCloseNoticeSameFrame", RejoinedLobby::Hosted, 0, false, false, true}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// Within a while after a client's end, what its owner sends before the next client's entry on
// the channel cannot be told from what the owner still sent the ended one, and is dropped; after
// that while it waits for the entry as on a first join (a control).
TEST_F(GogLobbyTest, WhatComesBeforeAnEntryRightAfterAnEndCountsAsTheEndedClients)
{
    connect();
    const std::uint64_t lobby = server->getLobbyID();
    for (const int seconds : {0, 11})
    {
        SCOPED_TRACE(seconds);
        use(b);
        clients[0]->disconnect(1);
        clients.clear();
        kvn::gog::testing::advanceClock(sf::seconds(seconds));
        clients.push_back(std::make_unique<GogLobbyClient>(b.api.get(), lobby));
        sdk::deliverPacket(A, B, 0, {'e', 'a', 'r', 'l', 'y', 5});
        b.api->processData();
        clients[0]->update();
        std::vector<Record> expected{{1, -1, 0, 0}};
        if (seconds > 0)
            expected.push_back({3, -1, 0, 5});
        EXPECT_EQ(drainClient(0), expected);
        pumpAll();
    }
}

// A script that ends a split client and splits again in one frame: the new client takes the
// freed channel, and its request reaches the host before the old client's close notice does.
// The host ends the old client and admits the new one, whose messages pass both ways.
TEST_F(GogLobbyTest, ASplitEndedAndMadeAgainInOneFrameIsANewClient)
{
    connect();
    splitClient();
    pumpAll();
    ASSERT_EQ(drainServer(), (std::vector<Record>{{1, 1, 0, 0}}));
    drainClient(1);

    use(b);
    clients[1]->disconnect(1);
    clients.pop_back();
    ASSERT_EQ(splitClient().getChannel(), 1);
    pumpAll();
    EXPECT_EQ(drainClient(1), (std::vector<Record>{{1, -1, 0, 0}}));
    EXPECT_EQ(drainServer(), (std::vector<Record>{{2, 1, 2, 0}, {1, 2, 0, 0}}));

    use(b);
    clients[1]->send({'h', 'i'}, 1);
    pumpAll();
    EXPECT_EQ(drainServer(), (std::vector<Record>{{3, 2, 0, 2}}));
    use(a);
    server->send(2, {'o', 'k', '!'}, 1);
    pumpAll();
    EXPECT_EQ(drainClient(1), (std::vector<Record>{{3, -1, 0, 3}}));
    EXPECT_EQ(drainClient(0).size(), 0u);
}
