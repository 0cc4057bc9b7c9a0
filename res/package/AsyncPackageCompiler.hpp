#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Logger.hpp"

namespace kvn
{

// Compiles asset packages on threads of their own while the game runs. Jobs are keyed by the
// package path they write; the main thread polls status, progress and log lines by that name
// and releases a job to compile the same package again. Every member function is for the
// main thread only.
class AsyncPackageCompiler
{
public:
    enum Status : int
    {
        NoJob = 0,
        Running = 1,
        Succeeded = 2,
        Failed = 3
    };

    struct Job
    {
        struct LogLine
        {
            std::int32_t level;
            std::string message;
        };

        std::atomic<bool> succeeded{false};
        std::atomic<bool> failed{false};
        std::atomic<std::int32_t> progress{0};
        std::atomic<std::int32_t> total{0};
        std::deque<LogLine> logLines; // guarded by mutex
        std::string name;
        std::thread thread;
        std::mutex mutex;
    };

    AsyncPackageCompiler();
    virtual ~AsyncPackageCompiler();
    AsyncPackageCompiler(const AsyncPackageCompiler&) = delete;
    AsyncPackageCompiler& operator=(const AsyncPackageCompiler&) = delete;

    // Starts compiling the named files below source into the package file `name`. False when a
    // job of that name is still in the table (running or finished but not released) or when
    // source is not a directory.
    bool createPackage(const std::string& source, std::vector<std::string> files, const std::string& name);
    int getStatus(const std::string& name) const;
    // Index of the file being compiled over the number of files; stays at (n - 1) / n after
    // the last file, so completion is read from getStatus.
    float getProgress(const std::string& name) const;
    // Takes the oldest unread log line of the job; false (outputs untouched) when none.
    bool pollLogOutput(const std::string& name, int& level, std::string& message);
    // Waits for the job's thread and forgets the job.
    void release(const std::string& name);
    void joinAll();

private:
    void join(Job& job);

    std::map<std::string, std::unique_ptr<Job>> jobs;
    Logger logger{"AsyncPackageCompiler"};
};

} // namespace kvn
