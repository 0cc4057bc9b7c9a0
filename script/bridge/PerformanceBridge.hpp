#pragma once

#include <optional>
#include <string>

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class PerformanceCounter;
}

namespace lua
{
    // The `perf` table: the game's frame rate, the parts of the last frame's time in seconds,
    // named memory figures and the machine's memory in mebibytes.
    class PerformanceBridge : public AbstractBridge
    {
    public:
        explicit PerformanceBridge(kvn::PerformanceCounter* counter);

        void registerFunctions(StateHandle& state) override;

    private:
        // The value of the provider's first entry, or nothing when it lists none.
        std::optional<double> getMemoryUsage(const std::string& name) const;
        Table getSystemRAM(lua_State* L) const;

        kvn::PerformanceCounter* counter;
    };
}
