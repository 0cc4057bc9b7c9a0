#include <benchmark/benchmark.h>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"

#include <cstdint>

// One pass over a typical channel: fire copies the list, then calls every matching listener.
static void BM_CallbackManagerFire(benchmark::State& state)
{
    CallbackManager<int> manager;
    std::int64_t sum = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        manager.addCallback([&sum](int value) { sum += value; }, 0x7FFFFFFF, static_cast<std::int32_t>(i % 3));
    for (auto _ : state)
    {
        manager.fire(1, 1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CallbackManagerFire)->Arg(1)->Arg(5)->Arg(20);

// The argument-less channel (per-frame update callbacks).
static void BM_CallbackManagerFireNoArgs(benchmark::State& state)
{
    CallbackManager<> manager;
    std::int64_t calls = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        manager.addCallback([&calls] { ++calls; }, 1, 0);
    for (auto _ : state)
    {
        manager.fire(1);
        benchmark::DoNotOptimize(calls);
    }
}
BENCHMARK(BM_CallbackManagerFireNoArgs)->Arg(1)->Arg(5)->Arg(20);

// A debug message while the logger and both sinks sit at info: only the level checks run.
static void BM_LogBelowActiveLevel(benchmark::State& state)
{
    Logger::setConsoleLevel(Logger::Info);
    Logger::setFileLevel(Logger::Info);
    Logger logger("Bench");
    logger.get()->set_level(spdlog::level::info);
    int value = 7;
    for (auto _ : state)
        logger.debug("value {} ignored", value);
}
BENCHMARK(BM_LogBelowActiveLevel);

// The same with the logger at its usual debug level and both sinks above it: the message is
// formatted once and then dropped by each sink.
static void BM_LogBelowSinkLevels(benchmark::State& state)
{
    Logger::setConsoleLevel(Logger::Err);
    Logger::setFileLevel(Logger::Err);
    Logger logger("BenchSinks");
    int value = 7;
    for (auto _ : state)
        logger.info("value {} ignored", value);
    Logger::setConsoleLevel(Logger::Info);
    Logger::setFileLevel(Logger::Info);
}
BENCHMARK(BM_LogBelowSinkLevels);
