#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "gui3/Container.hpp"
#include "gui3/Widget.hpp"

// Every allocation of the process, to report allocations per frame.
static std::uint64_t allocations = 0;

// The replacements pair malloc with free, but once they are inlined GCC 12 sees a pointer from
// operator new reach free and warns (-Wmismatched-new-delete), a false alarm for a replacement.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

namespace
{

constexpr int WidgetCount = 1000;
constexpr int ListenersPerWidget = 3;

} // namespace

// One frame's update fan-out: the root fires its update channel, which forwards to every child
// (1,000 widgets with 3 update listeners each, as game services hang their per-frame work).
static void BM_WidgetUpdateFanOut(benchmark::State& state)
{
    gui3::Container root;
    std::vector<std::unique_ptr<gui3::Widget>> widgets;
    std::int64_t calls = 0;
    for (int i = 0; i < WidgetCount; ++i)
    {
        widgets.push_back(std::make_unique<gui3::Widget>());
        for (int l = 0; l < ListenersPerWidget; ++l)
            widgets.back()->addUpdateListener([&calls] { ++calls; }, l - 1);
        root.add(widgets.back().get());
    }
    const std::uint64_t before = allocations;
    for (auto _ : state)
    {
        root.fireUpdate();
        benchmark::DoNotOptimize(calls);
    }
    state.counters["allocs/frame"] = double(allocations - before) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * WidgetCount * ListenersPerWidget);
}
BENCHMARK(BM_WidgetUpdateFanOut);

// A channel whose listeners change every frame (one added and one removed), against its fire.
static void BM_WidgetChannelChurn(benchmark::State& state)
{
    gui3::Widget widget;
    std::int64_t calls = 0;
    for (int l = 0; l < ListenersPerWidget; ++l)
        widget.addUpdateListener([&calls] { ++calls; }, 0);
    for (auto _ : state)
    {
        gui3::Widget::UpdateChannel::ScopedSubscription temporary = widget.addUpdateListener([&calls] { ++calls; }, 1);
        widget.fireUpdate();
    }
    benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_WidgetChannelChurn);
