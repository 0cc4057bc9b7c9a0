/*
 * Tests the lobby search over simulated Steam worlds. Each Search installs a world of lobbies and
 * friends' games, sets how chosen SDK requests behave, creates a SteamAPI, and then starts a
 * LobbyQuery whose callback counts deliveries and keeps the results, pumping a number of frames.
 * The results combine the platform's lobby list with lobbies that friends, or the user, play in
 * this game, the latter marked as friend lobbies. A table of cases checks what is found, whether
 * anything is delivered and which log lines appear; further tests cover one lobby reached both
 * ways, the list filters and reading lobby data.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/LobbyQuery.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::LobbyQuery;
using kvn::steam::SteamAPI;
using kvn::steam::sdk::LobbyDataAnswer;
using kvn::steam::sdk::LobbyInfo;
using kvn::steam::sdk::Outcome;
using kvn::steam::sdk::PlayingInfo;
using kvn::steam::sdk::WorldDescription;

namespace
{

// Game ids carry more than the app in their upper bits.
constexpr std::uint64_t ThisGame = (7ull << 56) | kvntest::TestAppID;
// Shares ThisGame's upper bits and differs only in the app, so the cases tell games apart by the
// app alone.
constexpr std::uint64_t OtherGame = (7ull << 56) | (kvntest::TestAppID + 1);

// Members get ids 90000 and up, the limit is 8, and listed picks the lobby type; answer decides
// how the lobby replies to a data request.
LobbyInfo searchLobby(std::uint64_t id, int members, bool listed = true, LobbyDataAnswer answer = LobbyDataAnswer::Answer)
{
    LobbyInfo info;
    info.lobbyID = id;
    info.appID = kvntest::TestAppID;
    info.owner = kvntest::Bob;
    for (int i = 0; i < members; ++i)
        info.members.push_back(90000 + static_cast<std::uint64_t>(i));
    info.memberLimit = 8;
    info.type = listed ? 2 : 0;
    info.data = {{"name", "lobby " + std::to_string(id)}};
    info.dataAnswer = answer;
    return info;
}

// The test world with Alice's friends Bob and Carol, and the given lobbies and games.
WorldDescription world(std::vector<LobbyInfo> lobbies, std::vector<PlayingInfo> playing)
{
    // Adds Carol as a user and makes Bob and Carol Alice's friends on top of the base test world.
    WorldDescription w = kvntest::testWorld();
    w.users.push_back({kvntest::Carol, "Carol"});
    w.matchmaking.friends[kvntest::Alice] = {kvntest::Bob, kvntest::Carol};
    w.matchmaking.lobbies = std::move(lobbies);
    w.matchmaking.playing = std::move(playing);
    return w;
}

// Lets trace messages of the search through while it lives.
class TraceLevel
{
public:
    // The logger is raised to trace for this object's lifetime and set back to debug when it goes.
    TraceLevel() : logger("LobbyQuery") { logger.get()->set_level(spdlog::level::trace); }
    ~TraceLevel() { logger.get()->set_level(spdlog::level::debug); }

private:
    Logger logger;
};

// One search over a world of its own, pumped a few frames.
class Search
{
public:
    // The world and the request outcomes are in place before the API is created; steam is the
    // first member, so its SDK already exists in this body.
    Search(WorldDescription w, std::vector<std::pair<std::string, Outcome>> outcomes = {})
    {
        kvn::steam::sdk::installWorld(std::move(w));
        for (const auto& [request, outcome] : outcomes)
            steam.sdk().setOutcome(request, outcome);
        api = SteamAPI::create(0, false);
    }

    // Each call builds a new query, replacing any earlier one; a delivery adds to deliveries and
    // replaces the stored results.
    void run(int frames = 3)
    {
        query = std::make_unique<LobbyQuery>(*api);
        query->start([this](std::vector<LobbyQuery::Result> r) {
            ++deliveries;
            results = std::move(r);
        });
        pump(frames);
    }
    void pump(int frames)
    {
        for (int i = 0; i < frames; ++i)
            api->runFrame();
    }
    // "id" or "id friend" per result, in order.
    std::vector<std::string> found() const
    {
        std::vector<std::string> out;
        // Dereferences results, so callers must first check that a delivery happened.
        for (const LobbyQuery::Result& r : *results)
            out.push_back(std::to_string(r.lobby) + (r.isFriend ? " friend" : ""));
        return out;
    }

    kvntest::SteamEnvironment steam;
    TraceLevel trace;
    kvntest::LogCapture log{{"LobbyQuery"}};
    std::unique_ptr<SteamAPI> api;
    std::unique_ptr<LobbyQuery> query;
    std::optional<std::vector<LobbyQuery::Result>> results;
    int deliveries = 0;
};

struct SearchCase
{
    const char* name;
    std::vector<LobbyInfo> lobbies;
    std::vector<PlayingInfo> playing;
    std::vector<std::pair<std::string, Outcome>> outcomes;
    // None: the search has not finished.
    std::optional<std::vector<std::string>> found;
    std::vector<std::string> logs;
};

TEST(LobbyQueryTest, Searches)
{
    // Empty lobbies are dropped even when a friend plays in them; a friend's unlisted lobby is
    // added as a friend lobby; a failed list still completes with the friends' lobbies, while a
    // refused list or a friend lobby that never answers leaves the search undelivered after three
    // frames.
    const std::vector<SearchCase> cases = {
        {"empty lobbies are dropped, also a friend's",
         {searchLobby(101, 2), searchLobby(102, 0), searchLobby(103, 0, false)},
         {{kvntest::Bob, ThisGame, 103}},
         {},
         std::vector<std::string>{"101"},
         {"Lobby 102 is empty, skipping...", "Lobby 103 is empty, skipping...", "Found lobby 101 with 2/8 players"}},
        {"a friend's lobby left out of the list is found",
         {searchLobby(101, 2), searchLobby(104, 3, false)},
         {{kvntest::Carol, ThisGame, 104}},
         {},
         std::vector<std::string>{"101", "104 friend"},
         {"Added lobby 104 to results list"}},
        {"a friend in another game adds nothing; the list alone finishes",
         {searchLobby(101, 2), searchLobby(105, 3, false)},
         {{kvntest::Bob, OtherGame, 105}},
         {},
         std::vector<std::string>{"101"},
         {}},
        {"the user's own lobby is looked up",
         {searchLobby(106, 1, false)},
         {{kvntest::Alice, ThisGame, 106}},
         {},
         std::vector<std::string>{"106 friend"},
         {}},
        {"a failed friend answer only ends the wait for it",
         {searchLobby(101, 2), searchLobby(107, 2, false, LobbyDataAnswer::Fail)},
         {{kvntest::Bob, ThisGame, 107}},
         {},
         std::vector<std::string>{"101"},
         {}},
        {"a list with an I/O failure completes with the friends' lobbies",
         {searchLobby(101, 2), searchLobby(108, 2, false)},
         {{kvntest::Bob, ThisGame, 108}},
         {{"RequestLobbyList", Outcome::FailIO}},
         std::vector<std::string>{"108 friend"},
         {}},
        {"a friend lobby that never answers keeps the search open",
         {searchLobby(101, 2), searchLobby(109, 2, false, LobbyDataAnswer::Never)},
         {{kvntest::Bob, ThisGame, 109}},
         {},
         std::nullopt,
         {}},
        {"a refused list request never finishes",
         {searchLobby(101, 2)},
         {},
         {{"RequestLobbyList", Outcome::Refuse}},
         std::nullopt,
         {}},
        {"without a friends list only the platform's list counts",
         {searchLobby(101, 2), searchLobby(106, 1, false)},
         {{kvntest::Alice, ThisGame, 106}},
         {{"GetFriendCount", Outcome::Refuse}},
         std::vector<std::string>{"101"},
         {}},
    };
    for (const SearchCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Search search(world(c.lobbies, c.playing), c.outcomes);
        search.run();
        // No delivery is expected within the three frames run.
        if (!c.found)
        {
            EXPECT_EQ(search.deliveries, 0);
            continue;
        }
        // Finished searches deliver exactly once.
        EXPECT_EQ(search.deliveries, 1);
        ASSERT_TRUE(search.results);
        EXPECT_EQ(search.found(), *c.found);
        for (const std::string& line : c.logs)
            EXPECT_TRUE(search.log.has(line)) << line << "\n" << search.log.str();
    }
}

TEST(LobbyQueryTest, LobbyInTheListAndThroughAFriendIsReportedOnceWithTheFriendsData)
{
    // Bob's lobby 111 is answered by hand, after the list, so its data can change in between.
    Search search(world({searchLobby(110, 2), searchLobby(111, 2, true, LobbyDataAnswer::Never), searchLobby(112, 1)},
                        {{kvntest::Bob, ThisGame, 111}}));
    // Two frames: the list is in, but the search waits for lobby 111's data, which the world never
    // sends on its own.
    search.run(2);
    EXPECT_EQ(search.deliveries, 0);
    EXPECT_TRUE(search.log.has("Added lobby 111 to results list"));

    // Points into the installed world, so changes here are what the next data read sees.
    LobbyInfo* later = kvn::steam::sdk::findLobby(search.steam.sdk(), 111);
    ASSERT_TRUE(later);
    // Lobby 111 goes from 2 members to 3 and gets new data before its answer is raised.
    later->members.push_back(99999);
    later->data = {{"name", "renamed"}, {"mode", "coop"}};
    const SteamLobbyDataUpdate answer{111, 111, 1};
    std::vector<unsigned char> bytes(sizeof(answer));
    std::memcpy(bytes.data(), &answer, sizeof(answer));
    // Raises the data update for lobby 111 by hand; the next frame delivers it and finishes the
    // search.
    search.steam.sdk().raiseCallback(SteamLobbyDataUpdateCallback, bytes);
    search.pump(1);

    ASSERT_EQ(search.deliveries, 1);
    EXPECT_EQ(search.found(), (std::vector<std::string>{"110", "111 friend", "112"}));
    // The list order 110, 111, 112 holds, and the single entry for 111 carries the later member
    // count and data.
    const LobbyQuery::Result& merged = (*search.results)[1];
    EXPECT_EQ(merged.members, 3);
    EXPECT_EQ(merged.limit, 8);
    EXPECT_EQ(merged.data, (std::map<std::string, std::string>{{"mode", "coop"}, {"name", "renamed"}}));
    EXPECT_TRUE(search.log.has("Lobby 111 already exists, overriding..."));
}

TEST(LobbyQueryTest, FiltersReachThePlatform)
{
    LobbyInfo far = searchLobby(121, 2);
    far.distance = 3;
    Search search(world({searchLobby(120, 2), far, searchLobby(122, 2)}, {}));
    search.query = std::make_unique<LobbyQuery>(*search.api);
    // A result count of 1 and a distance of 3 are set before the search starts.
    search.query->setFilters({1, 3});
    // Clears earlier calls so the journal begins with the filter calls of this search.
    search.steam.sdk().clearJournal();
    search.query->start([&](std::vector<LobbyQuery::Result> r) { search.results = std::move(r); });
    search.pump(1);
    const std::vector<std::string>& journal = search.steam.sdk().getJournal();
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal[0], "SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(1)");
    EXPECT_EQ(journal[1], "SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(3)");
    EXPECT_EQ(journal[2], "SteamAPI_ISteamMatchmaking_RequestLobbyList()");
    ASSERT_TRUE(search.results);
    // The count filter of 1 lets only the first lobby through.
    EXPECT_EQ(search.found(), std::vector<std::string>{"120"});

    // The defaults: 50 lobbies at the platform's default distance, which leaves the far one out.
    search.results.reset();
    // A new query without filters; the journal reference still sees the calls of this second
    // search.
    search.run(1);
    // Two count filters in all, one for each search.
    EXPECT_EQ(search.steam.sdk().countCalls("SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter"), 2u);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(50)"),
              journal.end());
    // Lobby 121 is at distance 3, which the default distance leaves out, so 120 and 122 remain.
    EXPECT_EQ(search.found(), (std::vector<std::string>{"120", "122"}));
}

TEST(LobbyQueryTest, LobbyDataReading)
{
    LobbyInfo info = searchLobby(130, 1);
    const std::string longKey(300, 'k');
    const std::string longValue(9000, 'v');
    info.data = {{"mode", "coop"}, {"name", "first"}, {"name", "second"}, {longKey, longValue}};
    Search search(world({info}, {}));

    // Read straight from the installed world for lobby 130, with no search run.
    const std::map<std::string, std::string> data = LobbyQuery::readLobbyData(130);
    // A repeated key keeps the later value; texts too long for the read buffers are cut there.
    EXPECT_EQ(data, (std::map<std::string, std::string>{
                        {"mode", "coop"}, {"name", "second"}, {longKey.substr(0, 255), longValue.substr(0, 8192)}}));
    // An unknown lobby gives an empty map.
    EXPECT_TRUE(LobbyQuery::readLobbyData(131).empty());
}

} // namespace
