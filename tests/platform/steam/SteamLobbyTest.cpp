// Hosts with methods 15 listen on the loopback port ::1 41305: ctest runs this file under a
// resource lock (tests/CMakeLists.txt).

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "platform/steam/LobbyClient.hpp"
#include "platform/steam/LobbyConnectionFactory.hpp"
#include "platform/steam/LobbyServer.hpp"
#include "platform/steam/P2PLobbyConnection.hpp"
#include "platform/steam/Participation.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LobbyConnectionSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::net::Event;
using kvn::net::steam::LobbyClient;
using kvn::net::steam::LobbyServer;
using kvn::steam::sdk::Outcome;
using kvntest::bytesOf;
using kvntest::LogCapture;
using kvntest::SteamUser;
using kvntest::textOf;

namespace
{

// The world's bot; it owns both bot lobbies, so a client sees the same peer behind either of them.
constexpr std::uint64_t EchoBot = 76561197960265800ull;
constexpr std::uint64_t BotLobby = 502;
constexpr std::uint64_t OtherBotLobby = 503;

// The shared test world plus Carol and the bot, with four lobbies of the test app: 500, owned by
// Alice but never hosted; 501, with no owner and only Carol as a member; and two lobbies of the
// bot that differ only in ID.
kvn::steam::sdk::WorldDescription lobbyWorld()
{
    kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
    world.users.push_back({kvntest::Carol, "Carol"});
    // A lobby whose host never said who it is, and one nobody owns.
    kvn::steam::sdk::LobbyInfo ownerOnly, ownerless;
    ownerOnly.lobbyID = 500;
    ownerOnly.appID = kvntest::TestAppID;
    ownerOnly.owner = kvntest::Alice;
    ownerOnly.members = {kvntest::Alice};
    ownerOnly.memberLimit = 4;
    ownerless.lobbyID = 501;
    ownerless.appID = kvntest::TestAppID;
    ownerless.members = {kvntest::Carol};
    ownerless.memberLimit = 4;
    // A lobby of the world's bot, which sends every message back.
    kvn::steam::sdk::LobbyInfo botLobby;
    botLobby.lobbyID = BotLobby;
    botLobby.appID = kvntest::TestAppID;
    botLobby.owner = EchoBot;
    botLobby.members = {EchoBot};
    botLobby.memberLimit = 4;
    // Copied from the bot lobby so that owner, members and limit all match; only the ID is
    // changed.
    kvn::steam::sdk::LobbyInfo otherBotLobby = botLobby;
    otherBotLobby.lobbyID = OtherBotLobby;
    world.users.push_back({EchoBot, "EchoBot"});
    world.bots.bots = {EchoBot};
    world.matchmaking.lobbies = {ownerOnly, ownerless, botLobby, otherBotLobby};
    return world;
}

// A user with the lobby clients and servers of its process, pumped once per frame.
struct Player
{
    Player(std::string name, std::uint64_t steamID) : user(std::move(name), steamID) {}
    // Clients and server are destroyed inside the user's run, like every other call made on them,
    // and all clients go before the server.
    ~Player()
    {
        user.run([&] {
            clients.clear();
            server.reset();
        });
    }

    // The returned reference stays valid until clients is cleared or its entry is erased: the
    // vector holds unique_ptrs, so growing it does not move the client.
    LobbyClient& connect(std::uint64_t value, int method)
    {
        user.run([&] { clients.push_back(std::make_unique<LobbyClient>(user.api.get(), value, method)); });
        return *clients.back();
    }
    // Replaces any earlier server. methods defaults to 15, the bits 1, 2, 4 and 8 together, which
    // the file header ties to listening on ::1 41305.
    void host(int methods = 15)
    {
        user.run([&] { server = std::make_unique<LobbyServer>(user.api.get(), 2, 8, methods); });
    }
    // One frame of this process: the API's frame first, then the server, then each client in the
    // order it was made.
    void frame()
    {
        user.run([&] {
            user.api->runFrame();
            if (server)
                server->update();
            for (auto& client : clients)
                client->update();
        });
    }
    // Everything queued by the client (or the server, for null) so far.
    std::vector<Event> drain(kvn::net::AbstractClient* client = nullptr)
    {
        // Each event is moved out and the local one reset with std::exchange, so no field of one
        // event carries over into the next poll.
        std::vector<Event> events;
        Event event;
        user.run([&] {
            while (client ? client->poll(event) : server->poll(event))
                events.push_back(std::exchange(event, Event()));
        });
        return events;
    }

    SteamUser user;
    std::unique_ptr<LobbyServer> server;
    std::vector<std::unique_ptr<LobbyClient>> clients;
};

// The lobby world is installed before either player exists; the destructor then ends Bob before
// Alice, the reverse of the order they were made in.
class SteamLobbyTest : public ::testing::Test
{
protected:
    SteamLobbyTest()
    {
        kvn::steam::sdk::installWorld(lobbyWorld());
        alice = std::make_unique<Player>("alice", kvntest::Alice);
        bob = std::make_unique<Player>("bob", kvntest::Bob);
    }
    ~SteamLobbyTest() override
    {
        bob.reset();
        alice.reset();
    }

    void frames(int count)
    {
        // In each round Alice's frame always runs before Bob's.
        for (int i = 0; i < count; ++i)
        {
            alice->frame();
            bob->frame();
        }
    }
    // Runs frames until the condition holds (real sockets need real time); false after 10 s.
    template <typename Condition> bool until(Condition condition)
    {
        // The condition is checked once more after the loop, so a condition that becomes true on
        // the last frame before the deadline still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!condition() && std::chrono::steady_clock::now() < deadline)
        {
            frames(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }
    // Hosts and runs one round of frames; the lobby ID is 0 when creation failed, as the failure
    // cases below show, and callers assert against that.
    std::uint64_t hostLobby(int methods = 15)
    {
        alice->host(methods);
        frames(1);
        return alice->server->getLobbyID();
    }
    // The identities of the host's clients, in the order getClientIDs gives them, read as Alice.
    std::vector<std::string> identities()
    {
        std::vector<std::string> out;
        alice->user.run([&] {
            for (int id : alice->server->getClientIDs())
                out.push_back(alice->server->getClientIdentity(id));
        });
        return out;
    }

    kvntest::SteamEnvironment steam;
    std::unique_ptr<Player> alice;
    std::unique_ptr<Player> bob;
};

// Clients over methods 1, 2 and 8 all reach Alice's host, and every extra client of one user gets
// a suffixed identity.
TEST_F(SteamLobbyTest, ClientsOfEveryMethodReachTheHostWithTheirOwnIdentities)
{
    const std::uint64_t lobby = hostLobby();
    ASSERT_NE(lobby, 0u);
    alice->user.run([&] {
        // The host writes its own SteamID into the lobby data under _LOBBY_OWNER.
        EXPECT_STREQ(SteamAPI_ISteamMatchmaking_GetLobbyData(SteamAPI_SteamMatchmaking(), lobby, "_LOBBY_OWNER"),
                     std::to_string(kvntest::Alice).c_str());
    });

    LobbyClient& overP2P = bob->connect(lobby, 1);
    ASSERT_TRUE(until([&] { return overP2P.getState() == kvn::net::Connected; }));
    LobbyClient& overRelay = bob->connect(lobby, 2);
    // The process is in the lobby already: the second client goes straight to the host.
    EXPECT_EQ(bob->user.sdk().countCalls("SteamAPI_ISteamMatchmaking_JoinLobby"), 1u);
    ASSERT_TRUE(until([&] { return overRelay.getState() == kvn::net::Connected; }));
    std::unique_ptr<kvn::net::AbstractClient> split;
    bob->user.run([&] { split = overRelay.split(); });
    ASSERT_TRUE(split);
    // The split client is handed to Bob's list, so Player::frame updates it and the Player
    // destructor destroys it inside Bob's run; extra keeps a raw pointer for the checks.
    auto* extra = static_cast<LobbyClient*>(split.get());
    bob->clients.push_back(std::unique_ptr<LobbyClient>(static_cast<LobbyClient*>(split.release())));
    ASSERT_TRUE(until([&] { return extra->getState() == kvn::net::Connected; }));
    // The split client reports no lobby and method 8, although the client it came from used method
    // 2 to join lobby.
    EXPECT_EQ(extra->getLobbyID(), 0u);
    EXPECT_EQ(extra->getMethod(), 8);
    const std::string b = std::to_string(kvntest::Bob);
    // The first client keeps the bare SteamID; later clients of the same user get .1 and then .2,
    // in the order they were admitted.
    EXPECT_EQ(identities(), (std::vector<std::string>{b, b + ".1", b + ".2"}));

    // Messages both ways.
    bob->user.run([&] { overRelay.send(bytesOf("from bob"), 1); });
    // Client ID 1 is the relay client, the second one admitted; the peer-to-peer client has 0.
    alice->user.run([&] { alice->server->send(1, bytesOf("from alice"), 1); });
    std::vector<Event> hostEvents, bobEvents;
    ASSERT_TRUE(until([&] {
        for (Event& e : alice->drain())
            hostEvents.push_back(std::move(e));
        for (Event& e : bob->drain(&overRelay))
            bobEvents.push_back(std::move(e));
        // Both sides are drained in every round, so no event is lost between checks; the loop ends
        // once each side holds at least one message among its other events.
        return std::count_if(hostEvents.begin(), hostEvents.end(), [](const Event& e) { return e.type == kvn::net::Message; }) >= 1 &&
               std::count_if(bobEvents.begin(), bobEvents.end(), [](const Event& e) { return e.type == kvn::net::Message; }) >= 1;
    }));
    const auto hostMessage = std::find_if(hostEvents.begin(), hostEvents.end(), [](const Event& e) { return e.type == kvn::net::Message; });
    EXPECT_EQ(textOf(*hostMessage), "from bob");
    EXPECT_EQ(hostMessage->clientID, 1);
    // Alice's reply is the last event that Bob's relay client queued.
    EXPECT_EQ(textOf(bobEvents.back()), "from alice");

    // Admission and reservation draw from one counter.
    int reserved = -1;
    alice->user.run([&] { reserved = alice->server->reserveClientID(); });
    // IDs 0, 1 and 2 went to the three admitted clients, so the reservation takes 3.
    EXPECT_EQ(reserved, 3);

    // A disconnected client stays listed until its connection has finished; the next client of
    // the same user takes its place in the identities.
    alice->user.run([&] { alice->server->disconnectClient(0); });
    // Right after disconnectClient the client is still listed; it drops out only once later frames
    // have finished its connection.
    EXPECT_EQ(identities().size(), 3u);
    ASSERT_TRUE(until([&] { return identities().size() == 2u; }));
    LobbyClient& again = bob->connect(lobby, 2);
    ASSERT_TRUE(until([&] { return again.getState() == kvn::net::Connected && identities().size() == 3u; }));
    // The new client, admitted after 3 was reserved, gets ID 4 and the freed bare identity, and it
    // is listed last.
    EXPECT_EQ(identities(), (std::vector<std::string>{b + ".1", b + ".2", b}));
    alice->user.run([&] { EXPECT_EQ(alice->server->getClientIDs().back(), 4); });

    // An extra player of a split client cannot split again.
    LogCapture log({"LobbyClient"});
    // extra has method 8, which cannot split, and the warning names that method.
    bob->user.run([&] { EXPECT_FALSE(extra->split()); });
    EXPECT_TRUE(log.has("[warning] Cannot split Steam lobby client with connection method ID 8"));
}

// Carol, who never joined Alice's lobby, connects straight to Alice over methods 1, 2 and 8; the
// host refuses each attempt and accepts no session.
TEST_F(SteamLobbyTest, OnlyLobbyMembersGetIn)
{
    const std::uint64_t lobby = hostLobby();
    ASSERT_NE(lobby, 0u);
    Player carol("carol", kvntest::Carol);
    LogCapture log({"LobbyServer"});
    std::vector<std::unique_ptr<kvn::net::steam::AbstractLobbyConnection>> attempts;
    carol.user.run([&] {
        for (int method : {1, 2, 8})
        {
            // These connections are made directly, with no LobbyClient and so no lobby join, so
            // every request comes from someone who is not a member.
            attempts.push_back(kvn::net::steam::createLobbyConnection(carol.user.api.get(), method, kvntest::Alice));
            attempts.back()->connect();
        }
    });
    // Ten rounds, with Carol's frame and her attempts' updates after the fixture's players, give
    // every attempt time to reach the host and be refused.
    for (int i = 0; i < 10; ++i)
    {
        frames(1);
        carol.frame();
        carol.user.run([&] {
            for (auto& attempt : attempts)
                attempt->update();
        });
    }
    EXPECT_TRUE(identities().empty());
    const std::string c = std::to_string(kvntest::Carol);
    // Three distinct refusals are logged, one for each wording.
    EXPECT_TRUE(log.has("Refusing connection request from SteamID '" + c + "', who is not in the lobby")) << log.str();
    EXPECT_TRUE(log.has("Refusing SDR connection request from SteamID '" + c + "'"));
    EXPECT_TRUE(log.has("Refusing SDR multi-join request from SteamID '" + c + "'"));
    // Neither accept call was made, so each refusal comes before any session is opened.
    EXPECT_EQ(alice->user.sdk().countCalls("SteamAPI_ISteamNetworking_AcceptP2PSessionWithUser"), 0u);
    EXPECT_EQ(alice->user.sdk().countCalls("SteamAPI_ISteamNetworkingSockets_AcceptConnection"), 0u);
    // The attempts are destroyed as Carol, before carol itself goes out of scope.
    carol.user.run([&] { attempts.clear(); });
}

// Every way of failing to join ends the client on its first frame with exactly one ConnectionError
// disconnect carrying client ID -1.
TEST_F(SteamLobbyTest, ClientFailuresEndInAnErrorDisconnect)
{
    struct Case
    {
        const char* name;
        std::uint64_t lobby;
        Outcome outcome;
        int result;
        std::string log;
    };
    // Lobby 501 has no owner, so even a successful join answer ends in an error.
    const std::vector<Case> cases = {
        {"I/O failure", 500, Outcome::FailIO, 1, "[error] Failed to join lobby (unknown error occurred)"},
        {"refused join", 500, Outcome::Refuse, 1, "[error] Failed to join lobby (unknown error occurred)"},
        {"response 2", 500, Outcome::Answer, 2, "[error] Failed to join lobby (error code 2)"},
        {"no owner", 501, Outcome::Answer, 1, "[error] Lobby 501 does not have an owner"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log({"LobbyClient"});
        // The outcome holds for JoinLobby until clearOutcomes at the end of the pass, so one case
        // cannot leak into the next.
        bob->user.sdk().setOutcome("JoinLobby", c.outcome, c.result);
        LobbyClient& client = bob->connect(c.lobby, 2);
        // A single frame is enough for the fake SDK to answer the join.
        bob->frame();
        const std::vector<Event> events = bob->drain(&client);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, kvn::net::Disconnect);
        EXPECT_EQ(events[0].disconnectType, kvn::net::ConnectionError);
        EXPECT_EQ(events[0].clientID, -1);
        EXPECT_TRUE(log.has(c.log)) << log.str();
        bob->user.run([&] { EXPECT_TRUE(client.isFinished()); });
        // Clearing the clients in every pass leaves one client per case.
        bob->user.run([&] { bob->clients.clear(); });
        bob->user.sdk().clearOutcomes();
    }
}

TEST_F(SteamLobbyTest, ClientBeforeTheJoinAndDisconnectingTwice)
{
    // A lobby without "_LOBBY_OWNER" is hosted by its owner.
    LogCapture log({"LobbyClient"});
    LobbyClient& client = bob->connect(500, 2);
    bob->user.run([&] {
        // Before its first frame the client has no connection: it is Connecting, it knows no
        // owner, and a send only logs a debug line.
        EXPECT_EQ(client.getState(), kvn::net::Connecting);
        EXPECT_EQ(client.getDebugInfo(0), "No connection");
        EXPECT_EQ(client.getOwnerSteamID(), 0u);
        client.send(bytesOf("early"), 1);
    });
    EXPECT_TRUE(log.has("[debug] Attempt to send message without active connection"));
    bob->frame();
    bob->user.run([&] {
        // One frame answers the join, and only then is the owner known.
        EXPECT_EQ(client.getOwnerSteamID(), kvntest::Alice);
        EXPECT_FALSE(client.isMessageModeSupported(4));
        EXPECT_TRUE(client.isMessageModeSupported(1));
        client.disconnect(1);
        // The second disconnect changes nothing: LeaveLobby is called once, and exactly one
        // Disconnect event is queued.
        client.disconnect(1);
        // The client is not finished until its Disconnect event has been polled.
        EXPECT_FALSE(client.isFinished());
    });
    EXPECT_EQ(bob->user.sdk().countCalls("SteamAPI_ISteamMatchmaking_LeaveLobby"), 1u);
    const std::vector<Event> events = bob->drain(&client);
    ASSERT_EQ(std::count_if(events.begin(), events.end(), [](const Event& e) { return e.type == kvn::net::Disconnect; }), 1);
    bob->user.run([&] { EXPECT_TRUE(client.isFinished()); });
}

// When the SDK makes Bob the owner, Bob's client hands the lobby back to Alice within two rounds
// and logs the transfer.
TEST_F(SteamLobbyTest, MemberMadeOwnerHandsTheLobbyBack)
{
    const std::uint64_t lobby = hostLobby();
    LobbyClient& client = bob->connect(lobby, 2);
    ASSERT_TRUE(until([&] { return client.getState() == kvn::net::Connected; }));
    LogCapture log({"LobbyClient"});
    alice->user.run([&] { SteamAPI_ISteamMatchmaking_SetLobbyOwner(SteamAPI_SteamMatchmaking(), lobby, kvntest::Bob); });
    frames(2);
    EXPECT_TRUE(log.has("Transferring lobby " + std::to_string(lobby) + " back to owner " + std::to_string(kvntest::Alice) + "..."));
    alice->user.run([&] { EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyOwner(SteamAPI_SteamMatchmaking(), lobby), kvntest::Alice); });
}

// A process can host only one server: a second one throws before it asks for a lobby.
TEST_F(SteamLobbyTest, OneServerPerProcessAndFailedCreations)
{
    alice->host();
    LogCapture log({"LobbyServer"});
    // Clearing the journal first makes the zero count below refer to the second server alone.
    alice->user.sdk().clearJournal();
    alice->user.run([&] {
        try
        {
            LobbyServer second(alice->user.api.get(), 2, 4, 15);
            ADD_FAILURE() << "a second server was made";
        }
        catch (const Error& e)
        {
            EXPECT_EQ(e.getMessage(), "Only one peer-to-peer connection is allowed per application instance");
        }
        EXPECT_EQ(alice->user.sdk().countCalls("SteamAPI_ISteamMatchmaking_CreateLobby"), 0u);
    });
    // Destroyed while its creation is pending: the answer reaches nothing.
    alice->user.run([&] { alice->server.reset(); });
    // Two rounds let the destroyed server's creation answer arrive before the failure cases start.
    frames(2);

    struct Case
    {
        Outcome outcome;
        int result;
        std::string log;
    };
    // Each failed creation queues one event with client ID -1 and leaves the lobby ID at 0; a
    // refused call has no log line to check, so its empty log is skipped.
    for (const Case& c : {Case{Outcome::Answer, 2, "[error] Failed to create lobby (error code 2)"},
                          Case{Outcome::FailIO, 1, "[error] Failed to create lobby"},
                          Case{Outcome::Refuse, 1, ""}})
    {
        alice->user.sdk().setOutcome("CreateLobby", c.outcome, c.result);
        // Relay only, so these servers ask for none of the other methods.
        alice->host(2);
        frames(1);
        const std::vector<Event> events = alice->drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, 4);
        EXPECT_EQ(events[0].clientID, -1);
        EXPECT_EQ(alice->server->getLobbyID(), 0u);
        if (!c.log.empty())
        {
            EXPECT_TRUE(log.has(c.log)) << log.str();
        }
        alice->user.run([&] { alice->server.reset(); });
    }
}

// Over peer-to-peer and over relay the bot echoes the text back, and the client reports the echo
// with client ID -1.
TEST_F(SteamLobbyTest, ClientsOfABotsLobbyHearTheirMessagesBack)
{
    for (int method : {1, 2})
    {
        SCOPED_TRACE(method);
        LobbyClient& client = bob->connect(BotLobby, method);
        ASSERT_TRUE(until([&] { return client.getState() == kvn::net::Connected; }));
        EXPECT_EQ(client.getOwnerSteamID(), EchoBot);
        const std::string text = "hello over method " + std::to_string(method);
        bob->user.run([&] { client.send(bytesOf(text), 1); });
        std::vector<Event> events;
        ASSERT_TRUE(until([&] {
            for (Event& e : bob->drain(&client))
                events.push_back(std::move(e));
            return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.type == kvn::net::Message; });
        }));
        const auto message = std::find_if(events.begin(), events.end(), [](const Event& e) { return e.type == kvn::net::Message; });
        EXPECT_EQ(textOf(*message), text);
        EXPECT_EQ(message->clientID, -1);
    }
}

// The host reads a client's name again when Steam reports that it changed or was first set,
// and only then.
TEST_F(SteamLobbyTest, HostLearnsRenamesFromPersonaChanges)
{
    // The rename is scheduled in the world's bot events; running RenameFrame + 1 more rounds after
    // connecting puts it in the past, however many frames connecting took.
    constexpr int RenameFrame = 30;
    struct Case
    {
        std::int32_t flags;
        std::string name;
    };
    // Flags 0x0001 and 0x0400 make the host read the name again and get Robert; with 0x0002 the
    // host still reports Bob, although the rename happens in every case.
    for (const Case& c : {Case{0x0001, "Robert"}, Case{0x0400, "Robert"}, Case{0x0002, "Bob"}})
    {
        SCOPED_TRACE(c.flags);
        // Each case needs a world with its own persona change, and the players must be made after
        // installWorld, so both are destroyed first, Bob before Alice.
        bob.reset();
        alice.reset();
        kvn::steam::sdk::WorldDescription world = lobbyWorld();
        world.bots.personaChanges = {{kvntest::Bob, RenameFrame, "Robert", c.flags}};
        kvn::steam::sdk::installWorld(world);
        alice = std::make_unique<Player>("alice", kvntest::Alice);
        bob = std::make_unique<Player>("bob", kvntest::Bob);

        const std::uint64_t lobby = hostLobby();
        LobbyClient& client = bob->connect(lobby, 2);
        ASSERT_TRUE(until([&] { return client.getState() == kvn::net::Connected; }));
        const auto nameOfClient = [&] {
            std::string name;
            // Client 0 is Bob's only client.
            alice->user.run([&] { name = alice->server->getClientName(0); });
            return name;
        };
        ASSERT_EQ(nameOfClient(), "Bob");
        frames(RenameFrame + 1);
        EXPECT_EQ(nameOfClient(), c.name);
    }
}

// What a "reconnect" button or a switch back to a lobby does: the script disconnects its client
// (which leaves the lobby and is destroyed at once) and connects a new one to the same host, in
// the same frame or in the next. The new client connects, stays, and talks both ways.
struct RejoinCase
{
    // Used as the test name suffix and as the printed parameter.
    const char* name;
    // 1 for peer-to-peer and 2 for relay, as the instantiation names show.
    int method;
    // Connects to the bot's lobby instead of Alice's host; no host events are gathered then.
    bool bot;
    // Runs one round of frames between the old client's end and the new client's creation.
    bool frameBetween;
    // The bot's other lobby: the same peer behind another lobby.
    bool otherLobby = false;
    // The joiner runs frames of its own before the host's next one (a host that stalls, or runs
    // at a lower frame rate), so the host reads the old client's end and the new one's start in
    // one poll.
    bool joinerFirst = false;
};

// Lets gtest print a parameter by its case name.
void PrintTo(const RejoinCase& c, std::ostream* out) { *out << c.name; }

class SteamLobbyRejoinTest : public SteamLobbyTest, public ::testing::WithParamInterface<RejoinCase>
{
};

TEST_P(SteamLobbyRejoinTest, TheNewClientSurvivesTheEndOfTheClientBefore)
{
    const RejoinCase& c = GetParam();
    // The loopback method is not asked for: nothing here listens on ::1.
    const std::uint64_t lobby = c.bot ? BotLobby : hostLobby(3);
    ASSERT_NE(lobby, 0u);
    LobbyClient& first = bob->connect(lobby, c.method);
    ASSERT_TRUE(until([&] { return first.getState() == kvn::net::Connected; }));
    // The first client's connection events are thrown away, so only the second client's events are
    // checked.
    bob->drain(&first);

    bob->user.run([&] {
        first.disconnect(1);
        // The old client is destroyed in the same run as its disconnect, so it never polls its own
        // end.
        bob->clients.clear();
    });
    if (c.frameBetween)
        frames(1);
    LobbyClient& second = bob->connect(c.otherLobby ? OtherBotLobby : lobby, c.method);
    // Four of Bob's frames with the host idle, so Alice later reads the old client's end and the
    // new client's start in one poll.
    if (c.joinerFirst)
        for (int i = 0; i < 4; ++i)
            bob->frame();
    std::vector<Event> bobEvents, hostEvents;
    const auto gather = [&] {
        for (Event& e : bob->drain(&second))
            bobEvents.push_back(std::move(e));
        if (!c.bot)
            for (Event& e : alice->drain())
                hostEvents.push_back(std::move(e));
    };
    const auto isMessage = [](const Event& e) { return e.type == kvn::net::Message; };
    const auto messages = [&](const std::vector<Event>& events) {
        return std::count_if(events.begin(), events.end(), isMessage);
    };
    // The new client must leave Connecting before the send, since a send while connecting only
    // logs.
    ASSERT_TRUE(until([&] { return second.getState() != kvn::net::Connecting; }));
    bob->user.run([&] { second.send(bytesOf("after the rejoin"), 1); });
    if (!c.bot)
    {
        ASSERT_TRUE(until([&] {
            gather();
            return messages(hostEvents) == 1;
        }));
        const auto message = std::find_if(hostEvents.begin(), hostEvents.end(), isMessage);
        EXPECT_EQ(textOf(*message), "after the rejoin");
        alice->user.run([&] { alice->server->send(message->clientID, bytesOf("back to bob"), 1); });
    }
    ASSERT_TRUE(until([&] {
        gather();
        // Also stops on Disconnected, so a client that was lost fails the checks below instead of
        // waiting out the timeout.
        return messages(bobEvents) == 1 || second.getState() == kvn::net::Disconnected;
    }));
    // Three more rounds pick up late events, such as a stray disconnect of the new client.
    frames(3);
    gather();

    std::vector<std::pair<int, std::string>> seen;
    for (const Event& e : bobEvents)
        seen.emplace_back(e.type, e.type == kvn::net::Message ? textOf(e) : std::to_string(e.disconnectType));
    // The new client sees exactly one Connect, with disconnect type 0, and one message: the bot's
    // echo or Alice's reply.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{kvn::net::Connect, "0"},
                                                               {kvn::net::Message, c.bot ? "after the rejoin" : "back to bob"}}));
    EXPECT_EQ(second.getState(), kvn::net::Connected);
    if (!c.bot)
    {
        // The old client ended, the new one arrived and stays: one client of Bob's is listed.
        // When both reach the host in one poll, the old one still holds the plain identity as
        // the new one comes.
        ASSERT_TRUE(until([&] { return identities().size() == 1u; }));
        const std::string bob = std::to_string(kvntest::Bob);
        EXPECT_EQ(identities(), std::vector<std::string>{c.joinerFirst ? bob + ".1" : bob});
        std::vector<std::pair<int, int>> ends;
        for (const Event& e : hostEvents)
            if (e.type == kvn::net::Disconnect)
                ends.emplace_back(e.clientID, e.disconnectType);
        // The host sees exactly one end, client 0's, as a peer disconnect; the new client never
        // ends.
        EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{0, kvn::net::PeerDisconnected}}));
    }
}

// Eleven cases; only the one-frame cases vary otherLobby and joinerFirst, and each name becomes
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(Cases, SteamLobbyRejoinTest,
                         ::testing::Values(RejoinCase{"PeerToPeerEngineHostOneFrame", 1, false, false},
                                           RejoinCase{"PeerToPeerEchoBotOneFrame", 1, true, false},
                                           RejoinCase{"PeerToPeerEchoBotOtherLobbyOneFrame", 1, true, false, true},
                                           RejoinCase{"RelayEngineHostOneFrame", 2, false, false},
                                           RejoinCase{"RelayEchoBotOneFrame", 2, true, false},
                                           RejoinCase{"PeerToPeerEngineHostOneFrameJoinerFirst", 1, false, false, false, true},
                                           RejoinCase{"RelayEngineHostOneFrameJoinerFirst", 2, false, false, false, true},
                                           RejoinCase{"PeerToPeerEngineHostNextFrame", 1, false, true},
                                           RejoinCase{"PeerToPeerEchoBotNextFrame", 1, true, true},
                                           RejoinCase{"RelayEngineHostNextFrame", 2, false, true},
                                           RejoinCase{"RelayEchoBotNextFrame", 2, true, true}),
                         [](const ::testing::TestParamInfo<RejoinCase>& info) { return std::string(info.param.name); });

// Messages still on their way to a client when it ends (the bot's echoes of what it sent, or what
// the host sent it) were meant for it alone: the user's next client, to the same lobby or to
// another lobby of the same owner, made in the same frame or later, gets only what is sent to it.
// Relay connections and the later frames of peer-to-peer never mixed them up; they stay as
// controls.
struct StaleCase
{
    std::string name;
    int method;
    bool bot;
    bool otherLobby;
    // The number of rounds between the first client's end and the second client's creation: 0, 1
    // or 60.
    int framesBetween;
};

void PrintTo(const StaleCase& c, std::ostream* out) { *out << c.name; }

// Every combination of method (1 or 2), target (bot lobby, bot's other lobby, Alice's host) and
// gap (0, 1 or 60 rounds), which makes 18 cases; only target 1 uses the other lobby, and only
// target 2 is not a bot.
std::vector<StaleCase> staleCases()
{
    std::vector<StaleCase> cases;
    for (const int method : {1, 2})
        for (const int target : {0, 1, 2})
            for (const auto& [frames, when] : {std::pair{0, "SameFrame"}, {1, "NextFrame"}, {60, "SixtyFramesLater"}})
            {
                const char* who = target == 0 ? "EchoBot" : target == 1 ? "EchoBotOtherLobby" : "EngineHost";
                cases.push_back({std::string(method == 1 ? "PeerToPeer" : "Relay") + who + when, method, target != 2,
                                 target == 1, frames});
            }
    return cases;
}

class SteamStaleTrafficTest : public SteamLobbyTest, public ::testing::WithParamInterface<StaleCase>
{
};

TEST_P(SteamStaleTrafficTest, TheNextClientGetsOnlyWhatIsSentToIt)
{
    const StaleCase& c = GetParam();
    const std::uint64_t lobby = c.bot ? BotLobby : hostLobby(3);
    ASSERT_NE(lobby, 0u);
    LobbyClient& first = bob->connect(lobby, c.method);
    // For Alice's host it also waits until she lists the client, so her sends below have a client
    // ID to go to.
    ASSERT_TRUE(until([&] { return first.getState() == kvn::net::Connected && (c.bot || !identities().empty()); }));
    bob->drain(&first);
    // Three messages are left on their way to the first client: either echoes of what it sent to
    // the bot, or Alice's sends to her first listed client.
    for (int i = 1; i <= 3; ++i)
    {
        const std::string text = "old " + std::to_string(i);
        if (c.bot)
            bob->user.run([&] { first.send(bytesOf(text), 1); });
        else
            alice->user.run([&] { alice->server->send(alice->server->getClientIDs().front(), bytesOf(text), 1); });
    }
    bob->user.run([&] {
        // Ended and destroyed with no frame in between, so the old messages are still on their
        // way.
        first.disconnect(1);
        bob->clients.clear();
    });
    frames(c.framesBetween);
    LobbyClient& second = bob->connect(c.otherLobby ? OtherBotLobby : lobby, c.method);

    std::vector<Event> bobEvents, hostEvents;
    const auto gather = [&] {
        for (Event& e : bob->drain(&second))
            bobEvents.push_back(std::move(e));
        if (!c.bot)
            for (Event& e : alice->drain())
                hostEvents.push_back(std::move(e));
    };
    const auto isMessage = [](const Event& e) { return e.type == kvn::net::Message; };
    ASSERT_TRUE(until([&] { return second.getState() != kvn::net::Connecting; }));
    bob->user.run([&] { second.send(bytesOf("new"), 1); });
    if (!c.bot)
    {
        // The host sends it back.
        ASSERT_TRUE(until([&] {
            gather();
            return std::any_of(hostEvents.begin(), hostEvents.end(), isMessage);
        }));
        const auto message = std::find_if(hostEvents.begin(), hostEvents.end(), isMessage);
        // Alice sends the new message back to the client that sent it.
        alice->user.run([&] { alice->server->send(message->clientID, message->message, 1); });
    }
    ASSERT_TRUE(until([&] {
        gather();
        return std::any_of(bobEvents.begin(), bobEvents.end(), isMessage) || second.getState() == kvn::net::Disconnected;
    }));
    frames(3);
    gather();

    std::vector<std::pair<int, std::string>> seen;
    for (const Event& e : bobEvents)
        seen.emplace_back(e.type, e.type == kvn::net::Message ? textOf(e) : std::to_string(e.disconnectType));
    // No old message may reach the second client: only its Connect and the echo of new.
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{kvn::net::Connect, "0"}, {kvn::net::Message, "new"}}));
    EXPECT_EQ(second.getState(), kvn::net::Connected);
}

// Case names come from staleCases and become the test suffixes.
INSTANTIATE_TEST_SUITE_P(Cases, SteamStaleTrafficTest, ::testing::ValuesIn(staleCases()),
                         [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// A client ended in the frame it was made, before its join was answered: the platform completes
// the join all the same, and the user must not stay in that lobby. Ending clients of two lobbies
// and making one of the first again, all in one frame, leaves the user in the first lobby only.
TEST_F(SteamLobbyTest, AJoinAnsweredAfterItsClientEndedLeavesNoMembership)
{
    // The lobby's member list as the fake SDK holds it, read as Bob.
    const auto members = [&](std::uint64_t lobby) {
        std::vector<std::uint64_t> found;
        bob->user.run([&] { found = kvn::steam::sdk::findLobby(bob->user.sdk(), lobby)->members; });
        return found;
    };
    for (const int method : {1, 2})
        for (const bool backAgain : {false, true})
        {
            SCOPED_TRACE(std::to_string(method) + (backAgain ? ", back again" : ""));
            LobbyClient* kept = nullptr;
            // All of this happens in one run, with no frame in between: without backAgain only a
            // BotLobby client is made and ended; with it, a client of each lobby is made and
            // ended, then a kept BotLobby client is made.
            bob->user.run([&] {
                for (const std::uint64_t lobby : {BotLobby, OtherBotLobby})
                {
                    auto client = std::make_unique<LobbyClient>(bob->user.api.get(), lobby, method);
                    // The temporary client is destroyed at the end of the loop body, right after
                    // its disconnect and before any join answer.
                    client->disconnect(1);
                    if (!backAgain)
                        break;
                }
                if (backAgain)
                {
                    bob->clients.push_back(std::make_unique<LobbyClient>(bob->user.api.get(), BotLobby, method));
                    kept = bob->clients.back().get();
                }
            });
            // Sixty rounds let the joins be answered and any leaves they call for take place.
            frames(60);
            // Bob stays in BotLobby only when a kept client uses it, and he is listed after the
            // bot.
            EXPECT_EQ(members(BotLobby), backAgain ? (std::vector<std::uint64_t>{EchoBot, kvntest::Bob})
                                                   : std::vector<std::uint64_t>{EchoBot});
            EXPECT_EQ(members(OtherBotLobby), std::vector<std::uint64_t>{EchoBot});
            if (kept)
            {
                EXPECT_EQ(kept->getState(), kvn::net::Connected);
                bob->user.run([&] {
                    kept->disconnect(1);
                    bob->clients.clear();
                });
                frames(2);
                // Once the kept client has ended, two rounds take Bob out of the lobby.
                EXPECT_EQ(members(BotLobby), std::vector<std::uint64_t>{EchoBot});
            }
        }
}

// Two clients of one user in a lobby share its membership: it lasts while either is there. The
// first one's end leaves the lobby to the other, a client made in the same frame rides on it too,
// and the last one to end leaves it.
TEST_F(SteamLobbyTest, ASharedMembershipLastsWhileAnyClientUsesIt)
{
    const std::uint64_t lobby = hostLobby();
    ASSERT_NE(lobby, 0u);
    const auto members = [&] {
        std::vector<std::uint64_t> found;
        bob->user.run([&] { found = kvn::steam::sdk::findLobby(bob->user.sdk(), lobby)->members; });
        return found;
    };
    // Disconnects and destroys just this client, leaving Bob's other clients in place.
    const auto drop = [&](LobbyClient& client) {
        bob->user.run([&] {
            client.disconnect(1);
            std::erase_if(bob->clients, [&](const auto& held) { return held.get() == &client; });
        });
    };
    // Over relay, and with a first client over peer-to-peer.
    for (const int firstMethod : {2, 1})
    {
        SCOPED_TRACE(firstMethod);
        LobbyClient& first = bob->connect(lobby, firstMethod);
        ASSERT_TRUE(until([&] { return first.getState() == kvn::net::Connected; }));
        LobbyClient& second = bob->connect(lobby, 2);
        ASSERT_TRUE(until([&] { return second.getState() == kvn::net::Connected; }));
        // third is made right after first ends, with no frame in between.
        drop(first);
        LobbyClient& third = bob->connect(lobby, 2);
        frames(2);
        // Bob is still a member after first's end, because second and third use the same
        // membership.
        EXPECT_EQ(members(), (std::vector<std::uint64_t>{kvntest::Alice, kvntest::Bob}));
        ASSERT_TRUE(until([&] { return third.getState() == kvn::net::Connected; }));
        bob->user.run([&] {
            second.send(bytesOf("second"), 1);
            third.send(bytesOf("third"), 1);
        });
        std::vector<std::string> heard;
        ASSERT_TRUE(until([&] {
            for (const Event& e : alice->drain())
                if (e.type == kvn::net::Message)
                    heard.push_back(textOf(e));
            return heard.size() >= 2;
        }));
        // Both clients reach Alice over the shared membership, in the order they sent.
        EXPECT_EQ(heard, (std::vector<std::string>{"second", "third"}));
        drop(second);
        frames(2);
        EXPECT_EQ(members(), (std::vector<std::uint64_t>{kvntest::Alice, kvntest::Bob}));
        drop(third);
        frames(2);
        // Only the last client's end takes Bob out of the lobby.
        EXPECT_EQ(members(), std::vector<std::uint64_t>{kvntest::Alice});
        // The host must list no clients before the next pass, and its queued events are thrown
        // away.
        ASSERT_TRUE(until([&] { return identities().empty(); }));
        alice->drain();
    }
}

// Peer-to-peer packets name no connection, so a user has one peer-to-peer connection with another
// at a time: a second client to the same owner, through the same lobby or another of its lobbies,
// is refused, and the first one goes on alone, hearing only its own echoes, also once the second is
// gone. Over relay each client has a connection of its own (a control).
TEST_F(SteamLobbyTest, ASecondPeerToPeerClientToTheSameOwnerIsRefusedAndTheFirstGoesOn)
{
    struct Case
    {
        const char* name;
        std::uint64_t lobby;
        int method;
    };
    for (const Case& c : {Case{"same lobby", BotLobby, 1}, Case{"other lobby", OtherBotLobby, 1},
                          Case{"relay (control)", BotLobby, 2}})
    {
        SCOPED_TRACE(c.name);
        LogCapture log({"LobbyClient"});
        // first always goes to the bot over peer-to-peer; only second varies from case to case.
        LobbyClient& first = bob->connect(BotLobby, 1);
        ASSERT_TRUE(until([&] { return first.getState() == kvn::net::Connected; }));
        bob->drain(&first);
        LobbyClient& second = bob->connect(c.lobby, c.method);
        ASSERT_TRUE(until([&] { return second.getState() != kvn::net::Connecting; }));
        // Any second peer-to-peer client to the bot is refused, through either of its lobbies; a
        // relay client is not refused.
        const bool refused = c.method == 1;
        std::vector<std::pair<int, int>> ends;
        for (const Event& e : bob->drain(&second))
            ends.emplace_back(e.type, e.disconnectType);
        if (refused)
        {
            // The refused client gets one error disconnect and nothing else, and the log names the
            // bot as the owner that is already connected.
            EXPECT_EQ(ends, (std::vector<std::pair<int, int>>{{kvn::net::Disconnect, kvn::net::ConnectionError}}));
            EXPECT_TRUE(log.has("[error] A peer-to-peer connection to lobby owner " + std::to_string(EchoBot) +
                                " is open already"))
                << log.str();
        }
        bob->user.run([&] {
            first.send(bytesOf("first"), 1);
            if (!refused)
                second.send(bytesOf("second"), 1);
        });
        frames(3);
        const auto texts = [&](LobbyClient& client) {
            std::vector<std::string> out;
            for (const Event& e : bob->drain(&client))
                out.push_back(e.type == kvn::net::Message ? textOf(e) : "event " + std::to_string(e.type));
            return out;
        };
        // first hears only its own echo, never second's, and a refused second hears nothing.
        EXPECT_EQ(texts(first), std::vector<std::string>{"first"});
        EXPECT_EQ(texts(second), refused ? std::vector<std::string>{} : std::vector<std::string>{"second"});

        // The second one goes; the first stays and talks.
        bob->user.run([&] {
            second.disconnect(1);
            std::erase_if(bob->clients, [&](const auto& held) { return held.get() == &second; });
        });
        frames(3);
        bob->user.run([&] { first.send(bytesOf("still here"), 1); });
        frames(3);
        EXPECT_EQ(first.getState(), kvn::net::Connected);
        // After second is gone, first still gets its echoes, so ending the second client left the
        // first client's connection open.
        EXPECT_EQ(texts(first), std::vector<std::string>{"still here"});
        bob->user.run([&] {
            first.disconnect(1);
            bob->clients.clear();
        });
        // Two rounds after the last end, before the next case connects again.
        frames(2);
    }
}

} // namespace
