#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/Clock.hpp"

namespace kvn
{
    // The figures a game reports to its scripts about its own running: the frame rate over the
    // last 70 frames, the times of the last frame, the memory used by named parts of the game
    // and the machine's memory. Fed and read on the game's thread only; nothing is locked.
    class PerformanceCounter
    {
    public:
        struct MemoryUsageEntry
        {
            std::string name;
            std::uint64_t value = 0;
        };

        // A provider takes one argument whose meaning belongs to the provider.
        using MemoryUsageProvider = std::function<std::vector<MemoryUsageEntry>(std::uint64_t)>;

        // Byte counts. bufferMemory and sharedMemory are always 0 on this platform; swap stands
        // in for the page file.
        struct SystemMemory
        {
            std::uint64_t totalPhysical = 0;
            std::uint64_t availablePhysical = 0;
            std::uint64_t bufferMemory = 0;
            std::uint64_t sharedMemory = 0;
            std::uint64_t totalPageFile = 0;
            std::uint64_t availablePageFile = 0;
        };

        PerformanceCounter();
        virtual ~PerformanceCounter();

        // Records one frame.
        void countFrame();
        float getFramerate() const;

        void setTickTime(sf::Time time) { tickTime = time; }
        void setRenderTime(sf::Time time) { renderTime = time; }
        void setSleepTime(sf::Time time) { sleepTime = time; }
        void setTotalFrameTime(sf::Time time) { totalFrameTime = time; }
        void setTargetTime(sf::Time time) { targetTime = time; }

        sf::Time getTickTime() const { return tickTime; }
        sf::Time getRenderTime() const { return renderTime; }
        sf::Time getSleepTime() const { return sleepTime; }
        sf::Time getTotalFrameTime() const { return totalFrameTime; }
        sf::Time getTargetTime() const { return targetTime; }

        // Registers the provider under the name; a name already present keeps the provider
        // registered first.
        void addMemoryUsageProvider(std::string name, MemoryUsageProvider provider);
        void removeMemoryUsageProvider(const std::string& name);
        // The provider's list for the argument, or an empty list when no provider has the name.
        // An empty provider function throws std::bad_function_call.
        std::vector<MemoryUsageEntry> getMemoryUsage(const std::string& name, std::uint64_t argument) const;

        // The machine's memory from /proc/meminfo; all zero when it cannot be read.
        static SystemMemory getSystemRAM();
        // The figures from the text of a /proc/meminfo file; all zero unless MemTotal is there.
        static SystemMemory parseMemInfo(std::string_view text);

        // The counter behind getFramerate().
        FrameRateCounter& getFrameRateCounter() { return frameRateCounter; }

    private:
        FrameRateCounter frameRateCounter;
        sf::Time tickTime;
        sf::Time renderTime;
        sf::Time sleepTime;
        sf::Time totalFrameTime;
        sf::Time targetTime;
        std::unordered_map<std::string, MemoryUsageProvider> memoryUsageProviders;
    };
}
