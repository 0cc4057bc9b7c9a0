// Cost of one script call through the binding against a hand-written lua_CFunction doing the
// same work. Each benchmark iteration runs a Lua loop of 1000 calls; "ns_per_call" is the time of
// one call including the loop.

#include <algorithm>
#include <cmath>
#include <vector>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "script/lua/Lua.hpp"

namespace
{

// Every iteration runs one Lua loop of this many calls, so per-call figures divide by 1000.
constexpr int callsPerIteration = 1000;
// Side effect of the void functions, so their calls do work.
int sink = 0;
// 14 characters, returned by both the hand-written and the bound string functions.
const std::string answer = "a short answer";

int handVoid(lua_State*)
{
    ++sink;
    return 0;
}

// Only the length of the first argument is used. The second argument is rounded to the nearest
// integer, so ('abc', 2) pushes true because 3 > 2.
int handStringInt(lua_State* L)
{
    std::size_t size = 0;
    const char* text = lua_tolstring(L, 1, &size);
    (void)text;
    int n = static_cast<int>(std::llround(lua_tonumber(L, 2)));
    lua_pushboolean(L, size > static_cast<std::size_t>(n));
    return 1;
}

// The answer's 14 bytes are pushed straight from the shared string, with no intermediate copy.
int handString(lua_State* L)
{
    lua_pushlstring(L, answer.data(), answer.size());
    return 1;
}

// The same work with the copy a by-value std::string result makes.
int handStringCopy(lua_State* L)
{
    std::string copy = answer;
    benchmark::DoNotOptimize(copy);
    lua_pushlstring(L, copy.data(), copy.size());
    return 1;
}

class BenchBridge : public lua::AbstractBridge
{
public:
    // Each lambda does the same work as its hand-written counterpart; si and siView differ only in
    // the parameter type of the text.
    void registerFunctions(lua::StateHandle& state) override
    {
        registerFunction(state, "v", [] { ++sink; });
        registerFunction(state, "si", [](const std::string& text, int n) { return text.size() > static_cast<std::size_t>(n); });
        registerFunction(state, "siView", [](std::string_view text, int n) { return text.size() > static_cast<std::size_t>(n); });
        registerFunction(state, "s", []() -> std::string { return answer; });
        registerFunction(state, "sRef", []() -> const std::string& { return answer; });
        // The void function once more, wrapped in std::function so the call goes through its type
        // erasure.
        registerFunction(state, "stdv", std::function<void()>([] { ++sink; }));
    }
};

// A new state holds the bridge's functions and the standard libraries, plus a global table hand
// with the four hand-written C functions under the names the loops use.
struct Setup
{
    Setup()
    {
        lua::newState(holder);
        BenchBridge bridge;
        bridge.registerWith(&holder);
        lua::openLibraries(holder);
        lua_State* L = holder->get();
        lua_newtable(L);
        lua_pushcfunction(L, handVoid);
        lua_setfield(L, -2, "v");
        lua_pushcfunction(L, handStringInt);
        lua_setfield(L, -2, "si");
        lua_pushcfunction(L, handString);
        lua_setfield(L, -2, "s");
        lua_pushcfunction(L, handStringCopy);
        lua_setfield(L, -2, "sCopy");
        lua_setglobal(L, "hand");
    }
    lua::StateHolder holder;
};

// For the body hand.v(), the chunk is "local hand, bridge = hand, bridge; return function() for i
// = 1, 1000 do hand.v() end end"; the locals become upvalues, so no call looks up a global. The
// chunk's call returns the inner function, which each iteration runs once.
void runLoop(benchmark::State& state, const char* body)
{
    Setup setup;
    std::string code = std::string("local hand, bridge = hand, bridge; return function() for i = 1, ") +
                       std::to_string(callsPerIteration) + " do " + body + " end end";
    lua::Object loop = lua::loadChunk(setup.holder, code, "bench").call().get(0);
    lua::ProtectedFunction run = lua::ProtectedFunction::withDefaultHandler(loop);
    for (auto _ : state)
    {
        // A Lua error stops the benchmark with a message instead of timing a failing loop.
        if (run.callDiscard() != LUA_OK)
        {
            state.SkipWithError("the loop raised an error");
            break;
        }
    }
    // 1000 calls times the iterations per second, inverted, gives the time of one call: 20
    // microseconds per iteration reports 20 nanoseconds.
    state.counters["ns_per_call"] =
        benchmark::Counter(callsPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void HandVoid(benchmark::State& state) { runLoop(state, "hand.v()"); }
void BindingVoid(benchmark::State& state) { runLoop(state, "bridge.v()"); }
void BindingStdFunctionVoid(benchmark::State& state) { runLoop(state, "bridge.stdv()"); }
void HandStringInt(benchmark::State& state) { runLoop(state, "local b = hand.si('abc', 2)"); }
void BindingStringInt(benchmark::State& state) { runLoop(state, "local b = bridge.si('abc', 2)"); }
void BindingStringViewInt(benchmark::State& state) { runLoop(state, "local b = bridge.siView('abc', 2)"); }
void HandString(benchmark::State& state) { runLoop(state, "local s = hand.s()"); }
void HandStringCopy(benchmark::State& state) { runLoop(state, "local s = hand.sCopy()"); }
void BindingString(benchmark::State& state) { runLoop(state, "local s = bridge.s()"); }
void BindingStringReference(benchmark::State& state) { runLoop(state, "local s = bridge.sRef()"); }

} // namespace

// On a shared machine the fastest of several repetitions is the figure to compare:
//   bench_lua_binding --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#define KVN_BENCH(name)                                                                                \
    BENCHMARK(name)->ComputeStatistics("min", [](const std::vector<double>& v) {                       \
        return *std::min_element(v.begin(), v.end());                                                  \
    })
// Each benchmark adds a min statistic over repetitions beside the mean, median and standard
// deviation.
KVN_BENCH(HandVoid);
KVN_BENCH(BindingVoid);
KVN_BENCH(BindingStdFunctionVoid);
KVN_BENCH(HandStringInt);
KVN_BENCH(BindingStringInt);
KVN_BENCH(BindingStringViewInt);
KVN_BENCH(HandString);
KVN_BENCH(HandStringCopy);
KVN_BENCH(BindingString);
KVN_BENCH(BindingStringReference);
