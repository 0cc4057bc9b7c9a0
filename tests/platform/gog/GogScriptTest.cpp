// The leaderboard and userStats tables over the Galaxy services, in a test game object whose two
// accessors answer them (the client's own game never hands them out) and which pumps the Galaxy
// API object every frame.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/GogAPI.hpp"
#include "script/bridge/LeaderboardBridge.hpp"
#include "script/bridge/UserStatsBridge.hpp"
#include "script/support/ScriptTestGame.hpp"
#include "support/GogTestSupport.hpp"

namespace
{

// The handler reacts only to event 1, advancing one step per tick: find board A, read and raise
// the statistic, wait for the board, submit 42, then wait for the submission to settle before
// setting done.
const char* const script = R"(
passed, failed, failures = 0, 0, {}
local function check(ok, what)
    if ok then passed = passed + 1 else failed = failed + 1; failures[#failures + 1] = what end
end
done = false

local lb, stats = bridge.leaderboard, bridge.userStats
local board, submitted
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event ~= 1 then return end
    ticks = ticks + 1
    if ticks == 1 then
        check(lb.getStatus() == 1, "the Galaxy provider is ready")
        board = lb.find("A")
        check(board:getStatus() == 0, "a found leaderboard starts pending")
        check(stats.get("kills") == 3, "the stored statistic reads 3")
        stats.increase("kills", 10)
        check(stats.get("kills") == 10, "increase writes 10")
    elseif board:getStatus() == 0 then
        check(ticks < 10, "the leaderboard is found within a few frames")
    elseif not submitted then
        check(board:getStatus() == 1, "the leaderboard is found")
        submitted = board:submit(lb.createSubmission(42, 0, { 1, 2 }, ""))
        check(submitted:getStatus() == 0, "a submission starts pending")
    elseif submitted:getStatus() ~= 0 then
        check(submitted:getStatus() == 1, "the submission is accepted")
        check(submitted:getEntryCount() == 1 and submitted:getEntryScore(0) == 42, "with one entry")
        done = true
    end
end)
return true
)";

// Alice is the signed-in user, so her stored kills of 3 is what the script first reads.
TEST(GogScriptTest, LeaderboardsAndStatisticsThroughTheScriptTables)
{
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<kvn::gog::GogAPI> api = galaxy.signedIn();
    galaxy.context.addLeaderboard("A", 2, 1);
    galaxy.context.setStat(gogtest::Alice, "kills", 3);

    kvn::test::ScriptTestGame game;
    // The providers are set on the game before the bridges that read them are added.
    game.setLeaderboardProvider(&api->getLeaderboardProvider());
    game.setUserStatistics(&api->getUserStatistics());
    // The two bridges are appended to the existing list, not put in its place.
    auto bridges = game.manager.getBridges();
    bridges.push_back(std::make_shared<lua::LeaderboardBridge>(&game));
    bridges.push_back(std::make_shared<lua::UserStatsBridge>(&game));
    game.manager.setBridges(std::move(bridges));
    game.setScript("init", script);
    game.reset();
    // Clearing the journal here leaves only the calls made by the frames for the last check.
    galaxy.context.clearJournal();

    // At most 20 frames; each tick is followed by processData so answers to the script's calls
    // arrive before the next tick.
    for (int frame = 0; frame < 20 && !game.global<bool>("done"); ++frame)
    {
        game.tick();
        api->processData();
    }
    EXPECT_TRUE(game.global<bool>("done"));
    // On failure, prints the labels of the failed checks.
    EXPECT_EQ(game.global<int>("failed"), 0) << game.run("return table.concat(failures, '; ')").get<std::string>(0);
    EXPECT_GE(game.global<int>("passed"), 8);
    // One write of the new value: the fallback of one step up is never taken.
    EXPECT_EQ(galaxy.calls({"SetStatInt"}), std::vector<std::string>{"SetStatInt(kills, 10)"});
}

} // namespace
