/*
 * Tests the Galaxy user statistics object handed out by GogAPI. One test steps the process clock
 * to show that the statistics request is retried only after more than thirty seconds and that each
 * request restarts that clock, until an answer makes the statistics available. Another shows how
 * doubles are written as 32-bit integers, how achievements are kept, which calls reach Galaxy, and
 * that nothing is called when the Stats interface is missing. A last test shows the null services
 * being replaced once the interface appears.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/UserStatistics.hpp"
#include "core/leaderboards/NullLeaderboard.hpp"
#include "platform/gog/GogAPI.hpp"
#include "support/GogTestSupport.hpp"

using kvn::gog::GogAPI;
using kvn::gog::sdk::Interface;
using kvn::gog::sdk::Outcome;

namespace
{

// Counts journal entries of the statistics request call.
std::size_t statisticsRequests(const gogtest::GalaxyProcess& galaxy)
{
    return galaxy.calls({"RequestUserStatsAndAchievements"}).size();
}

TEST(GogUserStatisticsTest, RetriedAfterMoreThanThirtySecondsUntilAvailable)
{
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<GogAPI> api = galaxy.signedIn();
    kvn::AbstractUserStatistics& statistics = api->getUserStatistics();
    ASSERT_NE(&statistics, kvn::getNullUserStatistics());
    // The sign-in's own request was answered, but it carried no listener.
    EXPECT_FALSE(statistics.isAvailable());

    // At exactly thirty seconds no new request is sent; one microsecond more triggers it.
    galaxy.advance(sf::seconds(30));
    api->processData();
    EXPECT_EQ(statisticsRequests(galaxy), 0u);
    galaxy.advance(sf::microseconds(1));
    // The next requests fail, with 3 passed as the count.
    galaxy.context.setOutcome("RequestUserStatsAndAchievements", Outcome::Fail, 3);
    api->processData();
    EXPECT_EQ(galaxy.calls({"RequestUserStatsAndAchievements"}),
              std::vector<std::string>{"RequestUserStatsAndAchievements(0, listener)"});
    api->processData(); // the failure
    EXPECT_FALSE(statistics.isAvailable());

    // The clock restarted with the request.
    galaxy.advance(sf::seconds(30));
    api->processData();
    // Thirty seconds after the failed request one retry is seen in all, so the failure restarted
    // the clock.
    EXPECT_EQ(statisticsRequests(galaxy), 1u);
    galaxy.context.setOutcome("RequestUserStatsAndAchievements", Outcome::Answer);
    // 31 seconds after that request: the first pump sends the retry and the second delivers its
    // answer.
    galaxy.advance(sf::seconds(1));
    api->processData();
    api->processData();
    EXPECT_EQ(statisticsRequests(galaxy), 2u);
    EXPECT_TRUE(statistics.isAvailable());

    // Once available, no further request is sent, even after 100 seconds.
    galaxy.advance(sf::seconds(100));
    api->processData();
    EXPECT_EQ(statisticsRequests(galaxy), 2u);
    EXPECT_TRUE(statistics.isAvailable());
}

TEST(GogUserStatisticsTest, ValuesAreWrittenAsThirtyTwoBitIntegers)
{
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<GogAPI> api = galaxy.signedIn();
    kvn::AbstractUserStatistics& statistics = api->getUserStatistics();
    // Fractions go toward zero, 1e12 and infinity saturate at the largest 32-bit value, -1e12 at
    // the smallest, and NaN is written as 0.
    const struct
    {
        double value;
        std::int32_t written;
    } cases[] = {{7.9, 7},
                 {-7.9, -7},
                 {1e12, 2147483647},
                 {-1e12, -2147483647 - 1},
                 {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 2147483647}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(statistics.setStat("kills", c.value));
        EXPECT_EQ(galaxy.context.getStat(gogtest::Alice, "kills"), c.written) << c.value;
        // Reading back gives the written integer, not the value passed in.
        EXPECT_EQ(statistics.getStat("kills"), static_cast<double>(c.written));
    }

    // An achievement never defined can still be set and cleared, while one never set reads false.
    EXPECT_TRUE(statistics.setAchieved("never-defined", true));
    EXPECT_TRUE(statistics.isAchieved("never-defined"));
    EXPECT_TRUE(statistics.setAchieved("never-defined", false));
    EXPECT_FALSE(statistics.isAchieved("never-defined"));
    EXPECT_FALSE(statistics.isAchieved("unknown"));

    galaxy.context.clearJournal();
    // Progress indication makes no call at all.
    statistics.indicateAchievementProgress("never-defined", 1, 2);
    EXPECT_TRUE(galaxy.context.getJournal().empty());
    // Upload sends exactly one store request.
    statistics.upload();
    EXPECT_EQ(galaxy.context.getRequests(), std::vector<std::string>{"StoreStatsAndAchievements()"});

    // Without the interface nothing is called and nothing is reported as stored.
    galaxy.context.setInterfaceAvailable(Interface::Stats, false);
    galaxy.context.clearJournal();
    EXPECT_FALSE(statistics.setStat("kills", 1));
    EXPECT_FALSE(statistics.setAchieved("a", true));
    EXPECT_EQ(statistics.getStat("kills"), 0.0);
    EXPECT_FALSE(statistics.isAchieved("never-defined"));
    statistics.refresh();
    EXPECT_TRUE(galaxy.context.getJournal().empty());
}

TEST(GogUserStatisticsTest, ServicesAppearWithTheStatisticsInterface)
{
    gogtest::GalaxyProcess galaxy;
    // Created without the Stats interface, the API hands out the null statistics and null
    // leaderboard provider.
    galaxy.context.setInterfaceAvailable(Interface::Stats, false);
    std::unique_ptr<GogAPI> api = galaxy.create();
    EXPECT_EQ(&api->getUserStatistics(), kvn::getNullUserStatistics());
    EXPECT_EQ(&api->getLeaderboardProvider(), kvn::leaderboards::getNullLeaderboardProvider());
    galaxy.context.setInterfaceAvailable(Interface::Stats, true);
    // One processData after the interface appears swaps in the Galaxy services, and the
    // leaderboard provider is Ready.
    api->processData();
    EXPECT_NE(&api->getUserStatistics(), kvn::getNullUserStatistics());
    EXPECT_EQ(api->getLeaderboardProvider().getStatus(), kvn::leaderboards::Ready);
}

} // namespace
