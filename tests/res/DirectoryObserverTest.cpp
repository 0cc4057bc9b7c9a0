/*
 * Tests the directory observer over inotify and the file observer built on it. poll() reads what
 * the kernel queued, and pollEvent() hands out one record at a time, each with a kind, a path and
 * a handle to the entry. Coalescence settings hold modifications back and emit one Coalesced
 * record per path after a quiet interval or a maximum wait; with both at zero, records wait until
 * merging is turned off. The tests also cover event masks, recursive watches over directories that
 * move, queue overflow and moving the watch. A FileObserver's poll() answers only whether its one
 * file changed.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "res/observer/DirectoryObserver.hpp"
#include "res/observer/FileObserver.hpp"
#include "support/TreeFixture.hpp"

using fs::DirectoryObserver;
using treetest::TempDir;
using treetest::writeFile;
using namespace std::chrono_literals;

namespace
{

using Record = std::pair<int, std::string>;

// One poll, then every queued record as a kind and path pair. Records that have not arrived yet
// are not waited for.
std::vector<Record> drain(DirectoryObserver& observer)
{
    observer.poll();
    std::vector<Record> records;
    DirectoryObserver::Event event;
    while (observer.pollEvent(event))
        records.emplace_back(event.kind, event.path);
    return records;
}

// Polls until a record of `kind` for `path` arrives (or two seconds pass); collects everything.
bool waitForRecord(DirectoryObserver& observer, std::vector<Record>& seen, int kind, const std::string& path)
{
    // Keeps everything drained, not only the match, so callers can check what else came along.
    return treetest::pollUntil([&] { for (auto& r : drain(observer)) seen.push_back(r); },
                               [&] { return std::find(seen.begin(), seen.end(), Record(kind, path)) != seen.end(); });
}

std::size_t countKind(const std::vector<Record>& records, int kind)
{
    return std::count_if(records.begin(), records.end(), [kind](const Record& r) { return r.first == kind; });
}

int maxQueuedEvents()
{
    // Stays 0 when the file can't be read, which makes overflowQueue give up.
    std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
    int value = 0;
    in >> value;
    return value;
}

// Enough create/close pairs in one folder to overflow the kernel queue of an unpolled watch.
bool overflowQueue(const std::string& dir)
{
    const int limit = maxQueuedEvents();
    // Limits above 100000 would need too many files, so the callers skip or leave out their
    // overflow checks.
    if (limit <= 0 || limit > 100000)
        return false;
    // Each file gives at least a creation and a close after opening for writing, so limit / 2 + 64
    // files exceed the queue. With a limit of 16384 that is 8256 files.
    for (int i = 0; i < limit / 2 + 64; ++i)
    {
        const int fd = ::open((dir + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return true;
}

DirectoryObserver::CoalescenceSettings coalescing(bool force, std::chrono::microseconds interval,
                                                  std::chrono::microseconds maximum)
{
    DirectoryObserver::CoalescenceSettings settings;
    settings.enabled = true;
    settings.force = force;
    settings.interval = interval;
    settings.maximum = maximum;
    return settings;
}

} // namespace

TEST(DirectoryObserver, ReportsEachKindOfChangeInOrder)
{
    TempDir dir;
    writeFile(dir / "b", "old");
    std::filesystem::create_directory(dir / "gone");

    DirectoryObserver observer;
    observer.setPath(dir.path());
    observer.start();
    ASSERT_TRUE(observer.isStarted());

    writeFile(dir / "a", "new");
    writeFile(dir / "b", "changed");
    std::filesystem::rename(dir / "a", dir / "c");
    std::filesystem::remove(dir / "b");
    ::chmod((dir / "c").c_str(), 0600); // attributes only: not in the default mask
    std::filesystem::remove(dir / "gone");

    // Everything happened before this single poll, so the queue holds all of it in order.
    observer.poll();
    std::vector<DirectoryObserver::Event> events;
    DirectoryObserver::Event event;
    while (observer.pollEvent(event))
        events.push_back(event);

    // Writing a new file gives Created, then Modified. The rename is a MovedOut of the old name
    // followed by a MovedIn of the new one.
    const std::vector<Record> expected = {
        {DirectoryObserver::Created, dir / "a"},  {DirectoryObserver::Modified, dir / "a"},
        {DirectoryObserver::Modified, dir / "b"}, {DirectoryObserver::MovedOut, dir / "a"},
        {DirectoryObserver::MovedIn, dir / "c"},  {DirectoryObserver::Removed, dir / "b"},
        {DirectoryObserver::Removed, dir / "gone"},
    };
    std::vector<Record> records;
    for (const auto& e : events)
        records.emplace_back(e.kind, e.path);
    EXPECT_EQ(records, expected);

    // A deleted entry can no longer be asked; the handle still knows what it was.
    ASSERT_EQ(events.size(), expected.size());
    EXPECT_TRUE(events.back().file && events.back().file->isDirectory());
    EXPECT_FALSE(events.front().file->isDirectory());
    EXPECT_FALSE(observer.pollEvent(event));
}

TEST(DirectoryObserver, EventMaskSelectsKinds)
{
    TempDir dir;
    writeFile(dir / "a", "x");
    DirectoryObserver observer;
    observer.setPath(dir.path());
    // Only attribute changes and removals pass: the write to a, and the creation and write of b,
    // are dropped.
    observer.setEventMask(DirectoryObserver::AttributesChanged | DirectoryObserver::Removed);
    observer.start();

    writeFile(dir / "a", "y");
    ::chmod((dir / "a").c_str(), 0600);
    writeFile(dir / "b", "new");
    std::filesystem::remove(dir / "b");
    EXPECT_EQ(drain(observer), (std::vector<Record>{{DirectoryObserver::AttributesChanged, dir / "a"},
                                                    {DirectoryObserver::Removed, dir / "b"}}));
}

TEST(DirectoryObserver, BurstOfWritesMergesAfterQuietInterval)
{
    TempDir dir;
    DirectoryObserver observer;
    observer.setPath(dir.path());
    // One second of quiet merges the writes, with no maximum.
    observer.setCoalescenceSettings(coalescing(false, 1000ms, 0us));
    observer.start();
    writeFile(dir / "a", "0");
    drain(observer); // the creation itself is not merged

    for (int i = 0; i < 5; ++i)
        writeFile(dir / "a", std::to_string(i));
    const auto lastWrite = std::chrono::steady_clock::now();
    // Straight after the burst nothing is out yet: the writes are held.
    EXPECT_TRUE(drain(observer).empty());

    std::vector<Record> seen;
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Coalesced, dir / "a"));
    // The merged record cannot come before a full quiet interval after the last write, and the
    // five writes yield exactly one record.
    EXPECT_GE(std::chrono::steady_clock::now() - lastWrite, 1000ms);
    EXPECT_EQ(seen, (std::vector<Record>{{DirectoryObserver::Coalesced, dir / "a"}}));
}

TEST(DirectoryObserver, ContinuousWritesAreEmittedAfterMaximum)
{
    TempDir dir;
    writeFile(dir / "a", "0");
    DirectoryObserver observer;
    observer.setPath(dir.path());
    // There is no quiet interval, so only the 300 ms maximum, counted from the first held write,
    // lets a record out.
    observer.setCoalescenceSettings(coalescing(false, 0us, 300ms));
    observer.start();

    const auto firstWrite = std::chrono::steady_clock::now();
    std::vector<Record> seen;
    ASSERT_TRUE(treetest::pollUntil(
        [&] {
            // A write every round keeps the file busy, so the record comes from the maximum alone.
            writeFile(dir / "a", "again");
            for (auto& r : drain(observer))
                seen.push_back(r);
        },
        [&] { return !seen.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - firstWrite, 300ms);
    EXPECT_EQ(seen, (std::vector<Record>{{DirectoryObserver::Coalesced, dir / "a"}}));
}

TEST(DirectoryObserver, MergedChangesWaitWithoutTimesUntilMergingIsOff)
{
    TempDir dir;
    writeFile(dir / "a", "0");
    writeFile(dir / "b", "0");
    DirectoryObserver observer;
    observer.setPath(dir.path());
    // With both times zero, held records never leave on their own.
    observer.setCoalescenceSettings(coalescing(false, 0us, 0us));
    observer.start();

    writeFile(dir / "a", "1");
    writeFile(dir / "b", "1");
    writeFile(dir / "a", "2");
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_TRUE(drain(observer).empty());
        std::this_thread::sleep_for(10ms);
    }
    // Default settings turn merging off and flush what was held: one Coalesced record per path,
    // though a was written twice. The records are sorted because the flush order is not checked.
    observer.setCoalescenceSettings({});
    auto records = drain(observer);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<Record>{{DirectoryObserver::Coalesced, dir / "a"},
                                            {DirectoryObserver::Coalesced, dir / "b"}}));
}

TEST(DirectoryObserver, OtherKindsDropOrJoinPendingMerges)
{
    struct Case
    {
        const char* name;
        bool force;
        std::vector<Record> expected; // relative paths
    };
    const Case cases[] = {
        // The deletion supersedes the write that was still waiting.
        {"plain", false, {{DirectoryObserver::Created, "new"}, {DirectoryObserver::Removed, "old"}}},
        // With force everything merges, the creation included.
        {"force", true, {{DirectoryObserver::Coalesced, "new"}, {DirectoryObserver::Coalesced, "old"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir / "old", "0");
        DirectoryObserver observer;
        observer.setPath(dir.path());
        observer.setCoalescenceSettings(coalescing(c.force, 0us, 0us));
        observer.start();

        writeFile(dir / "old", "1");
        std::filesystem::remove(dir / "old");
        ::close(::open((dir / "new").c_str(), O_CREAT | O_RDONLY, 0644)); // created, never written
        // The first drain takes what bypasses merging. Turning merging off then flushes what was
        // held.
        std::vector<Record> records = drain(observer);
        observer.setCoalescenceSettings({});
        for (auto& r : drain(observer))
            records.push_back(r);

        std::vector<Record> expected;
        for (const auto& [kind, rel] : c.expected)
            expected.emplace_back(kind, dir / rel);
        // Order across the two drains isn't fixed, so both sides are sorted.
        std::sort(records.begin(), records.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(records, expected);
    }
}

TEST(DirectoryObserver, RecursiveWatchFollowsDirectoriesThatComeAndGo)
{
    TempDir dir;
    TempDir outside;
    treetest::makeDirs(outside / "tree/deep");
    treetest::makeDirs(dir / "leaving");

    DirectoryObserver observer;
    observer.setRecursive(true);
    observer.setPath(dir.path());
    observer.start();

    std::vector<Record> seen;
    // Created after the start.
    std::filesystem::create_directory(dir / "sub");
    // The new directory gets its own watch; the write into it below must be reported.
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Created, dir / "sub"));
    writeFile(dir / "sub/f", "x");
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Modified, dir / "sub/f"));

    // Moved in with a subdirectory of its own.
    std::filesystem::rename(outside / "tree", dir / "tree");
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::MovedIn, dir / "tree"));
    writeFile(dir / "tree/deep/x", "x");
    // The deep subdirectory that came along with it is watched too.
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Modified, dir / "tree/deep/x"));

    // Renamed inside the tree: reported under the new name only.
    std::filesystem::rename(dir / "tree", dir / "renamed");
    writeFile(dir / "renamed/deep/y", "y");
    // Cleared after the rename, so only records from then on are checked for the old name.
    seen.clear();
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Modified, dir / "renamed/deep/y"));
    for (const Record& r : seen)
        EXPECT_EQ(r.second.find(dir / "tree/"), std::string::npos) << r.second;

    // Moved out: its later changes are no business of this observer.
    std::filesystem::rename(dir / "leaving", outside / "leaving");
    writeFile(outside / "leaving/g", "x");
    // A write at the top serves as a marker: once it is seen, whatever the moved-out folder would
    // have caused has been read.
    writeFile(dir / "marker", "x");
    seen.clear();
    ASSERT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Modified, dir / "marker"));
    EXPECT_EQ(countKind(seen, DirectoryObserver::MovedOut), 1u);
    for (const Record& r : seen)
        EXPECT_EQ(r.second.find("/g"), std::string::npos) << r.second;
}

TEST(DirectoryObserver, NonRecursiveWatchIgnoresSubdirectories)
{
    TempDir dir;
    treetest::makeDirs(dir / "sub");
    DirectoryObserver observer;
    observer.setPath(dir.path());
    observer.start();
    writeFile(dir / "sub/f", "x");
    writeFile(dir / "top", "x");
    EXPECT_EQ(drain(observer), (std::vector<Record>{{DirectoryObserver::Created, dir / "top"},
                                                    {DirectoryObserver::Modified, dir / "top"}}));
}

TEST(DirectoryObserver, OverflowReportsTheWholeDirectoryAndRewatches)
{
    TempDir dir;
    treetest::makeDirs(dir / "many");
    DirectoryObserver observer;
    observer.setRecursive(true);
    observer.setPath(dir.path());
    observer.start();

    // The flood runs while nothing polls, so the kernel queue fills and drops the rest.
    if (!overflowQueue(dir / "many"))
        GTEST_SKIP() << "inotify queue too large to overflow in a test";
    std::filesystem::create_directory(dir / "late"); // its creation is lost with the overflow

    observer.poll();
    std::vector<DirectoryObserver::Event> events;
    DirectoryObserver::Event event;
    while (observer.pollEvent(event))
        events.push_back(event);
    // What arrived before the overflow is reported as usual; then one record stands for
    // everything that was lost.
    ASSERT_FALSE(events.empty());
    const auto& last = events.back();
    EXPECT_EQ(last.kind, DirectoryObserver::Modified);
    EXPECT_EQ(last.path, dir.path());
    ASSERT_TRUE(last.file);
    EXPECT_TRUE(last.file->isDirectory());
    // Exactly one such record stands for all that was lost; the count compares whole events.
    EXPECT_EQ(std::count(events.begin(), events.end(), last), 1);

    // The directory whose creation was lost is watched after the overflow.
    writeFile(dir / "late/x", "x");
    std::vector<Record> seen;
    EXPECT_TRUE(waitForRecord(observer, seen, DirectoryObserver::Modified, dir / "late/x"));
}

TEST(DirectoryObserver, MissingOrEmptyPathStartsSilently)
{
    TempDir dir;
    treetest::LogCapture log;
    writeFile(dir / "file", "x");
    // An empty path, a path that doesn't exist and a path to a regular file all start, then report
    // nothing.
    for (const std::string& path : {std::string(), dir / "missing", dir / "file"})
    {
        SCOPED_TRACE(path);
        DirectoryObserver observer;
        observer.setPath(path);
        observer.start();
        EXPECT_TRUE(observer.isStarted());
        writeFile(dir / "file", "y");
        EXPECT_TRUE(drain(observer).empty());
        observer.stop();
        EXPECT_FALSE(observer.isStarted());
    }
    // None of these cases may log a complaint.
    EXPECT_FALSE(log.contains("DirectoryObserver")) << log.text();
}

TEST(DirectoryObserver, ChangingThePathWhileStartedMovesTheWatch)
{
    TempDir first;
    TempDir second;
    DirectoryObserver observer;
    observer.setPath(first.path());
    observer.start();
    // setPath while started keeps the observer started and moves its watch.
    observer.setPath(second.path());
    EXPECT_TRUE(observer.isStarted());
    writeFile(first / "a", "x");
    writeFile(second / "b", "x");
    // The write in first goes unreported.
    EXPECT_EQ(drain(observer), (std::vector<Record>{{DirectoryObserver::Created, second / "b"},
                                                    {DirectoryObserver::Modified, second / "b"}}));
}

TEST(FileObserver, SetFileSplitsFolderAndName)
{
    struct Case
    {
        std::string given, directory, file;
        bool started;
    };
    // A bare name takes "." as its folder, and the file path gets that prefix. A backslash is read
    // as a separator. An empty name leaves the observer stopped.
    const Case cases[] = {
        {"config.json", ".", "./config.json", true},
        {"cfg\\user.json", "cfg/", "cfg/user.json", true},
        {"/abs/dir/x.json", "/abs/dir/", "/abs/dir/x.json", true},
        {"", "", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.given);
        fs::FileObserver observer(c.given);
        EXPECT_EQ(observer.getPath(), c.directory);
        EXPECT_EQ(observer.getFile(), c.file);
        EXPECT_EQ(observer.isStarted(), c.started);
        EXPECT_FALSE(observer.isRecursive());
    }
}

TEST(FileObserver, ConfigJsonInWorkingDirectory)
{
    TempDir dir;
    writeFile(dir / "config.json", "{}");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());

    {
        fs::FileObserver observer("config.json");
        // Nothing has changed yet.
        EXPECT_FALSE(observer.poll());

        // Other files of the folder: false, and their records are gone afterwards.
        writeFile(dir / "other.json", "{}");
        std::filesystem::create_directory(dir / "sub");
        EXPECT_FALSE(observer.poll());
        DirectoryObserver::Event event;
        EXPECT_FALSE(observer.pollEvent(event));

        // A rewrite in place, several times before one poll: true once.
        writeFile(dir / "config.json", "{\"a\": 1}");
        writeFile(dir / "config.json", "{\"a\": 2}");
        // Both rewrites before the same poll count once, and the next poll finds nothing.
        EXPECT_TRUE(treetest::pollUntil([] {}, [&] { return observer.poll(); }));
        EXPECT_FALSE(observer.poll());

        // An editor's atomic save.
        treetest::atomicSave(dir / "config.json", "{\"a\": 3}");
        EXPECT_TRUE(treetest::pollUntil([] {}, [&] { return observer.poll(); }));
        EXPECT_FALSE(observer.poll());

        // Lost notifications count as a change.
        if (overflowQueue(dir.path()))
        {
            EXPECT_TRUE(observer.poll());
        }
    }
    // Restored only after the observer's block has ended, so the observer is destroyed while the
    // working directory is still the test folder.
    std::filesystem::current_path(previous);
}
