// The userStats table over the null statistics and over a platform that refuses some values.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/UserStatistics.hpp"
#include "script/bridge/UserStatsBridge.hpp"
#include "script/support/ScriptTestGame.hpp"

namespace
{
    // Values in a map; refuses the values in `refused` and records every write.
    class ChoosyStatistics : public kvn::AbstractUserStatistics
    {
    public:
        // Always available. getStat on an unknown name inserts and returns 0 through operator[].
        // setStat records every value in writes before deciding, so refused values appear there
        // too. setAchieved stores the flag even for "locked", but reports failure only for that
        // name.
        bool isAvailable() override { return true; }
        void refresh() override { calls.push_back("refresh"); }
        void upload() override { calls.push_back("upload"); }
        double getStat(std::string name) override { return stats[name]; }
        bool setStat(std::string name, double value) override
        {
            // Recording before the refusal check lets the increase tests see the write that was
            // refused.
            writes.push_back(value);
            if (value == refused)
                return false;
            stats[name] = value;
            return true;
        }
        bool isAchieved(std::string name) override { return achieved[name]; }
        bool setAchieved(std::string name, bool on) override
        {
            achieved[name] = on;
            // The flag is stored even when false is returned, so only the return value tells the
            // bridge the write was refused.
            return name != "locked";
        }
        void indicateAchievementProgress(std::string name, double current, double max) override
        {
            // Progress is logged as "name current/max", with both numbers truncated to int.
            calls.push_back(name + " " + std::to_string(static_cast<int>(current)) + "/" +
                            std::to_string(static_cast<int>(max)));
        }

        std::map<std::string, double> stats;
        std::map<std::string, bool> achieved;
        std::vector<double> writes;
        std::vector<std::string> calls;
        // Only the value 10.0 is refused, unless a test changes it.
        double refused = 10.0;
    };

    class UserStatsBridgeTest : public ::testing::Test
    {
    protected:
        // Binds a UserStatsBridge so bridge.userStats exists; the game starts on its null
        // statistics.
        void SetUp() override { game.startWith(std::make_shared<lua::UserStatsBridge>(&game)); }

        // Runs code that must not raise.
        lua::CallResult run(const std::string& code) { return game.runChecked(code); }

        kvn::test::ScriptTestGame game;
    };
}

// No statistics object is set, so each call goes to the game's null statistics.
TEST_F(UserStatsBridgeTest, WithoutAPlatformReadsAreEmptyAndWritesAreRefusedQuietly)
{
    // select("#", ...) counts the values set returns, which separates returning nothing from
    // returning nil or false.
    lua::CallResult result = run(R"(
        local s = bridge.userStats
        s.refresh() s.upload() s.achieveProgress("a", 1, 2)
        s.increase("kills", 5)
        return s.isAvailable(), s.get("kills"), s.achieve("a"), s.unachieve("a"), s.isAchieved("a"),
               select("#", s.set("kills", 3))
    )");
    EXPECT_FALSE(result.get<bool>(0));
    EXPECT_EQ(result.get<double>(1), 0.0);
    EXPECT_FALSE(result.get<bool>(2));
    EXPECT_FALSE(result.get<bool>(3));
    EXPECT_FALSE(result.get<bool>(4));
    EXPECT_EQ(result.get<int>(5), 0); // set reports nothing
}

TEST_F(UserStatsBridgeTest, CallsReachThePlatformByName)
{
    ChoosyStatistics stats;
    // The game keeps only the address, so stats must outlive the run below.
    game.setUserStatistics(&stats);
    lua::CallResult result = run(R"(
        local s = bridge.userStats
        s.set(12, 3)
        s.refresh() s.achieveProgress("collector", 3, 10) s.upload()
        return s.isAvailable(), s.get("12"), s.achieve("hero"), s.isAchieved("hero"), s.achieve("locked"),
               s.unachieve("hero"), s.isAchieved("hero")
    )");
    EXPECT_TRUE(result.get<bool>(0));
    EXPECT_EQ(result.get<double>(1), 3.0); // a name given as a number is its text
    EXPECT_TRUE(result.get<bool>(2));
    EXPECT_TRUE(result.get<bool>(3));
    // setAchieved reports false for "locked", and achieve passes that false on to the script.
    EXPECT_FALSE(result.get<bool>(4));
    EXPECT_TRUE(result.get<bool>(5));
    EXPECT_FALSE(result.get<bool>(6));
    // Only refresh, upload and progress write to calls, in the order the script made them.
    EXPECT_EQ(stats.calls, (std::vector<std::string>{"refresh", "collector 3/10", "upload"}));
}

TEST(IncreaseStat, RaisesNeverLowersAndStepsByOneWhenRefused)
{
    struct Case
    {
        double current;
        double value;
        double expected;
        std::vector<double> writes;
    };
    // For 3 → 10, setStat(10) is refused, so increaseStat writes 4, one above the current value,
    // and the writes are {10, 4}. For 3 → 7 the value is written directly. An equal or lower
    // target writes nothing.
    const Case cases[] = {
        {3, 10, 4, {10, 4}}, // the platform refuses 10: one step instead
        {3, 7, 7, {7}},
        {7, 7, 7, {}}, // equal: nothing written
        {7, 2, 7, {}}, // lower: nothing written
    };
    for (const Case& c : cases)
    {
        // A fresh object for each case keeps writes from carrying over between cases.
        ChoosyStatistics stats;
        stats.stats["kills"] = c.current;
        kvn::increaseStat(stats, "kills", c.value);
        // operator[] reads the stored value; every case stores "kills" before increasing it.
        EXPECT_EQ(stats.stats["kills"], c.expected) << c.current << " -> " << c.value;
        EXPECT_EQ(stats.writes, c.writes) << c.current << " -> " << c.value;
    }
}

TEST_F(UserStatsBridgeTest, IncreaseFromScriptsUsesTheSameRule)
{
    ChoosyStatistics stats;
    // The same start and target as the first increaseStat case, so the refused 10 again ends at 4.
    stats.stats["kills"] = 3;
    game.setUserStatistics(&stats);
    run("bridge.userStats.increase('kills', 10)");
    EXPECT_EQ(stats.stats["kills"], 4.0);
}
