// Settings reads: a cached read by key (what components do every frame) against a read by name
// (what scripts do), over the application's arrangement of three JSON layers.

#include <memory>

#include <benchmark/benchmark.h>

#include "core/cfg/Config.hpp"

namespace
{

// Three JSON layers in one aggregator at priorities -1, -2 and -3, with the user layer as the
// writable one, read through a dense-mode config.
struct Setup
{
    std::shared_ptr<cfg::ConfigAggregator> aggregator = std::make_shared<cfg::ConfigAggregator>();
    cfg::Config config;

    Setup()
    {
        auto base = std::make_shared<cfg::JSONConfig>();
        // Only the base layer holds the flush interval, while both base and user give a title, so
        // the two kinds of read meet different layerings.
        base->loadText(R"({"kvn": {"game": {"title": "Bench", "framerate": 60,
                           "debug": {"logging": {"file": {"flushInterval": 2.5}}},
                           "window": {"size": [1280, 720]}}}})");
        auto user = std::make_shared<cfg::JSONConfig>();
        user->loadText(R"({"kvn": {"game": {"title": "User"}}})");
        auto overrides = std::make_shared<cfg::JSONConfig>();
        overrides->loadText("{}");
        aggregator->addSource(base, -1);
        aggregator->addSource(user, -2);
        aggregator->setWritableSource(user.get());
        aggregator->addSource(overrides, -3);
        config.setDenseMode(true);
        config.setSource(aggregator);
    }
};

void ReadDoubleByKey(benchmark::State& state)
{
    Setup setup;
    // Static, so the key is built once, outside the timed loop; each pass measures only the read
    // by key.
    static const cfg::TypedKey<double> key("kvn.game.debug.logging.file.flushInterval");
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.config.getDouble(key));
}
BENCHMARK(ReadDoubleByKey);

void ReadDoubleByName(benchmark::State& state)
{
    Setup setup;
    // The same dotted name as the key above, passed as a string on every pass, for comparison with
    // ReadDoubleByKey.
    const std::string name = "kvn.game.debug.logging.file.flushInterval";
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.config.getDouble(name));
}
BENCHMARK(ReadDoubleByName);

void ReadStringByKey(benchmark::State& state)
{
    Setup setup;
    // Reads a title that both the base and the user layer set.
    static const cfg::TypedKey<std::string> key("kvn.game.title");
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.config.getString(key));
}
BENCHMARK(ReadStringByKey);

void ReadStringByName(benchmark::State& state)
{
    Setup setup;
    // The same title read through its name, the counterpart of ReadStringByKey.
    const std::string name = "kvn.game.title";
    for (auto _ : state)
        benchmark::DoNotOptimize(setup.config.getString(name));
}
BENCHMARK(ReadStringByName);

} // namespace
