/*
 * Checks SteamUserStatistics against a simulated world with stats for Alice in TestAppID. Nothing
 * reads or writes until refresh() is answered for this user and app, numbers reach Steam truncated
 * and clamped to 32 bits, and writes change only the local copy until upload() stores them. Each
 * test gets a started API from UserStatsSteam and moves answers along with its frames().
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamUserStatistics.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/UserStatsWorld.hpp"

using kvn::steam::sdk::Outcome;
using kvntest::UserStatsSteam;

namespace
{

TEST(SteamUserStatisticsTest, AvailableOnlyOnceTheCopyForThisUserAndGameArrives)
{
    UserStatsSteam steam;
    kvn::steam::SteamUserStatistics& stats = steam.api->getUserStatistics();
    // Before any stats answer, reads give 0 or false and every write is refused.
    EXPECT_FALSE(stats.isAvailable());
    EXPECT_EQ(stats.getStat("kills"), 0.0);
    EXPECT_FALSE(stats.setStat("kills", 1));
    EXPECT_FALSE(stats.isAchieved("second"));
    EXPECT_FALSE(stats.setAchieved("first", true));

    // Answers for another user, another game or with a failure change nothing.
    kvn::steam::sdk::raiseUserStatsReceived(steam.sdk(), kvntest::TestAppID, 1, kvntest::Bob);
    // These three answers are for Bob, for app 480, and with result 2; none of them makes the copy
    // available.
    kvn::steam::sdk::raiseUserStatsReceived(steam.sdk(), 480, 1, kvntest::Alice);
    kvn::steam::sdk::raiseUserStatsReceived(steam.sdk(), kvntest::TestAppID, 2, kvntest::Alice);
    steam.frames();
    EXPECT_FALSE(stats.isAvailable());

    // refresh() only asks; the copy becomes available once the answer is handled during frames().
    stats.refresh();
    EXPECT_FALSE(stats.isAvailable());
    steam.frames();
    ASSERT_TRUE(stats.isAvailable());
    EXPECT_EQ(stats.getStat("kills"), 3.0);
    EXPECT_TRUE(stats.isAchieved("second"));
    EXPECT_EQ(stats.getStat("other"), 0.0); // another app's statistic

    // A later failed answer leaves the copy available.
    steam.sdk().setOutcome("RequestCurrentStats", Outcome::Answer, 2);
    // This refresh is answered with result 2, and the copy loaded before stays available.
    stats.refresh();
    steam.frames();
    EXPECT_TRUE(stats.isAvailable());
}

TEST(SteamUserStatisticsTest, NumbersAreTruncatedAndHeldToThirtyTwoBits)
{
    UserStatsSteam steam;
    kvn::steam::SteamUserStatistics& stats = steam.api->getUserStatistics();
    stats.refresh();
    steam.frames();
    struct Case
    {
        double value;
        std::string sent;
    };
    // 12.9 and -12.9 truncate toward zero to 12 and -12, 1e12 and -1e12 clamp to the 32-bit limits
    // 2147483647 and -2147483648, NaN becomes 0, and infinity becomes the upper limit.
    const Case cases[] = {{12.9, "12"},
                          {-12.9, "-12"},
                          {1e12, "2147483647"},
                          {-1e12, "-2147483648"},
                          {std::numeric_limits<double>::quiet_NaN(), "0"},
                          {std::numeric_limits<double>::infinity(), "2147483647"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sent);
        EXPECT_TRUE(stats.setStat("score", c.value));
        EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_SetStatInt32(score, " + c.sent + ")"));
        // getStat returns the value as sent, not the double that was passed in.
        EXPECT_EQ(stats.getStat("score"), std::stod(c.sent));
    }
    // 3.7 is sent as 3; in the next call 1e12 clamps to 2147483647 and a NaN maximum becomes 0.
    stats.indicateAchievementProgress("first", 3.7, 10);
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_IndicateAchievementProgress(first, 3, 10)"));
    stats.indicateAchievementProgress("first", 1e12, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_IndicateAchievementProgress(first, 2147483647, 0)"));
}

TEST(SteamUserStatisticsTest, WritesGoToTheLocalCopyAndUploadStoresThem)
{
    UserStatsSteam steam;
    kvn::steam::SteamUserStatistics& stats = steam.api->getUserStatistics();
    stats.refresh();
    steam.frames();

    // The world caps "kills" at 5: raising 3 to 10 is refused, so it goes up by one.
    kvn::increaseStat(stats, "kills", 10);
    EXPECT_EQ(stats.getStat("kills"), 4.0);
    // Names the world does not define are refused, for stats and achievements alike.
    EXPECT_FALSE(stats.setStat("unknown", 1));

    EXPECT_TRUE(stats.setAchieved("first", true));
    // setAchieved with false clears "second", which the loaded copy had set.
    EXPECT_TRUE(stats.setAchieved("second", false));
    EXPECT_TRUE(stats.isAchieved("first"));
    EXPECT_FALSE(stats.isAchieved("second"));
    EXPECT_FALSE(stats.setAchieved("unknown", true));

    // The stored value is still 3 after the local writes; only upload() copies the local 4 into
    // the world.
    EXPECT_EQ(kvn::steam::sdk::getStoredStat(kvntest::Alice, kvntest::TestAppID, "kills"), 3);
    stats.upload();
    EXPECT_EQ(kvn::steam::sdk::getStoredStat(kvntest::Alice, kvntest::TestAppID, "kills"), 4);
}

} // namespace
