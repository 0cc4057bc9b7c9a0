#include <benchmark/benchmark.h>

#include <memory>

#include "core/cfg/Config.hpp"
#include "script/ScriptManager.hpp"
#include "script/bridge/ScriptBridge.hpp"
#include "tests/core/support/TestGame.hpp"

// One tick event delivered to an event function that does nothing: the per-frame cost the
// script host adds to every client frame and server tick.
static void BM_TickToEmptyEventFunction(benchmark::State& state)
{
    kvn::test::TestGame game;
    auto settings = std::make_shared<cfg::JSONConfig>();
    game.getConfig()->setSource(settings);
    game.getConfig()->setString("kvn.game.assets.scripts.path", "scripts");
    game.getConfig()->setString("kvn.game.assets.scripts.extension", ".lua");
    game.getConfig()->setString("kvn.game.assets.scripts.init", "init");
    game.getMemorySource().setFile("scripts/init.lua", "bridge.script.setEventFunction(function(kind, payload) end) return true");

    kvn::ScriptManager manager(&game);
    manager.setBridges({std::make_shared<lua::ScriptBridge>(&manager)});
    manager.reset();
    if (!manager.hasEventFunction())
    {
        state.SkipWithError("the init script did not set the event function");
        return;
    }
    const lua::Object nil;
    for (auto _ : state)
        manager.fireEvent(1, nil);
}
BENCHMARK(BM_TickToEmptyEventFunction);
