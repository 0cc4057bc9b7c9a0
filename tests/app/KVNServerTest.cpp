/*
 * Checks the headless server mode: how a tick rate becomes a tick interval, runs of the real
 * executable on the bundled example and on a generated game stopped by a signal, and an in-process
 * server whose config.json is rewritten while it runs. Scratch and WorkingFolder give each run its
 * own folders and per-user settings file, which the tests then read back.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "app/KVNApplication.hpp"
#include "app/KVNServer.hpp"
#include "app/support/AppTestSupport.hpp"
#include "game/ServerGame.hpp"
#include "res/ResourceLoader.hpp"

using apptest::countOf;
using apptest::EngineProcess;
using apptest::EngineRun;
using apptest::readText;
using apptest::WorkingFolder;
using apptest::writeText;

namespace
{

// A scratch folder (output files, HOME) that goes with the test.
struct Scratch
{
    // Creates the home folder up front, so a run can use it as HOME and write its per-user
    // settings below it.
    Scratch() : path(apptest::makeTempFolder("server")) { std::filesystem::create_directories(home()); }
    ~Scratch()
    {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string home() const { return path + "/home"; }
    std::string userFile() const { return home() + "/.config/LanternWright/userconfig.json"; }
    std::string path;
};

// A fragment spliced inside the "game" object of each written config.json, pointing the scripts at
// scripts/init.lua below the game folder.
const std::string scriptSettings = R"("assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}})";

TEST(KVNServerTest, TickIntervalFromTheRate)
{
    struct Case
    {
        double rate;
        sf::Int64 microseconds;
    };
    // The interval is whole microseconds of one second over the rate: 1000000/60 = 16666.67 gives
    // 16666, a rate of 0.5 gives 2000000, and a rate of zero or below gives no interval at all.
    for (const Case& c : {Case{60, 16666}, Case{30, 33333}, Case{50, 20000}, Case{1000, 1000}, Case{0, 0},
                          Case{-1, 0}, Case{0.5, 2000000}})
        EXPECT_EQ(KVNServer::intervalForRate(c.rate).asMicroseconds(), c.microseconds) << c.rate;
}

// The seconds the example game reports for its hundred frames (ticks of the server).
double reportedSeconds(const std::string& output)
{
    std::smatch match;
    // Without the report line the result is -1, which fails every later lower bound of zero or
    // more.
    if (!std::regex_search(output, match, std::regex("100 frames took ([0-9.]+) s")))
        return -1;
    return std::atof(match[1].str().c_str());
}

TEST(KVNServerTest, TheExampleGameTicksAHundredTimesAndExitsCleanly)
{
    Scratch scratch;
    const std::string example = std::string(KVN_SOURCE_DIR) + "/examples/hello";
    const std::string logFile = "-ckvn.game.debug.logging.file.name=" + scratch.path + "/hello.log";

    // The example folder is the working directory; stdout and stderr land in the scratch folder,
    // and HOME is its home folder.
    EngineProcess paced({"-s", logFile}, example, scratch.home(), scratch.path);
    EngineRun run = paced.finish();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(countOf(run.out, "event 2"), 1u) << run.out;
    EXPECT_EQ(countOf(run.out, "Shutting down..."), 1u) << run.out;
    EXPECT_EQ(countOf(run.out, "after 100 frames"), 1u) << run.out;
    // 60 ticks per second: the hundred ticks cannot take much less than 1.67 seconds.
    EXPECT_GE(reportedSeconds(run.out), 1.6) << run.out;
    // The settings are written on shutdown to the per-user file under the scratch HOME.
    EXPECT_TRUE(std::filesystem::exists(scratch.userFile()));

    // Same scratch folder, so the first run's output files are truncated and replaced; a rate of 0
    // removes the pacing.
    EngineProcess unpaced({"-s", "-ckvn.game.framerate=0", logFile}, example, scratch.home(), scratch.path);
    run = unpaced.finish();
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(countOf(run.out, "event 2"), 1u) << run.out;
    const double seconds = reportedSeconds(run.out);
    EXPECT_GE(seconds, 0.0) << run.out;
    // Unpaced, the hundred ticks must finish well under the 1.67 seconds the paced run needs.
    EXPECT_LT(seconds, 1.0) << run.out;
}

TEST(KVNServerTest, SIGINTAndSIGTERMStillDeliverTheShutdownAndSaveTheSettings)
{
    for (const int signal : {SIGINT, SIGTERM})
    {
        // Each signal gets a fresh scratch folder, so one run's saved settings file cannot satisfy
        // the other run's check.
        Scratch scratch;
        const std::string game = scratch.path + "/game";
        writeText(game + "/config.json", R"({"kvn": {"game": {"framerate": 100, )" + scriptSettings +
                                              R"(, "debug": {"logging": {"console": {"verbosity": 4}}}}}})");
        writeText(game + "/scripts/init.lua", R"(
            local ticks = 0
            bridge.script.setEventFunction(function(event)
                if event == 1 then
                    ticks = ticks + 1
                    if ticks == 1 then
                        bridge.config.setString("game.saved", "at tick one")
                        print("ticking")
                        io.stdout:flush()
                    end
                elseif event == 2 then
                    print("event 2 after " .. ticks .. " ticks")
                end
            end)
            return true
        )");
        EngineProcess engine({"-s"}, game, scratch.home(), scratch.path);
        // The script flushes stdout after printing, so polling sees the line while the process
        // still runs, and the signal is sent only after the setting was made.
        ASSERT_TRUE(engine.waitForOutput("ticking")) << engine.output();
        ASSERT_EQ(::kill(engine.getPid(), signal), 0);
        const EngineRun run = engine.finish();
        EXPECT_EQ(run.exitCode, 0) << "signal " << signal << "\n" << run.out << run.err;
        EXPECT_EQ(countOf(run.out, "event 2 after"), 1u) << run.out;
        EXPECT_EQ(countOf(run.out, "Shutting down..."), 1u) << run.out;
        // The value set at tick one must still have been saved although the run was ended by a
        // signal.
        EXPECT_NE(readText(scratch.userFile()).find("\"saved\": \"at tick one\""), std::string::npos);
    }
}

TEST(KVNServerTest, ARateChangedInConfigJsonSwitchesTheIntervalAfterTheReload)
{
    WorkingFolder folder;
    // WorkingFolder makes a temporary current directory, so these relative paths are the ones the
    // in-process server reads.
    writeText("config.json", R"({"kvn": {"game": {"framerate": 60, )" + scriptSettings + "}}}");
    writeText("scripts/init.lua", R"(
        local ticks = 0
        bridge.script.setEventFunction(function(event)
            if event ~= 1 then return end
            ticks = ticks + 1
            if ticks == 2 then
                firstTarget = bridge.perf.getTargetTime()
                local file = io.open("config.json", "w")
                file:write('{"kvn": {"game": {"framerate": 30, "assets": {"path": ".", "scripts": {"path": "scripts", '
                           .. '"extension": ".lua", "init": "init"}, "autoReload": {"delay": {"enabled": true, "interval": 0.5}}}}}}')
                file:close()
            elseif ticks > 2 and (bridge.perf.getTargetTime() > 0.03 or ticks > 1200) then
                bridge.core.exit()
            end
        end)
        return true
    )");
    KVNServer server;
    // run returns once the script calls exit, which it does when the target time passes 0.03 s
    // (1/30 = 0.0333 but 1/60 = 0.0167), or after 1200 ticks if the new rate never takes effect.
    ASSERT_EQ(server.run({"kvn"}), 0);
    // 33333 is 1000000/30 truncated, so the limiter has taken the rate from the rewritten file.
    EXPECT_EQ(server.getLimiter().getInterval().asMicroseconds(), 33333);
    const auto settings = server.getGame()->getResourceLoader().getCoalescenceSettings();
    EXPECT_TRUE(settings.enabled);
    // The rewritten file's delay interval of 0.5 seconds shows up as 500000 microseconds.
    EXPECT_EQ(settings.interval, std::chrono::microseconds(500000));
}

} // namespace
