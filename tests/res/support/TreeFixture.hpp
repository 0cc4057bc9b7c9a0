#pragma once

// Helpers for the resource-tree tests: a private temporary folder per test, file writes that
// look like an editor's, a recorder of resource events and a poll loop with a deadline.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"
#include "support/TempDir.hpp"

namespace treetest
{

struct TempDir : kvntest::TempDir
{
    TempDir() : kvntest::TempDir("kvn-restree") {}
};

using kvntest::writeFile;

inline void makeDirs(const std::string& path)
{
    std::filesystem::create_directories(path);
}

// An editor's atomic save: a temporary file beside the target, renamed over it.
inline void atomicSave(const std::string& path, const std::string& content)
{
    const std::string temporary = path + ".tmp~";
    writeFile(temporary, content);
    std::filesystem::rename(temporary, path);
}

using Event = std::pair<int, std::string>; // kind, path
using Events = std::vector<Event>;

// Records every event that reaches a source's listeners.
class EventRecorder
{
public:
    explicit EventRecorder(res::AbstractSource& source)
        : subscription(source.addListener([this](res::ResourceEvent e) { events.emplace_back(e.kind, e.path); },
                                          0x7FFFFFFF, 0))
    {
    }

    bool has(int kind, const std::string& path) const
    {
        for (const Event& e : events)
            if (e.first == kind && e.second == path)
                return true;
        return false;
    }
    std::size_t count(int kind, const std::string& path) const
    {
        std::size_t n = 0;
        for (const Event& e : events)
            n += e.first == kind && e.second == path;
        return n;
    }
    std::string dump() const
    {
        std::string text;
        for (const Event& e : events)
            text += "{" + std::to_string(e.first) + ", \"" + e.second + "\"} ";
        return text;
    }

    std::vector<Event> events;

private:
    res::AbstractSource::EventManager::ScopedSubscription subscription;
};

// Calls poll until done() holds or two seconds have passed; answers done().
inline bool pollUntil(const std::function<void()>& poll, const std::function<bool()>& done,
                      std::chrono::milliseconds deadline = std::chrono::milliseconds(2000))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;)
    {
        poll();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sends every log line to a file of its own for the lifetime of the object.
class LogCapture
{
public:
    LogCapture() : file(folder / "capture.log") { Logger::setLogFile(file); }
    ~LogCapture() { Logger::setLogFile(""); }

    std::string text() const
    {
        Logger::flush();
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
    TempDir folder;
    std::string file;
};

} // namespace treetest
