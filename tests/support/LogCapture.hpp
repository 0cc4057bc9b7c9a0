/*
 * Attaches one shared text sink to each named logger while the object lives, so a test can check
 * what those loggers wrote. The destructor takes the sink out of every logger again, and str, has
 * and count flush it before reading the text.
 */
#pragma once

// Collects what the named loggers write while it lives, one "[level] message" line each.

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "core/Logger.hpp"

namespace kvntest
{

class LogCapture
{
public:
    explicit LogCapture(std::vector<std::string> names)
    {
        sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(text);
        sink->set_pattern("[%l] %v");
        for (const std::string& name : names)
        {
            loggers.emplace_back(name);
            loggers.back().get()->sinks().push_back(sink);
        }
    }
    ~LogCapture()
    {
        for (Logger& logger : loggers)
        {
            auto& sinks = logger.get()->sinks();
            // Removes only this capture's sink and leaves the logger's other sinks in place.
            sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string str() const
    {
        // Flushing first adds anything still buffered in the sink to the returned text.
        sink->flush();
        return text.str();
    }
    bool has(const std::string& part) const { return str().find(part) != std::string::npos; }
    // How often the text occurs in everything written.
    std::size_t count(const std::string& part) const
    {
        const std::string all = str();
        std::size_t n = 0;
        // Each search resumes after the match, so overlaps are not counted: "aa" in "aaa" counts
        // once.
        for (std::size_t at = all.find(part); at != std::string::npos; at = all.find(part, at + part.size()))
            ++n;
        return n;
    }

private:
    // Declared before sink, so this stream outlives the sink that writes into it.
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
    std::vector<Logger> loggers;
};

} // namespace kvntest
