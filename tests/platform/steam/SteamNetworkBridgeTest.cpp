// Hosting listens on the loopback port ::1 41305: ctest runs this file under a resource lock
// (tests/CMakeLists.txt).

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/Display.hpp"
#include "platform/steam/LobbyQuery.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/support/ClientGame.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::LobbyQuery;
using kvn::steam::SteamAPI;
using kvn::steam::sdk::LobbyDataAnswer;
using kvn::steam::sdk::LobbyInfo;

namespace
{

// Builds a lobby of the test app owned by Bob whose members count up from Bob, with a limit of 4;
// coopLobby(700, 2) gives members Bob and Bob+1 and the name "room 700".
LobbyInfo coopLobby(std::uint64_t id, int members, LobbyDataAnswer answer = LobbyDataAnswer::Answer)
{
    LobbyInfo info;
    info.lobbyID = id;
    info.appID = kvntest::TestAppID;
    info.owner = kvntest::Bob;
    for (int i = 0; i < members; ++i)
        info.members.push_back(kvntest::Bob + static_cast<std::uint64_t>(i));
    info.memberLimit = 4;
    info.data = {{"name", "room " + std::to_string(id)}, {"mode", "coop"}};
    info.dataAnswer = answer;
    return info;
}

class SteamNetworkBridgeTest : public ::testing::Test
{
protected:
    // stop() also runs when a test failed before start() finished, which is why it checks game
    // first.
    ~SteamNetworkBridgeTest() override { stop(); }

    // Lobby 700 is listed; Bob plays in lobby 701, whose data request is answered only when
    // `friendAnswers`.
    void start(bool withSteam, bool friendAnswers = true)
    {
        kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
        world.matchmaking.lobbies = {coopLobby(700, 2),
                                     coopLobby(701, 1, friendAnswers ? LobbyDataAnswer::Answer : LobbyDataAnswer::Never)};
        world.matchmaking.friends[kvntest::Alice] = {kvntest::Bob};
        // Bob, Alice's friend, is shown playing the test app in lobby 701, which makes 701 a
        // friend's lobby in search results.
        world.matchmaking.playing = {{kvntest::Bob, kvntest::TestAppID, 701}};
        kvn::steam::sdk::installWorld(world);
        std::unique_ptr<SteamAPI> api;
        if (withSteam)
        {
            api = SteamAPI::create(0, false);
            // This ASSERT only leaves start(), so a failed create still goes on to build a game,
            // only without a Steam API.
            ASSERT_TRUE(api);
        }
        client.files->setFile("scripts/init.lua", "bridge.script.setEventFunction(function() end) return true");
        // With withSteam false, api is still null here, so the game is built without Steam.
        game = std::make_shared<kvn::SteamGame>(client.root.get(), std::move(api), nullptr);
        client.game = game;
        client.interface->getRootContainer().add(game);
        game->setSize(64, 64);
        game->reset();
        // The holder reads time from the fixture's now, so tests step time by adding to now before
        // a tick.
        holder().setClock([this] { return now; });
    }
    void stop()
    {
        if (!game)
            return;
        // The game is removed from the root container and both shared pointers are dropped before
        // the frame runs.
        client.interface->getRootContainer().remove(game.get());
        client.game.reset();
        game.reset();
        client.application.runFrame();
    }
    // Runs a chunk and answers its first result as text.
    std::string run(const std::string& code)
    {
        lua::CallResult result = client.run(code);
        EXPECT_TRUE(result.valid()) << result.getErrorText() << "\n" << code;
        // On a failed chunk the EXPECT above already reports the error; answering an empty string
        // lets the caller's own comparison fail too, without throwing.
        return result.valid() ? result.get<std::string>(0) : std::string();
    }
    kvn::steam::SteamHolder& holder() { return game->getSteamHolder(); }

    sf::Time now = sf::seconds(1000);
    kvntest::SteamEnvironment steam;
    platformtest::ClientGame client;
    std::shared_ptr<kvn::SteamGame> game;
};

TEST_F(SteamNetworkBridgeTest, SearchSlotsAreReusedExpireAndTakeOnlyFinishedResults)
{
    start(true, false);
    kvn::steam::SteamHolder& h = holder();
    // Slot 0 waits for Bob's lobby, which never answers; slot 1 has no friends to wait for.
    const int waiting = h.startLobbyQuery({});
    // Refusing the friend count leaves the second search no friend lobby to wait for, so one tick
    // finishes it.
    steam.sdk().setOutcome("GetFriendCount", kvn::steam::sdk::Outcome::Refuse);
    const int quick = h.startLobbyQuery({});
    EXPECT_EQ(waiting, 0);
    EXPECT_EQ(quick, 1);
    std::vector<LobbyQuery::Result> out;
    EXPECT_FALSE(h.takeLobbyQueryResults(quick, out)) << "still running";
    h.tick();
    // An unknown number, negative, one past the slots, very large or still running: each is
    // refused and out is left to the valid call below.
    for (int number : {-1, 2, 1 << 30, waiting})
        EXPECT_FALSE(h.takeLobbyQueryResults(number, out)) << number;
    ASSERT_TRUE(h.takeLobbyQueryResults(quick, out));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].lobby, 700u);
    // The friend lookup was refused, so lobby 701 is not marked as a friend's.
    EXPECT_FALSE(out[1].isFriend);
    EXPECT_FALSE(h.takeLobbyQueryResults(quick, out)) << "taken";
    // Slot 1 was last in the list, so freeing it shrinks the list back to slot 0 alone.
    EXPECT_EQ(h.getLobbyQuerySlots().size(), 1u) << "the list shrinks from its end";

    // The freed number is handed out again while the first search still runs.
    now += sf::seconds(10);
    // At 1010 s slot 1 is free again and handed out before a new slot 2 is appended.
    EXPECT_EQ(h.startLobbyQuery({}), 1);
    EXPECT_EQ(h.startLobbyQuery({}), 2);
    h.tick();

    // 30 seconds after its start a search is gone, finished or not, with its registrations.
    steam.sdk().clearJournal();
    // At 1030 s slot 0 is 30 s old and expires; slots 1 and 2 started at 1010 s and stay, so the
    // list keeps its length with an empty front slot.
    now += sf::seconds(20);
    h.tick();
    EXPECT_EQ(h.getLobbyQuerySlots().size(), 3u);
    EXPECT_FALSE(h.getLobbyQuerySlots()[0]);
    EXPECT_GE(steam.sdk().countCalls("SteamAPI_UnregisterCallback"), 1u) << "slot 0's lobby-data callback";
    EXPECT_FALSE(h.takeLobbyQueryResults(waiting, out)) << "expired";
    const SteamLobbyDataUpdate late{701, 701, 1};
    std::vector<unsigned char> bytes(sizeof(late));
    std::memcpy(bytes.data(), &late, sizeof(late));
    // A lobby data update for 701 arrives after the search waiting for it has been destroyed.
    steam.sdk().raiseCallback(SteamLobbyDataUpdateCallback, bytes);
    h.tick(); // reaches no destroyed search (the sanitizer would see it)
    // At 1050 s slots 1 and 2 are 40 s old, so both expire untaken and the list empties.
    now += sf::seconds(20);
    h.tick();
    EXPECT_TRUE(h.getLobbyQuerySlots().empty()) << "results not taken within 30 seconds are lost";
}

TEST_F(SteamNetworkBridgeTest, LobbyFunctionsFromScripts)
{
    start(true);
    // Join requests: one raised before the first poll is never reported.
    kvn::steam::sdk::raiseLobbyInviteAccepted(steam.sdk(), 700, kvntest::Bob);
    holder().tick();
    // The first join request was raised before any poll and is not reported, so nil comes back.
    EXPECT_EQ(run("return tostring(bridge.network.client.pollSteamJoinRequest())"), "nil");
    kvn::steam::sdk::raiseLobbyInviteAccepted(steam.sdk(), 700, kvntest::Bob);
    holder().tick();
    EXPECT_EQ(run("local r = bridge.network.client.pollSteamJoinRequest() return r.type .. ' ' .. r.data"), "lobby 700");
    kvn::steam::sdk::raiseRichPresenceJoin(steam.sdk(), kvntest::Bob, "+connect 9");
    holder().tick();
    EXPECT_EQ(run("local r = bridge.network.client.pollSteamJoinRequest() return r.type .. ' ' .. r.data"), "richPresence +connect 9");

    // A search: numbers cut to integers, results moved out once.
    steam.sdk().clearJournal();
    // resultLimit 10.9 reaches the filter as 10, no distanceLimit gives a distance filter of 1,
    // and polling before a tick answers nil.
    EXPECT_EQ(run("search = bridge.steam.lobby.query({resultLimit = 10.9}) "
                  "return tostring(search) .. ' ' .. tostring(bridge.steam.lobby.pollQueryResult(search))"),
              "0 nil");
    const auto& journal = steam.sdk().getJournal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(10)"),
              journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(1)"),
              journal.end());
    holder().tick();
    // Lobby 701 is flagged as a friend's because Alice's friend Bob plays in it; the second poll
    // answers nil since the list was already moved out.
    EXPECT_EQ(run(R"(
        local list = bridge.steam.lobby.pollQueryResult(search)
        local out = {}
        for i, l in ipairs(list) do
            out[#out + 1] = string.format("%s %d/%d %s %s", l.id, l.players, l.maxPlayers, tostring(l.friend), l.data.name)
        end
        return table.concat(out, ", ") .. " | " .. tostring(bridge.steam.lobby.pollQueryResult(search)))"),
              "700 2/4 false room 700, 701 1/4 true room 701 | nil");
    // A limit too large for an int reaches the filter as 2147483647, and a non-number
    // distanceLimit still starts search 0, whose slot was freed when its results were taken.
    EXPECT_EQ(run("return tostring(bridge.steam.lobby.query({resultLimit = 1e300, distanceLimit = 'far'}))"), "0");
    EXPECT_NE(std::find(journal.begin(), journal.end(),
                        "SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(2147483647)"),
              journal.end());

    // Lobby data, visibility and ping.
    EXPECT_EQ(run("local d = bridge.steam.lobby.getMetaData('700') return d.name .. ' ' .. d.mode"), "room 700 coop");
    EXPECT_EQ(run("return bridge.steam.lobby.getMetaData('700', 'mode')"), "coop");
    // An unknown lobby answers nil rather than an empty value.
    EXPECT_EQ(run("return tostring(bridge.steam.lobby.getMetaData('999', 'mode'))"), "nil");
    EXPECT_EQ(run("return tostring(bridge.steam.ping.estimatePingTo('junk'))"), "-1000");
    EXPECT_EQ(run("return tostring(bridge.steam.ping.estimatePingTo(bridge.steam.ping.getLocation()))"), "5");
    EXPECT_EQ(run("return tostring(bridge.steam.initAuthentication())"), "true");
    // Lobby ID '0' opens no dialog, so only the '700' call reaches the SDK.
    run("bridge.steam.lobby.openInvitationOverlay('0') bridge.steam.lobby.openInvitationOverlay('700')");
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog"), 1u);

    // Hosting: the lobby ID is "0" until the lobby exists; a second server is refused.
    kvntest::LogCapture log({"SteamNetworkBridge"});
    // The lobby ID stays "0" until the next tick has created the lobby.
    EXPECT_EQ(run("host = bridge.network.server.hostSteam(1, 4) return bridge.network.server.getSteamLobbyID(host)"), "0");
    EXPECT_EQ(run("return tostring(bridge.network.server.hostSteam(1, 4))"), "-1");
    EXPECT_TRUE(log.has("[error] Only one peer-to-peer connection is allowed per application instance")) << log.str();
    holder().tick();
    const std::string id = run("return bridge.network.server.getSteamLobbyID(host)");
    ASSERT_NE(id, "0");
    run("bridge.steam.lobby.setVisibility('" + id + "', true)");
    EXPECT_EQ(kvn::steam::sdk::findLobby(steam.sdk(), std::stoull(id))->type, 1);
    run("bridge.steam.lobby.setVisibility('" + id + "', false) bridge.steam.lobby.setMetaData('" + id + "', 'k', 'v')");
    EXPECT_EQ(kvn::steam::sdk::findLobby(steam.sdk(), std::stoull(id))->type, 0);
    EXPECT_EQ(run("return bridge.steam.lobby.getMetaData('" + id + "', 'k')"), "v");
    run("bridge.steam.lobby.unsetMetaData('" + id + "', 'k') bridge.steam.lobby.setJoinable('" + id + "', false)");
    // Once unset, the key of an existing lobby reads as an empty string rather than nil.
    EXPECT_EQ(run("return bridge.steam.lobby.getMetaData('" + id + "', 'k')"), "");
    EXPECT_FALSE(kvn::steam::sdk::findLobby(steam.sdk(), std::stoull(id))->joinable);

    // Clients: the lobby ID and the host, "" for a handle that is no Steam lobby client.
    EXPECT_EQ(run("c = bridge.network.client.connectSteam('700') "
                  "return bridge.network.client.getSteamLobbyID(c) .. ' ' .. bridge.network.client.getLobbyOwnerSteamID(c)"),
              "700 0");
    // c + 1 and 999 are no Steam lobby client handles, so both lookups answer empty strings.
    EXPECT_EQ(run("return '[' .. bridge.network.client.getSteamLobbyID(c + 1) .. bridge.network.client.getLobbyOwnerSteamID(999) .. ']'"),
              "[]");
    // A peering client joins the lobby whatever method it is given (8 would read the ID as a host).
    EXPECT_EQ(run("return bridge.network.client.getSteamLobbyID(bridge.network.client.connectSteam('701', true, 8))"), "701");
}

TEST_F(SteamNetworkBridgeTest, SearchOptionsAreReadAsScriptsIndexThem)
{
    start(true);
    struct Case
    {
        const char* options;
        int results;
        int distance;
    };
    // Fields held by a userdata's __index, and a field a table inherits through its metatable.
    for (const Case& c : {Case{"local p = newproxy(true) getmetatable(p).__index = {resultLimit = 7, distanceLimit = 3} "
                               "return p", 7, 3},
                          Case{"return setmetatable({}, {__index = {resultLimit = 5}})", 5, 1},
                          Case{"return setmetatable({distanceLimit = 2}, {__index = function(_, k) "
                               "return k == 'resultLimit' and 9 or nil end})", 9, 2}})
    {
        SCOPED_TRACE(c.options);
        steam.sdk().clearJournal();
        EXPECT_NE(run(std::string("local function options() ") + c.options +
                      " end search = bridge.steam.lobby.query(options()) return tostring(search)"),
                  "-1");
        const auto& journal = steam.sdk().getJournal();
        const auto logged = [&](const std::string& entry)
        { return std::find(journal.begin(), journal.end(), entry) != journal.end(); };
        EXPECT_TRUE(logged("SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(" +
                           std::to_string(c.results) + ")"));
        EXPECT_TRUE(logged("SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(" +
                           std::to_string(c.distance) + ")"));
        // The search is finished and its results taken before the next case begins.
        holder().tick();
        run("return tostring(bridge.steam.lobby.pollQueryResult(search))");
    }
}

TEST_F(SteamNetworkBridgeTest, WithoutSteamNeutralValues)
{
    start(false);
    kvntest::LogCapture log({"SteamNetworkBridge"});
    steam.sdk().clearJournal();
    // Without Steam, the setters do nothing and each getter answers a neutral value, in order:
    // nil, -1, nil, nil, an empty location, -1000, false, and -1 for both connection calls.
    EXPECT_EQ(run(R"(
        local b = bridge
        b.steam.lobby.setJoinable('1', true) b.steam.lobby.setVisibility('1', true)
        b.steam.lobby.setMetaData('1', 'k', 'v') b.steam.lobby.unsetMetaData('1', 'k')
        b.steam.lobby.openInvitationOverlay('1')
        return table.concat({tostring(b.network.client.pollSteamJoinRequest()), tostring(b.steam.lobby.query()),
            tostring(b.steam.lobby.pollQueryResult(0)), tostring(b.steam.lobby.getMetaData('1')),
            '[' .. b.steam.ping.getLocation() .. ']', tostring(b.steam.ping.estimatePingTo('x')),
            tostring(b.steam.initAuthentication()), tostring(b.network.client.connectSteam('1')),
            tostring(b.network.server.hostSteam(1, 4))}, ' '))"),
              "nil -1 nil nil [] -1000 false -1 -1");
    // An empty journal shows that no call reached the SDK, the setters included.
    EXPECT_TRUE(steam.sdk().getJournal().empty());
    // The refused client connection logs a warning, while the refused hosting logs an error.
    EXPECT_TRUE(log.has("[warning] Error connecting to Steam lobby: The Steam API is not available"));
    EXPECT_TRUE(log.has("[error] The Steam API is not available"));
}

} // namespace
