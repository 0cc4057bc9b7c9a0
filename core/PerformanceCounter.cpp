/*
 * Collects the running figures of a game. Frame counting is handed to a FrameRateCounter, and the
 * timing values are stored as they are set. Memory providers sit in a map keyed by name and are
 * called only when their figures are asked for. System memory comes from reading /proc/meminfo
 * whole and passing its text to the static parseMemInfo, which can also parse any text given to
 * it.
 */
#include "core/PerformanceCounter.hpp"

#include <charconv>
#include <fstream>
#include <sstream>
#include <utility>

namespace kvn
{
    PerformanceCounter::PerformanceCounter() = default;

    PerformanceCounter::~PerformanceCounter() = default;

    void PerformanceCounter::countFrame()
    {
        frameRateCounter.update();
    }

    float PerformanceCounter::getFramerate() const
    {
        return frameRateCounter.getFramerate();
    }

    void PerformanceCounter::addMemoryUsageProvider(std::string name, MemoryUsageProvider provider)
    {
        memoryUsageProviders.emplace(std::move(name), std::move(provider));
    }

    void PerformanceCounter::removeMemoryUsageProvider(const std::string& name)
    {
        // An unknown name erases nothing and is not an error.
        memoryUsageProviders.erase(name);
    }

    std::vector<PerformanceCounter::MemoryUsageEntry> PerformanceCounter::getMemoryUsage(const std::string& name,
                                                                                          std::uint64_t argument) const
    {
        auto it = memoryUsageProviders.find(name);
        if (it == memoryUsageProviders.end())
            return {};
        // The provider's list is returned unchanged; the argument is passed straight through.
        return it->second(argument);
    }

    PerformanceCounter::SystemMemory PerformanceCounter::parseMemInfo(std::string_view text)
    {
        // Lines look like "MemTotal:       16303412 kB".
        std::uint64_t memTotal = 0, memAvailable = 0, swapTotal = 0, swapFree = 0;
        bool haveTotal = false;
        while (!text.empty())
        {
            std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            // A last line with no newline gives npos: substr(0, npos) takes the rest of the text,
            // and the text then becomes empty, which ends the loop.
            text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

            std::size_t colon = line.find(':');
            if (colon == std::string_view::npos)
                continue;
            std::string_view key = line.substr(0, colon);
            std::string_view rest = line.substr(colon + 1);
            // Skips the padding between the colon and the number. A key with no value after it is
            // skipped.
            std::size_t digits = rest.find_first_not_of(" \t");
            if (digits == std::string_view::npos)
                continue;
            rest = rest.substr(digits);
            std::uint64_t value = 0;
            // from_chars stops at the first non-digit. A line with no leading digits, or a number
            // too large for 64 bits, returns an error and is skipped.
            auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
            if (error != std::errc())
                continue;
            std::string_view unit(next, static_cast<std::size_t>(rest.data() + rest.size() - next));
            // "MemTotal:       16303412 kB" leaves " kB" after the number, so the value becomes
            // 16303412 × 1024 = 16694693888 bytes. A line with no unit keeps its value as it is.
            if (unit.find("kB") != std::string_view::npos)
                value *= 1024;

            // Other keys are ignored. A key that appears twice keeps its last value.
            if (key == "MemTotal")
            {
                memTotal = value;
                haveTotal = true;
            }
            else if (key == "MemAvailable")
                memAvailable = value;
            else if (key == "SwapTotal")
                swapTotal = value;
            else if (key == "SwapFree")
                swapFree = value;
        }

        SystemMemory memory;
        // Values parsed for the other keys are dropped when MemTotal is missing.
        if (!haveTotal)
            return memory;
        memory.totalPhysical = memTotal;
        memory.availablePhysical = memAvailable;
        memory.totalPageFile = swapTotal;
        memory.availablePageFile = swapFree;
        return memory;
    }

    PerformanceCounter::SystemMemory PerformanceCounter::getSystemRAM()
    {
        std::ifstream file("/proc/meminfo");
        if (!file)
            return {};
        std::ostringstream text;
        // Reads the whole file into one string before parsing.
        text << file.rdbuf();
        return parseMemInfo(text.str());
    }
}
