/*
 * Exercises a directory-backed resource source against real temporary trees: path checks, whole
 * and partial reads, streams, listing by flags, root changes and change watching. Each test builds
 * files under a TempDir, constructs a DirectorySource on it, and checks both the results and the
 * captured log. Watching tests call setWatching(true), attach an EventRecorder, change the tree,
 * and then use waitForSourceEvent, which calls poll repeatedly until the awaited event arrives and
 * hands back everything recorded so far. The last test overflows the kernel inotify queue to check
 * that lost notifications turn into a single whole-source INVALIDATED event.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "res/DirectorySource.hpp"
#include "support/MountFixture.hpp"
#include "support/TreeFixture.hpp"

using mounttest::load;
using res::DirectorySource;
using res::ResourceEvent;
using treetest::EventRecorder;
using treetest::Events;
using treetest::TempDir;
using treetest::writeFile;

namespace
{

// Polls the source until the recorder holds `kind` for `path`; returns everything recorded.
Events waitForSourceEvent(DirectorySource& source, EventRecorder& recorder, int kind, const std::string& path)
{
    // A single poll can deliver several events, so the result may also hold events recorded before
    // the awaited one, and tests compare against that full sequence.
    treetest::pollUntil([&] { source.poll(); }, [&] { return recorder.has(kind, path); });
    // Moving the vector out and then clearing it leaves the recorder empty for the next wait,
    // because a moved-from vector is only valid, not necessarily empty.
    Events events = std::move(recorder.events);
    recorder.events.clear();
    return events;
}

bool contains(const Events& events, int kind, const std::string& path)
{
    // Only presence is checked, so this is used where other events, in any order, may surround the
    // one that matters.
    return std::find(events.begin(), events.end(), treetest::Event(kind, path)) != events.end();
}

} // namespace

TEST(DirectorySource, RefusesPathsThatLeaveTheRoot)
{
    TempDir dir;
    treetest::LogCapture log;
    treetest::makeDirs(dir / "root/a");
    writeFile(dir / "x", "outside");        // what "../x" would reach
    writeFile(dir / "root/b", "inside");    // what "a/../b" would reach
    // These names contain dots but have no ".." component, so they must stay readable.
    for (const char* name : {"...", "a..b", ".hidden"})
        writeFile(dir / "root" + "/" + name, name);
    treetest::makeDirs(dir / "root/a/...");
    writeFile(dir / "root/a/.../c", "dots");

    DirectorySource source(dir / "root");
    // Every entry has a ".." component, with either separator, and it is refused even when it
    // would stay inside the root ("a/.." or "a/../b"). The last entry is "b", a NUL byte and
    // ".txt": six bytes, built with an explicit length so the NUL is kept.
    const std::string invalid[] = {"..", "../x", "..\\x", "a/..", "a/../b", "a/../../x", "a\\..\\..\\x",
                                   std::string("b\0.txt", 6)};
    for (const std::string& path : invalid)
    {
        SCOPED_TRACE(path);
        // A nonzero size gives loadPartial something to fill, so a refusal comes from the path and
        // not from an empty request.
        std::vector<char> bytes(4);
        EXPECT_FALSE(source.load(path, bytes));
        EXPECT_FALSE(source.loadPartial(path, bytes));
        EXPECT_FALSE(source.exists(path));
        EXPECT_EQ(source.open(path), nullptr);
        EXPECT_TRUE(source.list(path, res::FILES | res::DIRECTORIES).empty());
        EXPECT_EQ(source.getSystemPath(path), "");
        // Each refused path logs its own warning, which quotes the path.
        EXPECT_TRUE(log.contains("Resource path '" + path + "' is invalid"));
    }

    // A leading "./" is dropped, so "./a..b" reads the file "a..b".
    const std::pair<std::string, std::string> valid[] = {
        {"...", "..."}, {"a..b", "a..b"}, {".hidden", ".hidden"}, {"./a..b", "a..b"}, {"a/.../c", "dots"},
        {"/b", "inside"}, // a leading '/' still means the root of the source
    };
    for (const auto& [path, content] : valid)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(load(source, path), content);
        // A valid path must not appear in any warning.
        EXPECT_FALSE(log.contains("Resource path '" + path + "'"));
    }
}

TEST(DirectorySource, ReadsFilesAndTellsDirectoriesApart)
{
    TempDir dir;
    treetest::LogCapture log;
    writeFile(dir / "ten", "0123456789");
    writeFile(dir / "two", "01");
    writeFile(dir / "empty", "");
    treetest::makeDirs(dir / "sub");

    DirectorySource source(dir.path());
    EXPECT_TRUE(source.isValid());
    EXPECT_EQ(load(source, "ten"), "0123456789");
    EXPECT_EQ(load(source, "empty"), "");
    EXPECT_EQ(load(source, "sub"), "<none>");
    EXPECT_EQ(load(source, "missing"), "<none>");
    EXPECT_TRUE(source.exists("ten"));
    // exists is true for regular files only, not for directories.
    EXPECT_FALSE(source.exists("sub"));
    EXPECT_FALSE(source.exists("missing"));

    struct Partial
    {
        std::string path;
        std::size_t wanted;
        bool ok;
        std::string bytes;
    };
    // loadPartial reads at most the buffer size and shrinks the buffer to what was read: "two"
    // asked for 3 bytes yields "01". A zero-length request on an existing file succeeds, while
    // missing files and directories fail.
    for (const Partial& p : {Partial{"ten", 3, true, "012"}, Partial{"two", 3, true, "01"},
                             Partial{"ten", 0, true, ""}, Partial{"missing", 3, false, ""},
                             Partial{"sub", 3, false, ""}})
    {
        SCOPED_TRACE(p.path + " " + std::to_string(p.wanted));
        // Prefilling with 'x' makes any byte the read left untouched show up in the comparison.
        std::vector<char> bytes(p.wanted, 'x');
        ASSERT_EQ(source.loadPartial(p.path, bytes), p.ok);
        if (p.ok)
        {
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), p.bytes);
        }
    }

    auto stream = source.open("ten");
    ASSERT_NE(stream, nullptr);
    // getSize reports the whole file, independent of how much is later read.
    EXPECT_EQ(stream->getSize(), 10);
    char buffer[4] = {};
    EXPECT_EQ(stream->read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(source.open("sub"), nullptr);
    EXPECT_EQ(source.open("missing"), nullptr);

    // An empty path maps to the root itself; getSystemPath does not require the target to exist
    // ("sub/x" does not).
    EXPECT_EQ(source.getSystemPath(""), dir.path());
    EXPECT_EQ(source.getSystemPath("sub/x"), dir / "sub/x");
    // None of the valid operations above may log anything.
    EXPECT_EQ(log.text(), "");
}

TEST(DirectorySource, ListsByFlags)
{
    TempDir dir;
    treetest::LogCapture log;
    // Files and directories are created out of name order, so the SORTED cases prove the source
    // reorders them.
    writeFile(dir / "b", "");
    writeFile(dir / "a", "");
    treetest::makeDirs(dir / "d/e");
    treetest::makeDirs(dir / "c");
    writeFile(dir / "d/f", "");
    writeFile(dir / "d/e/g", "");

    DirectorySource source(dir.path());
    using namespace res;
    struct Case
    {
        std::string path;
        std::uint32_t flags;
        std::vector<std::string> expected;
    };
    // With both FILES and DIRECTORIES, files come first and then directories, each group sorted
    // ("d/f" before "d/e"). RECURSIVE names are relative to the listed directory and joined with
    // '/'. FULL_PATH prefixes the listed path, and the trailing slash in "d/" does not double. A
    // missing directory or a file path lists nothing.
    const Case cases[] = {
        {"", FILES | DIRECTORIES | SORTED, {"a", "b", "c", "d"}},
        {"", FILES | SORTED, {"a", "b"}},
        {"", DIRECTORIES | RECURSIVE | SORTED, {"c", "d", "d/e"}},
        {"", FILES | RECURSIVE | SORTED, {"a", "b", "d/e/g", "d/f"}},
        {"d", FILES | DIRECTORIES | SORTED | FULL_PATH, {"d/f", "d/e"}},
        {"d/", FILES | RECURSIVE | SORTED | FULL_PATH, {"d/e/g", "d/f"}},
        {"missing", FILES | DIRECTORIES, {}},
        {"a", FILES, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        EXPECT_EQ(source.list(c.path, c.flags), c.expected);
    }
    // Without SORTED nothing is promised about order, only content.
    auto unsorted = source.list("", FILES);
    // Sorted before comparing because order is unspecified here.
    std::sort(unsorted.begin(), unsorted.end());
    EXPECT_EQ(unsorted, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(log.text(), "");
}

TEST(DirectorySource, UninitialisedSourceRefusesEverything)
{
    TempDir dir;
    treetest::LogCapture log;
    // Default construction leaves the source without a root.
    DirectorySource source;
    EventRecorder recorder(source);
    // Setting the already-empty root again neither logs nor fires an event.
    source.setRoot("");
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(recorder.events.empty());

    std::vector<char> bytes;
    EXPECT_FALSE(source.isValid());
    EXPECT_FALSE(source.load("a", bytes));
    EXPECT_FALSE(source.exists(""));
    EXPECT_EQ(source.open("a"), nullptr);
    EXPECT_TRUE(source.list("", res::FILES).empty());
    EXPECT_EQ(source.getSystemPath(""), "");
    // Turning watching on and polling without a root produce no events either.
    source.setWatching(true);
    source.poll();
    EXPECT_TRUE(recorder.events.empty());
    const std::string text = log.text();
    // Every occurrence is counted by restarting the search one character past each match; the
    // calls above must produce exactly five warnings.
    std::size_t warnings = 0;
    for (auto at = text.find("Attempt to use uninitialized directory source"); at != std::string::npos;
         at = text.find("Attempt to use uninitialized directory source", at + 1))
        ++warnings;
    EXPECT_EQ(warnings, 5u);
}

TEST(DirectorySource, SetRootInvalidatesOnlyWhenItChanges)
{
    TempDir dir;
    treetest::LogCapture log;
    treetest::makeDirs(dir / "one");
    treetest::makeDirs(dir / "two");
    writeFile(dir / "two/x", "two");

    DirectorySource source(dir / "one");
    EventRecorder recorder(source);
    // Setting the same root again fires nothing.
    source.setRoot(dir / "one");
    EXPECT_TRUE(recorder.events.empty());
    source.setRoot(dir / "two");
    // A real change fires one INVALIDATED with an empty path, meaning the whole source.
    EXPECT_EQ(recorder.events, (Events{{ResourceEvent::INVALIDATED, ""}}));
    EXPECT_EQ(load(source, "x"), "two");

    // A missing directory is still stored as the root, but the source becomes invalid, a warning
    // is logged, and the change fires a second INVALIDATED.
    source.setRoot(dir / "missing");
    EXPECT_EQ(source.getRoot(), dir / "missing");
    EXPECT_FALSE(source.isValid());
    EXPECT_TRUE(log.contains("Non-existent directory '" + (dir / "missing") + "' was specified as resource path"));
    EXPECT_EQ(recorder.events.size(), 2u);
}

TEST(DirectorySource, WatchingTurnsChangesIntoEvents)
{
    TempDir dir;
    writeFile(dir / "top", "1");
    writeFile(dir / "keep", "1");
    DirectorySource source(dir.path());
    source.setWatching(true);
    EventRecorder recorder(source);

    // A new directory is reported as INVALIDATED for its path rather than as ADDED.
    std::filesystem::create_directory(dir / "sub");
    EXPECT_TRUE(contains(waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "sub"), ResourceEvent::INVALIDATED, "sub"));

    writeFile(dir / "sub/f", "new");
    // Creating and writing a file yields ADDED then MODIFIED. The file is inside the new
    // directory, so that directory is watched once its creation has been seen.
    Events events = waitForSourceEvent(source, recorder, ResourceEvent::MODIFIED, "sub/f");
    EXPECT_EQ(events, (Events{{ResourceEvent::ADDED, "sub/f"}, {ResourceEvent::MODIFIED, "sub/f"}}));

    // Rewriting an existing file yields only MODIFIED.
    writeFile(dir / "top", "2");
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::MODIFIED, "top"), (Events{{ResourceEvent::MODIFIED, "top"}}));

    std::filesystem::remove(dir / "top");
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::REMOVED, "top"), (Events{{ResourceEvent::REMOVED, "top"}}));

    // A rename inside the root shows up as REMOVED for the old name followed by ADDED for the new
    // one.
    std::filesystem::rename(dir / "keep", dir / "kept");
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::ADDED, "kept"),
              (Events{{ResourceEvent::REMOVED, "keep"}, {ResourceEvent::ADDED, "kept"}}));

    // Only the ADDED for "kept" is required; the other events of this save are not pinned down.
    treetest::atomicSave(dir / "kept", "3");
    EXPECT_TRUE(contains(waitForSourceEvent(source, recorder, ResourceEvent::ADDED, "kept"), ResourceEvent::ADDED, "kept"));

    // Removing a tree reports its files as REMOVED, and the directory's INVALIDATED comes last.
    std::filesystem::remove_all(dir / "sub");
    events = waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "sub");
    EXPECT_TRUE(contains(events, ResourceEvent::REMOVED, "sub/f"));
    EXPECT_EQ(events.back(), treetest::Event(ResourceEvent::INVALIDATED, "sub"));

    // Not watching: nothing is reported, and turning it on or off fires nothing itself.
    source.setWatching(false);
    writeFile(dir / "later", "x");
    // Changes made while watching is off are not reported, even after watching is turned back on.
    source.poll();
    source.setWatching(true);
    source.poll();
    // dump prints the unexpected events if this fails.
    EXPECT_TRUE(recorder.events.empty()) << recorder.dump();
}

TEST(DirectorySource, DirectoryIndexDecidesWhatWasADirectory)
{
    TempDir dir;
    TempDir outside;
    // "database" begins with "data", so matching by name prefix would confuse the two entries.
    treetest::makeDirs(dir / "root/database");
    writeFile(dir / "root/data", "x");
    treetest::makeDirs(outside / "tree/inner");

    DirectorySource source(dir / "root");
    source.setWatching(true);
    EventRecorder recorder(source);

    // A file beside a directory whose name it begins: only the file leaves the index.
    std::filesystem::remove(dir / "root/data");
    // Removing the file yields REMOVED only, and the neighbouring directory stays indexed.
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::REMOVED, "data"), (Events{{ResourceEvent::REMOVED, "data"}}));
    std::filesystem::remove(dir / "root/database");
    // Because the index still knows "database" is a directory, its removal is INVALIDATED, not
    // REMOVED.
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "database"),
              (Events{{ResourceEvent::INVALIDATED, "database"}}));

    // A tree moved in is indexed by its top directory only.
    std::filesystem::rename(outside / "tree", dir / "root/tree");
    // A directory moved in from outside arrives as one INVALIDATED event for its top directory.
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "tree"),
              (Events{{ResourceEvent::INVALIDATED, "tree"}}));
    std::filesystem::remove(dir / "root/tree/inner");
    // "inner" was never indexed as a directory, so its removal is reported as REMOVED.
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::REMOVED, "tree/inner"),
              (Events{{ResourceEvent::REMOVED, "tree/inner"}}));
    std::filesystem::remove(dir / "root/tree");
    // The top directory is indexed, so removing it is INVALIDATED.
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "tree"),
              (Events{{ResourceEvent::INVALIDATED, "tree"}}));
}

TEST(DirectorySource, EventPathsAreRelativeToAnyFormOfRoot)
{
    TempDir dir;
    treetest::LogCapture log;
    treetest::makeDirs(dir / "assets");
    // Relative roots are resolved against the temporary directory; the previous working directory
    // is restored after the loop.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // These are relative, dotted, plain, absolute, and doubled-slash-with-trailing-slash
    // spellings, and each must yield event paths relative to the root, such as "f.txt".
    for (const std::string& root : {std::string("."), std::string("./assets/"), std::string("assets"), dir / "assets",
                                    dir.path() + "//assets/"})
    {
        SCOPED_TRACE(root);
        DirectorySource source(root);
        source.setWatching(true);
        EventRecorder recorder(source);
        // Only "." names the temporary directory itself; every other spelling names "assets".
        const std::string base = root == "." ? dir.path() : dir / "assets";
        writeFile(base + "/f.txt", "x");
        EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::MODIFIED, "f.txt"),
                  (Events{{ResourceEvent::ADDED, "f.txt"}, {ResourceEvent::MODIFIED, "f.txt"}}));
        // The file is removed so that the next iteration sees it as new again.
        std::filesystem::remove(base + "/f.txt");
    }
    std::filesystem::current_path(previous);
    // No spelling of the root may fail to strip its prefix from an event path.
    EXPECT_FALSE(log.contains("Failed to remove prefix")) << log.text();
}

TEST(DirectorySource, LostNotificationsInvalidateEverythingAndRebuildTheIndex)
{
    TempDir dir;
    // The kernel limit is read from procfs; if the file is unreadable, value stays 0 and the test
    // is skipped.
    const int limit = [] {
        std::ifstream in("/proc/sys/fs/inotify/max_queued_events");
        int value = 0;
        in >> value;
        return value;
    }();
    if (limit <= 0 || limit > 100000)
        GTEST_SKIP() << "inotify queue too large to overflow in a test";

    treetest::makeDirs(dir / "many");
    DirectorySource source(dir.path());
    source.setWatching(true);
    EventRecorder recorder(source);
    // If each created-and-closed file queues two notifications, limit/2 + 64 files queue 128 more
    // than the limit. With a limit of 16384, that is 8256 files and 16512 notifications.
    for (int i = 0; i < limit / 2 + 64; ++i)
        ::close(::open((dir / "many/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644));
    std::filesystem::create_directory(dir / "late"); // its creation is lost

    // One poll is enough because the overflow is already queued.
    source.poll();
    ASSERT_FALSE(recorder.events.empty());
    // The overflow ends with exactly one whole-source INVALIDATED, after any events that were
    // still delivered.
    EXPECT_EQ(recorder.events.back(), treetest::Event(ResourceEvent::INVALIDATED, ""));
    EXPECT_EQ(recorder.count(ResourceEvent::INVALIDATED, ""), 1u);
    recorder.events.clear();

    // The rebuilt index knows "late" was a directory.
    std::filesystem::remove(dir / "late");
    EXPECT_EQ(waitForSourceEvent(source, recorder, ResourceEvent::INVALIDATED, "late"),
              (Events{{ResourceEvent::INVALIDATED, "late"}}));
}
