#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/KVNApplication.hpp"
#include "core/Clock.hpp"
#include "game/ServerGame.hpp"
#include "res/SourceAggregator.hpp"

namespace
{
    void writeText(const std::filesystem::path& path, const std::string& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    std::string makeTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvn-bench-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? pattern : std::string();
    }

    // The per-user settings folder is fixed at its first use in the process, so every run shares
    // one HOME, removed when the process ends.
    struct Home
    {
        Home() : folder(makeTempFolder())
        {
            if (folder.empty())
                return;
            ::setenv("HOME", folder.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
        }
        ~Home()
        {
            std::error_code ec;
            if (!folder.empty())
                std::filesystem::remove_all(folder, ec);
        }
        std::string folder;
    };
}

// One pass of the headless server's loop at rate 0 (no waiting) over a game whose event function
// does nothing: resource tree poll, application update (poll, config.json watch, log flush),
// the game's tick (performance figures, update callbacks, network tables, event 1) and the frame
// limiter. Items per second are ticks per second.
static void BM_ServerTickEmptyScript(benchmark::State& state)
{
    static const Home home;
    const std::string pattern = makeTempFolder();
    if (pattern.empty() || home.folder.empty())
    {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path folder = pattern;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    writeText(folder / "config.json", R"({"kvn": {"game": {"framerate": 0, "assets": {"path": ".",
        "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}}}})");
    writeText(folder / "scripts/init.lua", "bridge.script.setEventFunction(function() end) return true");

    {
        KVNApplication application({"kvn"}, true);
        application.init();
        kvn::ServerGame game(&application.getConfig(), application.getRootSources().get());
        game.restart();
        FrameLimiter limiter;
        limiter.setInterval(sf::Time::Zero);
        for (auto _ : state)
        {
            application.getRootSources()->poll();
            application.update();
            game.tick();
            limiter.wait();
        }
        state.SetItemsProcessed(state.iterations());
        if (!game.getScriptManager().getError().empty())
            state.SkipWithError("the script failed");
        game.shutdownOnce();
    }

    std::filesystem::current_path(previous);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_ServerTickEmptyScript);
