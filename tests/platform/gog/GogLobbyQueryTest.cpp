/*
 * Tests GogLobbyQuery against the lobby space of gogtest::GalaxyProcess: lobbies are added with
 * sdk::Context::addLobby, a query is started, and api->processData() is pumped to deliver first
 * the list answer and then each lobby's data answer before isDone and getResults are checked. The
 * fixture resets the shared lobby space on both ends of every test, and its members build the
 * signed-in API from the process. The tests cover how the result limit reaches the list request,
 * the order and content of records, how long data texts and zero bytes are cut, and how failures
 * or a dropped query end a search.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/GogLobbyQuery.hpp"
#include "platform/gog/sdk/World.hpp"
#include "support/GogTestSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::gog::GogLobbyQuery;
namespace sdk = kvn::gog::sdk;

namespace
{

class GogLobbyQueryTest : public ::testing::Test
{
protected:
    // Lobbies are added through the static Context::addLobby, so the lobby space outlives one
    // fixture; resetting before and after keeps each test's lobbies out of the next.
    GogLobbyQueryTest() { sdk::resetLobbySpace(); }
    ~GogLobbyQueryTest() override { sdk::resetLobbySpace(); }

    // Keeps result order, so comparing these vectors checks arrival order as well as membership.
    std::vector<std::uint64_t> ids(const GogLobbyQuery& query)
    {
        std::vector<std::uint64_t> found;
        for (const GogLobbyQuery::Lobby& lobby : query.getResults())
            found.push_back(lobby.id);
        return found;
    }

    // Members are built in declaration order, so galaxy must come before api, which is made from
    // it; api is then destroyed first.
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<kvn::gog::GogAPI> api = galaxy.signedIn();
};

} // namespace

TEST_F(GogLobbyQueryTest, LimitsAndEmptyLists)
{
    // A limit of -1 marks the case where setResultLimit is never called, and the list request then
    // carries 50; 3 passes through, while 0 and -5 both reach the request as 0.
    for (auto [limit, expected] : {std::pair<std::int64_t, std::uint32_t>{-1, 50}, {3, 3}, {0, 0}, {-5, 0}})
    {
        GogLobbyQuery query(api.get());
        if (limit != -1)
            query.setResultLimit(limit);
        // start only sends the list request, so the query is not done until processData delivers
        // the answer.
        query.start();
        EXPECT_FALSE(query.isDone());
        EXPECT_EQ(galaxy.context.getLobbyListLimit(), expected);
        // With no lobbies the one list answer carries nothing to ask data for, so a single pump
        // finishes the query.
        api->processData();
        EXPECT_TRUE(query.isDone());
        EXPECT_TRUE(query.getResults().empty());
    }
}

TEST_F(GogLobbyQueryTest, RecordsComeInArrivalOrderOnceEveryLobbyAnswered)
{
    kvntest::LogCapture log({"GogLobbyQuery"});
    // Bob as owner plus Carol as member makes 2 of 4 players, checked below.
    const auto first = sdk::Context::addLobby(gogtest::Bob, 4, {gogtest::Carol}, {{"mode", "ctf"}, {"map", "a"}});
    const auto second = sdk::Context::addLobby(gogtest::Carol, 2, {gogtest::Bob}, {});
    const auto failing = sdk::Context::addLobby(gogtest::Bob, 8, {}, {});
    sdk::setPing(first, 35);
    sdk::setPing(second, -1);
    galaxy.context.holdLobbyData(first);
    galaxy.context.setLobbyDataFailing(failing, true);

    GogLobbyQuery query(api.get());
    // The second start while the first is running sends nothing more, as the call count shows.
    query.start();
    query.start();
    EXPECT_EQ(galaxy.context.countCalls("RequestLobbyList"), 1u);
    // The first pump answers the list and sends the data requests; the second delivers the data
    // answers that are not held.
    api->processData();
    api->processData();
    // The full lobby is listed too; the first lobby's data is still outstanding.
    EXPECT_EQ(galaxy.context.countCalls("RequestLobbyData"), 3u);
    EXPECT_FALSE(query.isDone());
    // Only the second lobby has arrived: the failing one is dropped and the first is still held.
    EXPECT_EQ(ids(query), std::vector<std::uint64_t>{second});
    galaxy.context.releaseLobbyData(first);
    api->processData();
    ASSERT_TRUE(query.isDone());
    // Records follow arrival order, not list order, so the later-released first lobby comes
    // second.
    EXPECT_EQ(ids(query), (std::vector<std::uint64_t>{second, first}));
    // A lobby whose data fails is logged by id and left out of the results instead of ending the
    // query.
    EXPECT_TRUE(log.has("Failed to retrieve data for lobby " + std::to_string(failing)));

    const GogLobbyQuery::Lobby& lobby = query.getResults()[1];
    EXPECT_EQ(lobby.players, 2u);
    EXPECT_EQ(lobby.maxPlayers, 4u);
    EXPECT_EQ(lobby.ping, sf::milliseconds(35));
    // The map holds keys sorted, whatever order they were added in.
    EXPECT_EQ(lobby.data, (std::map<std::string, std::string>{{"map", "a"}, {"mode", "ctf"}}));
    // A ping of -1 is kept as -1 milliseconds instead of being dropped.
    EXPECT_EQ(query.getResults()[0].ping, sf::milliseconds(-1));
}

TEST_F(GogLobbyQueryTest, DataTextsEndAtTheirBuffersOrFirstZeroByte)
{
    const std::string longKey(2000, 'k'), longValue(5000, 'v');
    const auto lobby = sdk::Context::addLobby(
        gogtest::Bob, 4, {},
        {{longKey, longValue}, {std::string("ke\0y", 4), std::string("va\0lue", 6)}, {"same", "1"}, {"same", "2"}});
    GogLobbyQuery query(api.get());
    query.start();
    api->processData();
    api->processData();
    ASSERT_TRUE(query.isDone());
    ASSERT_EQ(query.getResults().size(), 1u);
    EXPECT_EQ(query.getResults()[0].id, lobby);
    const std::map<std::string, std::string>& data = query.getResults()[0].data;
    // Three entries: the cut long pair, "ke", and one "same".
    EXPECT_EQ(data.size(), 3u);
    // The key keeps 1023 of its 2000 characters and the value 4095 of its 5000.
    EXPECT_EQ(data.at(std::string(1023, 'k')), std::string(4095, 'v'));
    EXPECT_EQ(data.at("ke"), "va");
    EXPECT_EQ(data.at("same"), "2");
}

TEST_F(GogLobbyQueryTest, FailuresEndTheQueryWithoutResults)
{
    sdk::Context::addLobby(gogtest::Bob, 4, {}, {});
    {
        // Without the Networking interface start ends the query at once and sends no list request.
        galaxy.context.setInterfaceAvailable(sdk::Interface::Networking, false);
        GogLobbyQuery query(api.get());
        query.start();
        EXPECT_TRUE(query.isDone());
        EXPECT_EQ(galaxy.context.countCalls("RequestLobbyList"), 0u);
        // Restored inside the block so the next blocks start with the interface present.
        galaxy.context.setInterfaceAvailable(sdk::Interface::Networking, true);
    }
    {
        // The list request fails, so one pump ends the query with no results.
        galaxy.context.setOutcome("RequestLobbyList", sdk::Outcome::Fail, 1);
        GogLobbyQuery query(api.get());
        query.start();
        EXPECT_FALSE(query.isDone());
        api->processData();
        EXPECT_TRUE(query.isDone());
        EXPECT_TRUE(query.getResults().empty());
        // Answers are restored so the last block's list request succeeds.
        galaxy.context.setOutcome("RequestLobbyList", sdk::Outcome::Answer);
    }
    {
        // Dropped before its answers: they never reach it.
        auto query = std::make_unique<GogLobbyQuery>(api.get());
        query->start();
        // This pump answers the list and sends data requests whose answers are still outstanding
        // when the query is destroyed.
        api->processData();
        query.reset();
        api->processData();
        // No pending answers remain, so the outstanding ones were consumed by the pump without
        // reaching the destroyed query.
        EXPECT_EQ(galaxy.context.getPendingCount(), 0u);
    }
}
