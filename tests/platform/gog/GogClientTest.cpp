/*
 * Runs the real engine as a child process over a Galaxy world described by a JSON file named in
 * KVN_GOG_WORLD, and reads the journal of library calls that world writes. The first test toggles
 * the galaxy setting and checks the call order, along with the store page opened through a handler
 * placed first on PATH. The second copies a prepared game whose lobby server is still open at
 * exit, and checks that the close notice and the lobby leave come before the final Shutdown.
 * KVN_GOG_WORLD and PATH are reset after each run.
 */
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/support/AppTestSupport.hpp"
#include "platform/gog/BuildSettings.hpp"
#include "support/Display.hpp"

namespace
{

// Splits on newlines; text after the last newline is not returned, so only complete lines count.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// The real client over a stand-in Galaxy world: the setting decides whether Galaxy starts; when
// it does, it is initialised once, pumped every frame and shut down once at exit, and the store
// page opens with the system handler.
TEST(GogClientTest, TheClientRunsGalaxyWhenEnabled)
{
    apptest::processHome();
    // The child's leak report would name the software GL driver's allocations.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    for (bool enabled : {false, true})
    {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        const std::string scratch = apptest::makeTempFolder("gog");
        const std::string game = scratch + "/game";
        const std::string home = scratch + "/home";
        std::filesystem::create_directories(game + "/scripts");
        std::filesystem::create_directories(home);
        // A minimal 64×48 game with framerate 0 whose scripts load from scripts/init.lua, with the
        // galaxy switch taken from the loop.
        apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"size": [64, 48], "framerate": 0,
            "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}},
            "galaxy": {"enabled": )" + std::string(enabled ? "true" : "false") + "}}}}");
        // Counts event 1 calls, opens the store at the second one if bridge.gog exists, and exits
        // at the tenth; on event 2 it prints the count, so the output shows ten ticks ran.
        apptest::writeText(game + "/scripts/init.lua", R"(
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 2 and bridge.gog then print("store " .. tostring(bridge.gog.openStore("a_game"))) end
        if ticks == 10 then bridge.core.exit() end
    elseif event == 2 then
        print("ticks " .. ticks)
    end
end)
return true
)");
        apptest::writeText(scratch + "/world.json", R"({"users": [{"id": "5", "name": "Alice"}],
            "journal": "journal.txt"})");
        // A stand-in system handler that records its arguments.
        apptest::writeText(scratch + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"" + scratch +
                                                          "/opened.txt\"\n");
        // Made executable so the engine can run it from PATH.
        std::filesystem::permissions(scratch + "/bin/xdg-open", std::filesystem::perms::owner_all);
        // PATH is saved for restoring after the child ends; the scratch bin folder goes first so
        // this handler is found before any other.
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (scratch + "/bin:" + path).c_str(), 1);
        ::setenv("KVN_GOG_WORLD", (scratch + "/world.json").c_str(), 1);
        apptest::EngineRun result;
        {
            // Verbosity 5 on the console; the engine process is finished and destroyed inside this
            // block before its result is checked.
            apptest::EngineProcess engine({"-ckvn.game.debug.logging.console.verbosity=5"}, game, home, scratch);
            result = engine.finish();
        }
        ::unsetenv("KVN_GOG_WORLD");
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_NE(result.out.find("ticks 10"), std::string::npos) << result.out;

        const std::string journalPath = scratch + "/journal.txt";
        // When disabled, Galaxy never starts, so no journal file is written.
        if (!enabled)
            EXPECT_FALSE(std::filesystem::exists(journalPath));
        else
        {
            const std::vector<std::string> journal = lines(apptest::readText(journalPath));
            ASSERT_FALSE(journal.empty());
            // Init must be the first call and Shutdown the last, each exactly once.
            EXPECT_EQ(journal.front().rfind("Init(", 0), 0u);
            EXPECT_EQ(journal.back(), "Shutdown()");
            std::size_t inits = 0, pumps = 0, shutdowns = 0;
            for (const std::string& entry : journal)
            {
                inits += entry.rfind("Init(", 0) == 0;
                pumps += entry == "ProcessData()";
                shutdowns += entry == "Shutdown()";
            }
            EXPECT_EQ(inits, 1u);
            EXPECT_EQ(shutdowns, 1u);
            // The script ran ten ticks, so at least ten ProcessData calls are expected.
            EXPECT_GE(pumps, 10u);
            // One argument: the build's store address and the game's page.
            EXPECT_NE(result.out.find("store true"), std::string::npos) << result.out;
            // The leading 1 is the argument count the handler wrote.
            EXPECT_EQ(apptest::readText(scratch + "/opened.txt"),
                      "1\n" + kvn::gog::build::storeAddress() + "/en/game/a_game\n");
        }
        // Removal errors go into ec and are ignored, so cleanup cannot fail the test.
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
}

// A lobby server the scripts leave open when the game exits: the game ends its clients with close
// notices and leaves the lobby while Galaxy is still running. The game is the client test game
// whose bot enters the lobby; its journal is read once the process has ended.
TEST(GogClientTest, ALobbyServerLeftOpenAtExitClosesAndLeavesBeforeShutdown)
{
    apptest::processHome();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string scratch = apptest::makeTempFolder("gog-lobby");
    const std::string game = scratch + "/game";
    const std::string home = scratch + "/home";
    // The prepared game is copied from the source tree into scratch, so its journal is written
    // there.
    std::filesystem::copy(std::string(KVN_SOURCE_DIR) + "/tests/platform/gog/games/lobby_server_at_exit", game,
                          std::filesystem::copy_options::recursive);
    std::filesystem::create_directories(home);
    ::setenv("KVN_GOG_WORLD", (game + "/world.json").c_str(), 1);
    apptest::EngineRun result;
    {
        apptest::EngineProcess engine({}, game, home, scratch);
        result = engine.finish();
    }
    ::unsetenv("KVN_GOG_WORLD");
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::vector<std::string> output = lines(result.out);
    ASSERT_FALSE(output.empty()) << result.err;
    // The game's last output line must report at least one passed check and none failed.
    EXPECT_TRUE(std::regex_match(output.back(), std::regex("[1-9][0-9]* passed, 0 failed"))) << result.out;

    const std::vector<std::string> journal = lines(apptest::readText(game + "/journal.txt"));
    const std::string notice = "SendP2PPacket(18000000000000000009, 1 bytes, type 3, channel 0)";
    // Gives the index of the first matching entry, or journal.size() when nothing matches, so a
    // missing close or leave can never compare as before Shutdown.
    const auto find = [&](auto matches) { return std::find_if(journal.begin(), journal.end(), matches) - journal.begin(); };
    const auto close = find([&](const std::string& entry) { return entry == notice; });
    const auto leave = find([](const std::string& entry) { return entry.rfind("LeaveLobby(", 0) == 0; });
    const auto shutdown = find([](const std::string& entry) { return entry == "Shutdown()"; });
    ASSERT_LT(shutdown, static_cast<std::ptrdiff_t>(journal.size())) << "no Shutdown";
    EXPECT_LT(close, shutdown) << "the close notice to the bot";
    EXPECT_LT(leave, shutdown) << "the lobby leave";
    // Shutdown must be the last journal entry: no Galaxy call may follow it.
    EXPECT_EQ(shutdown + 1, static_cast<std::ptrdiff_t>(journal.size())) << "calls after Shutdown";
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

} // namespace
