#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/Logger.hpp"

namespace fs
{

// Watches one directory (optionally its whole tree) through inotify and turns the kernel's
// notifications into a queue of change records that the owner drains by polling. There is no
// thread: poll() reads whatever the kernel has delivered without waiting, on the caller's thread.
// Bursts of modifications of one path can be merged into one delayed record, so that a file saved
// several times in quick succession is reloaded once.
class DirectoryObserver
{
public:
    enum EventType : std::int32_t
    {
        Created = 1,
        Removed = 2,
        Modified = 4,
        MovedOut = 8,
        MovedIn = 16,
        AttributesChanged = 32,
        Coalesced = 64
    };

    static constexpr std::int32_t DefaultEventMask = 95; // everything but AttributesChanged

    // How bursts of changes of one path are merged. Durations are microseconds; 0 or less
    // switches the respective test off.
    struct CoalescenceSettings
    {
        bool enabled = false;
        bool force = false; // merge every kind of change, not only modifications
        std::chrono::microseconds interval{0}; // quiet time after the last merged change
        std::chrono::microseconds maximum{0};  // longest delay after the first merged change

        bool operator==(const CoalescenceSettings&) const = default;
    };

    // What the watcher knew about the entry when it reported it. Whether it is a directory comes
    // from the notification itself, so it is known even for entries that no longer exist.
    class FileHandle
    {
    public:
        FileHandle(std::string path, bool directory) : path(std::move(path)), directory(directory) {}
        const std::string& getPath() const { return path; }
        bool isDirectory() const { return directory; }

    private:
        std::string path;
        bool directory;
    };

    struct Event
    {
        std::int32_t kind = 0;
        std::string path; // watched directory joined with the entry's path below it
        std::shared_ptr<FileHandle> file;

        bool operator==(const Event& other) const { return kind == other.kind && path == other.path; }
    };

    struct PendingChange
    {
        std::chrono::steady_clock::time_point first;
        std::chrono::steady_clock::time_point last;
        std::shared_ptr<FileHandle> file;
    };

    class Watch;

    DirectoryObserver();
    virtual ~DirectoryObserver();
    DirectoryObserver(const DirectoryObserver&) = delete;
    DirectoryObserver& operator=(const DirectoryObserver&) = delete;

    void setPath(std::string path);
    std::string getPath() const { return path; }
    void setEventMask(std::int32_t mask);
    std::int32_t getEventMask() const { return eventMask; }
    void setRecursive(bool recursive);
    bool isRecursive() const { return recursive; }

    void start();
    void stop();
    void restart();
    bool isStarted() const { return started; }

    void setCoalescenceSettings(const CoalescenceSettings& settings) { coalescence = settings; }
    const CoalescenceSettings& getCoalescenceSettings() const { return coalescence; }

    // Collects the notifications delivered since the last poll and queues merged changes that
    // are due.
    void poll();
    // Moves the oldest queued record into `event`; false (event untouched) when none is queued.
    bool pollEvent(Event& event);
    void clearEvents();

private:
    friend class Watch;

    void enqueue(Event event, bool mergeable);

    bool started = false;
    bool recursive = false;
    std::unique_ptr<Watch> watch;
    std::deque<Event> events;
    CoalescenceSettings coalescence;
    std::unordered_map<std::string, PendingChange> pending;
    std::string path;
    std::int32_t eventMask = DefaultEventMask;
    Logger logger;
};

} // namespace fs
