/*
 * Publishes the engine's performance counter to Lua as the perf functions. Each registered lambda
 * captures the bridge and reads the counter when the script calls it, so a script sees the latest
 * figures rather than those at registration. Times leave as seconds through toSeconds and byte
 * counts as mebibytes through toMebibytes. getSystemRAM skips the counter and queries the machine
 * through a static call.
 */
#include "script/bridge/PerformanceBridge.hpp"

#include <SFML/System/Time.hpp>

#include "core/PerformanceCounter.hpp"

namespace lua
{
    namespace
    {
        // Goes through whole microseconds, so anything finer is dropped: 16667 microseconds gives
        // 0.016667.
        double toSeconds(sf::Time time) { return static_cast<double>(time.asMicroseconds()) / 1000000.0; }

        // 1048576 bytes gives 1.0; 3221225472 bytes gives 3072.0.
        double toMebibytes(std::uint64_t bytes) { return static_cast<double>(bytes) * (1.0 / 1024.0) * (1.0 / 1024.0); }
    }

    PerformanceBridge::PerformanceBridge(kvn::PerformanceCounter* counter) : counter(counter) {}

    void PerformanceBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "perf.getFramerate", [this]() { return static_cast<double>(counter->getFramerate()); });
        registerFunction(state, "perf.getTickTime", [this]() { return toSeconds(counter->getTickTime()); });
        registerFunction(state, "perf.getRenderTime", [this]() { return toSeconds(counter->getRenderTime()); });
        registerFunction(state, "perf.getTargetTime", [this]() { return toSeconds(counter->getTargetTime()); });
        registerFunction(state, "perf.getSleepTime", [this]() { return toSeconds(counter->getSleepTime()); });
        registerFunction(state, "perf.getTotalFrameTime", [this]() { return toSeconds(counter->getTotalFrameTime()); });
        registerFunction(state, "perf.getMemoryUsage", [this](std::string name) { return getMemoryUsage(name); });
        registerFunction(state, "perf.getSystemRAM", [this](ThisState L) { return getSystemRAM(L); });
    }

    std::optional<double> PerformanceBridge::getMemoryUsage(const std::string& name) const
    {
        const auto entries = counter->getMemoryUsage(name, 0);
        if (entries.empty())
            return std::nullopt;
        return static_cast<double>(entries.front().value);
    }

    Table PerformanceBridge::getSystemRAM(lua_State* L) const
    {
        // The table is built in the calling state and holds one field per figure, all in
        // mebibytes.
        Table table = Table::create(L);
        const kvn::PerformanceCounter::SystemMemory memory = kvn::PerformanceCounter::getSystemRAM();
        table.set("totalRAM", toMebibytes(memory.totalPhysical));
        table.set("freeRAM", toMebibytes(memory.availablePhysical));
        table.set("bufferRAM", toMebibytes(memory.bufferMemory));
        table.set("sharedRAM", toMebibytes(memory.sharedMemory));
        // The page-file figures are the ones reported as swap.
        table.set("totalSwap", toMebibytes(memory.totalPageFile));
        table.set("freeSwap", toMebibytes(memory.availablePageFile));
        return table;
    }
}
