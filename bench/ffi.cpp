// Exported FFI functions: array lookups called from JIT-compiled Lua loops, the noise hash, and
// whole-map vision passes on a 256 x 256 grid. Lua benchmarks run loops of 10000 calls per
// iteration ("items" are calls); vision benchmarks count cells. "allocs_per_pass" counts heap
// allocations through operator new during the timed passes; "traces" counts the LuaJIT traces
// compiled while the loop ran (0 means the loop stayed in the interpreter).

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "script/ffi/ArrayContext.hpp"
#include "script/ffi/Noise.hpp"
#include "script/ffi/VisionAccelerator.hpp"
#include "script/lua/Lua.hpp"

namespace
{
std::atomic<long> allocations{0};
}

// The replacements pair malloc with free, but once they are inlined GCC 12 sees a pointer from
// operator new reach free and warns (-Wmismatched-new-delete), a false alarm for a replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace
{

constexpr int callsPerIteration = 10000;
constexpr int side = 256;

// The declarations scripts get: the inner part of each file of the repository's FFI folder.
std::string ffiDeclarations()
{
    const std::filesystem::path folder = std::filesystem::path(__FILE__).parent_path().parent_path() / "ffi";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string all;
    for (const auto& file : files)
    {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        const std::string s = text.str();
        std::string inner = s.substr(s.find('{') + 1, s.rfind('}') - s.find('{') - 1);
        for (std::size_t at = inner.find("KVNC_API"); at != std::string::npos; at = inner.find("KVNC_API", at))
            inner.erase(at, 8);
        all += inner + "\n";
    }
    return all;
}

// A state with the declarations loaded and `body` compiled as function(ctx, id, n).
struct LuaLoop
{
    explicit LuaLoop(const std::string& body)
    {
        lua::newState(holder);
        lua::openLibraries(holder);
        lua::setGlobalPath(holder, "declarations", ffiDeclarations());
        lua::CallResult setup = lua::loadChunk(holder, R"(
            local ffi = require("ffi")
            ffi.cdef(declarations)
            traces = 0
            jit.attach(function(what) if what == "stop" then traces = traces + 1 end end, "trace")
        )", "setup").call();
        if (!setup.valid())
            throw std::runtime_error(setup.getErrorText());
        lua::CallResult made = lua::loadChunk(holder, "local C = require('ffi').C\nreturn function(ctx, id, n)\n" + body + "\nend", "loop").call();
        if (!made.valid())
            throw std::runtime_error(made.getErrorText());
        loop = lua::ProtectedFunction::withDefaultHandler(made.get(0));
    }

    double run(int ctx, int id)
    {
        lua::CallResult r = loop.call(ctx, id, callsPerIteration);
        return r.get<double>(0);
    }

    int traces() { return lua::getGlobalPath(holder, "traces").as<int>(); }

    lua::StateHolder holder;
    lua::ProtectedFunction loop;
};

void runLuaLoop(benchmark::State& state, const std::string& body, int ctx, int id)
{
    LuaLoop loop(body);
    double sum = 0;
    for (auto _ : state)
        sum += loop.run(ctx, id);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * callsPerIteration);
    state.counters["traces"] = loop.traces();
}

void BM_ArrayGetInfoFromLua(benchmark::State& state)
{
    ArrayContext arrays;
    const int id = arrays.createArray(64);
    runLuaLoop(state, R"(
        local sum = 0
        for i = 1, n do sum = sum + C.kvnC_array_getArrayInfo(ctx, id).size end
        return sum)", arrays.getId(), id);
}
BENCHMARK(BM_ArrayGetInfoFromLua);

// The same lookup with a scalar result, which LuaJIT compiles into the trace.
void BM_ArrayIsOwnedFromLua(benchmark::State& state)
{
    ArrayContext arrays;
    const int id = arrays.createArray(64);
    runLuaLoop(state, R"(
        local sum = 0
        for i = 1, n do if C.kvnC_array_isOwned(ctx, id) then sum = sum + 1 end end
        return sum)", arrays.getId(), id);
}
BENCHMARK(BM_ArrayIsOwnedFromLua);

// A bad context id in a hot loop: the repeat costs no text and no lock.
void BM_ArrayInvalidContextFromLua(benchmark::State& state)
{
    runLuaLoop(state, R"(
        local sum = 0
        for i = 1, n do sum = sum + C.kvnC_array_new(ctx, 1) end
        return sum)", 250, 0);
}
BENCHMARK(BM_ArrayInvalidContextFromLua);

void BM_NoiseGen3FromLua(benchmark::State& state)
{
    runLuaLoop(state, R"(
        local sum = 0
        for i = 1, n do sum = sum + C.kvnC_noise_gen3(i, ctx, id) end
        return sum)", 3, 4);
}
BENCHMARK(BM_NoiseGen3FromLua);

void BM_NoiseGen3(benchmark::State& state)
{
    std::int32_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(kvnC_noise_gen3(i, i >> 3, 7));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NoiseGen3);

// ---- vision passes on 256 x 256 maps ----

struct Maps
{
    Maps()
    {
        vis = make(4);
        fov = make(4);
        reveal = make(4);
        light = make(1);
        auto* v = reinterpret_cast<std::uint32_t*>(arrays.getArray(vis.array).data);
        auto* f = reinterpret_cast<std::uint32_t*>(arrays.getArray(fov.array).data);
        // A varied map: walls here and there, light and shadow, most cells in the perspective.
        for (int i = 0; i < side * side; ++i)
        {
            const std::uint32_t h = static_cast<std::uint32_t>(kvnC_noise_gen3(i % side, i / side, 1));
            v[i] = (h & 0x3FFF) * 3 | vision::Perspective | (h % 13 == 0 ? vision::Opaque : 0) |
                   (h % 5 == 0 ? vision::Shadow : 0);
            f[i] = (h >> 20) & 1;
        }
    }

    VisMapDescriptor make(int cellSize)
    {
        const std::int32_t id = arrays.createArray(side * side * cellSize);
        return VisMapDescriptor{arrays.getId(), id, side, side, 0, 0, side, side};
    }

    ArrayContext arrays;
    VisMapDescriptor vis{}, fov{}, reveal{}, light{};
};

template <class F> void runPass(benchmark::State& state, F pass)
{
    const long before = allocations.load();
    for (auto _ : state)
        pass();
    state.counters["allocs_per_pass"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * side * side);
}

void BM_UpdateLightMap(benchmark::State& state)
{
    Maps maps;
    runPass(state, [&] { kvnC_accel_vision_updateLightMap(&maps.vis, &maps.fov, &maps.reveal, &maps.light, 0.25f); });
}
BENCHMARK(BM_UpdateLightMap);

void BM_FovReveal(benchmark::State& state)
{
    Maps maps;
    runPass(state, [&] { kvnC_accel_vision_fovReveal(&maps.vis, &maps.fov, &maps.reveal); });
}
BENCHMARK(BM_FovReveal);

// A ray cast from the middle of the map (items: the map's cells, not the cells visited).
void BM_FovAddRaycast(benchmark::State& state)
{
    Maps maps;
    runPass(state, [&] { kvnC_accel_vision_fovAddRaycast(&maps.vis, &maps.fov, 2, side / 2, side / 2); });
}
BENCHMARK(BM_FovAddRaycast);

} // namespace
