#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "res/DirectorySource.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"
#include "support/MountFixture.hpp"
#include "support/TreeFixture.hpp"

using mounttest::load;
using res::DirectorySource;
using res::ResourceEvent;
using res::SourceAggregator;
using res::SourcePrefixer;
using treetest::EventRecorder;
using treetest::Events;
using treetest::TempDir;
using treetest::writeFile;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

namespace
{

// A folder of files with given contents, served by a directory source.
struct Folder
{
    // Creates the parent directories before each write, then builds the source over the filled
    // directory.
    explicit Folder(std::initializer_list<std::pair<std::string, std::string>> files)
    {
        for (const auto& [path, content] : files)
        {
            treetest::makeDirs(std::filesystem::path(dir / path).parent_path());
            writeFile(dir / path, content);
        }
        source = std::make_shared<DirectorySource>(dir.path());
    }
    // Declared before source, so the directory exists for the whole life of the source and is
    // removed after it.
    TempDir dir;
    std::shared_ptr<DirectorySource> source;
};

} // namespace

TEST(SourceAggregator, PriorityDecidesWhichChildAnswers)
{
    Folder game({{"a.png", "game"}});
    Folder package({{"a.png", "package"}, {"only.txt", "package only"}});
    SourceAggregator root;
    // The package is added first but at priority 100, so the game at 0 still answers for a.png.
    root.addSource(package.source, 100, "packages");
    root.addSource(game.source, 0, "game");

    EXPECT_EQ(load(root, "a.png"), "game");
    // A path only the package holds falls through to it.
    EXPECT_EQ(load(root, "only.txt"), "package only");
    EXPECT_EQ(load(root, "missing"), "<none>");
    // getSystemPath names the file of the child that answers.
    EXPECT_EQ(root.getSystemPath("a.png"), game.dir / "a.png");
    EXPECT_TRUE(root.exists("only.txt"));
    // loadPartial fills exactly the buffer's two bytes, the start of "game".
    std::vector<char> two(2);
    EXPECT_TRUE(root.loadPartial("a.png", two));
    EXPECT_EQ(std::string(two.begin(), two.end()), "ga");
    auto stream = root.open("only.txt");
    ASSERT_NE(stream, nullptr);
    // 12 is the length of "package only".
    EXPECT_EQ(stream->getSize(), 12);
    EXPECT_EQ(root.open("missing"), nullptr);

    // -1 moves the package ahead of the game, and the order of getSources follows.
    root.setSourcePriority(package.source.get(), -1);
    EXPECT_EQ(root.getSourcePriority(package.source.get()), -1);
    EXPECT_EQ(load(root, "a.png"), "package");
    EXPECT_EQ(root.getSystemPath("a.png"), package.dir / "a.png");
    EXPECT_EQ(root.getSources(), (std::vector<std::shared_ptr<res::AbstractSource>>{package.source, game.source}));
}

TEST(SourceAggregator, EqualPrioritiesKeepInsertionOrder)
{
    Folder x({{"a", "x"}});
    Folder y({{"a", "y"}});
    Folder z({{"a", "z"}});
    SourceAggregator root;
    // The null child is not added, so after these four calls only x and y count.
    root.addSource(nullptr, 0, "null");
    root.addSource(x.source, 5, "shared");
    root.addSource(y.source, 5, "shared");
    root.addSource(x.source, -10, "again"); // already a child: nothing changes
    EXPECT_EQ(root.getSources().size(), 2u);
    EXPECT_EQ(root.getSourcePriority(x.source.get()), 5);
    EXPECT_EQ(root.getSourceName(x.source.get()), "shared");
    // x and y share priority 5; x was added first, so it answers and is the one findSource returns
    // for the shared name.
    EXPECT_EQ(load(root, "a"), "x");
    EXPECT_EQ(root.findSource("shared"), x.source);
    EXPECT_EQ(root.findSource("none"), nullptr);

    root.addSource(z.source, 5, "z");
    root.setSourcePriority(y.source.get(), 5); // re-sorting keeps equals where they stood
    EXPECT_EQ(root.getSources(), (std::vector<std::shared_ptr<res::AbstractSource>>{x.source, y.source, z.source}));
    // 7 sorts x after both others at 5.
    root.setSourcePriority(x.source.get(), 7);
    EXPECT_EQ(root.getSources(), (std::vector<std::shared_ptr<res::AbstractSource>>{y.source, z.source, x.source}));
    EXPECT_EQ(load(root, "a"), "y");
    // With x last, y is now the first child named shared.
    EXPECT_EQ(root.findSource("shared"), y.source);

    root.setSourceName(z.source.get(), "renamed");
    EXPECT_EQ(root.findSource("renamed"), z.source);
    root.removeSource(y.source.get());
    EXPECT_FALSE(root.hasSource(y.source.get()));
    // A removed child reports priority 0 and an empty name.
    EXPECT_EQ(root.getSourcePriority(y.source.get()), 0);
    EXPECT_EQ(root.getSourceName(y.source.get()), "");
    EXPECT_EQ(load(root, "a"), "z");
    root.removeAllSources();
    EXPECT_EQ(load(root, "a"), "<none>");
}

TEST(SourceAggregator, ListingsAreMergedSortedAndUnique)
{
    // one sits at priority 1 and two at 0; both hold a and a sub directory, each with different
    // files.
    Folder one({{"b", ""}, {"a", ""}, {"sub/x", ""}});
    Folder two({{"a", ""}, {"c", ""}, {"sub/y", ""}});
    SourceAggregator root;
    root.addSource(two.source, 0, "");
    root.addSource(one.source, 1, "");
    using namespace res;
    struct Case
    {
        std::string path;
        std::uint32_t flags;
        Names expected;
    };
    // Each listing is sorted and names a only once, though no SORTED flag is passed; RECURSIVE
    // without DIRECTORIES yields sub's files but not sub itself, and FULL_PATH keeps the listed
    // directory's name in front.
    const Case cases[] = {
        {"", FILES, {"a", "b", "c"}},
        {"", FILES | DIRECTORIES, {"a", "b", "c", "sub"}},
        {"", FILES | RECURSIVE, {"a", "b", "c", "sub/x", "sub/y"}},
        {"sub", FILES | FULL_PATH, {"sub/x", "sub/y"}},
        {"missing", FILES | DIRECTORIES, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path + " " + std::to_string(c.flags));
        EXPECT_EQ(root.list(c.path, c.flags), c.expected);
    }
}

TEST(SourceAggregator, ForwardsChildEventsUntilRemoved)
{
    Folder child({});
    SourceAggregator root;
    root.addSource(child.source, 0, "");
    // The recorder listens on the root, so it sees only what the aggregator forwards.
    EventRecorder recorder(root);
    child.source->fireEvent(ResourceEvent(ResourceEvent::ADDED, "a"));
    // INVALIDATED with an empty path passes through unchanged.
    child.source->fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
    EXPECT_EQ(recorder.events, (Events{{ResourceEvent::ADDED, "a"}, {ResourceEvent::INVALIDATED, ""}}));

    root.removeSource(child.source.get());
    child.source->fireEvent(ResourceEvent(ResourceEvent::ADDED, "b"));
    // After removal the child's event is not forwarded, so the count stays at 2.
    EXPECT_EQ(recorder.events.size(), 2u);
}

namespace
{
    // Counts its polls and runs a hook from inside one, as a listener reacting to a child's event
    // would.
    class PollCounter : public res::AbstractSource
    {
    public:
        bool load(const std::string&, std::vector<char>&) override { return false; }
        bool exists(const std::string&) override { return false; }
        std::vector<std::string> list(std::string, std::uint32_t) override { return {}; }
        // std::exchange clears the hook before calling it, so it runs once and a nested poll finds
        // no hook.
        void poll() override
        {
            ++polls;
            if (onPoll)
                std::exchange(onPoll, nullptr)();
        }
        int polls = 0;
        std::function<void()> onPoll;
    };
}

TEST(SourceAggregator, PollReachesTheChildrenHeldAtItsStart)
{
    SourceAggregator root;
    auto a = std::make_shared<PollCounter>();
    auto b = std::make_shared<PollCounter>();
    auto c = std::make_shared<PollCounter>();
    std::weak_ptr<PollCounter> watchB = b;
    // a at 1 is polled before b at 2.
    root.addSource(a, 1, "");
    root.addSource(b, 2, "");
    root.poll();
    EXPECT_EQ(a->polls, 1);
    EXPECT_EQ(b->polls, 1);

    // Children changed during a poll: that poll still reaches the ones it started with, the next
    // one the new set (in priority order).
    PollCounter* rawB = b.get();
    // Runs inside a's poll: b leaves, and c joins at priority 0, ahead of a.
    a->onPoll = [&] {
        root.removeSource(rawB);
        root.addSource(c, 0, "");
    };
    // Drops the test's own reference, so only the root and the poll in progress can keep b alive.
    b.reset();
    root.poll();
    EXPECT_TRUE(watchB.expired()); // released once that poll is over
    // c joined after that poll began, so it was skipped.
    EXPECT_EQ(c->polls, 0);
    root.poll();
    // In the third poll a counts 3, and c, now first, gets its first poll.
    EXPECT_EQ(a->polls, 3);
    EXPECT_EQ(c->polls, 1);

    // A priority change, removal of everything and a new child between polls.
    root.setSourcePriority(c.get(), 5);
    // The fourth poll brings a to 4 and c to 2.
    root.poll();
    EXPECT_EQ(c->polls, 2);
    root.removeAllSources();
    // An empty root polls nobody, so a stays at 4.
    root.poll();
    EXPECT_EQ(a->polls, 4);
    root.addSource(a, 0, "");
    // a is back alone: its count reaches 5, while c, no longer a child, stays at 2.
    root.poll();
    EXPECT_EQ(a->polls, 5);
    EXPECT_EQ(c->polls, 2);
}

TEST(SourcePrefixer, NormalisesItsPrefix)
{
    // Leading slashes go, backslashes become slashes, doubled slashes collapse and one trailing
    // slash is kept; a prefix of only slashes becomes empty, and a null inner source is accepted.
    const std::pair<std::string, std::string> cases[] = {
        {"mods/extra", "mods/extra/"}, {"mods/extra/", "mods/extra/"}, {"/mods/extra", "mods/extra/"},
        {"\\mods\\extra\\", "mods/extra/"}, {"mods//extra", "mods/extra/"}, {"/", ""}, {"", ""},
    };
    for (const auto& [given, stored] : cases)
    {
        SourcePrefixer prefixer(nullptr, given);
        EXPECT_EQ(prefixer.getPrefix(), stored) << given;
    }
}

TEST(SourcePrefixer, RoutesRequestsUnderItsPrefix)
{
    Folder inner({{"a.png", "A"}, {"sub/b.txt", "B"}});
    SourcePrefixer prefixer(inner.source, "mods/extra");
    // Requests are normalised like the prefix, and matching goes by whole path segment and is
    // case-sensitive: mods/extrax and Mods/extra miss, and the bare prefix with no file name finds
    // nothing.
    const std::pair<std::string, std::string> cases[] = {
        {"mods/extra/a.png", "A"},     {"/mods//extra\\a.png", "A"}, {"mods/extra/sub/b.txt", "B"},
        {"mods/extrax/a.png", "<none>"}, {"a.png", "<none>"},          {"Mods/extra/a.png", "<none>"},
        {"mods/extra", "<none>"},
    };
    for (const auto& [path, content] : cases)
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(load(prefixer, path), content);
        EXPECT_EQ(prefixer.exists(path), content != "<none>");
        EXPECT_EQ(prefixer.open(path) != nullptr, content != "<none>");
    }
    // getSystemPath maps into the inner folder, or gives an empty path outside the prefix.
    EXPECT_EQ(prefixer.getSystemPath("mods/extra/a.png"), inner.dir / "a.png");
    EXPECT_EQ(prefixer.getSystemPath("other/a.png"), "");
    std::vector<char> one(1);
    EXPECT_TRUE(prefixer.loadPartial("mods/extra/sub/b.txt", one));

    // stripPrefix returns the inner path; containsPath asks whether a path lies under the prefix,
    // and isBelowPath whether the prefix lies under a path.
    EXPECT_EQ(prefixer.stripPrefix("mods/extra/a.png"), "a.png");
    EXPECT_TRUE(prefixer.containsPath("mods/extra/x"));
    EXPECT_FALSE(prefixer.containsPath("mods/x"));
    EXPECT_TRUE(prefixer.isBelowPath("mods/"));
    EXPECT_FALSE(prefixer.isBelowPath("other/"));

    // Without a prefix every path passes through after normalisation.
    SourcePrefixer open(inner.source, "/");
    EXPECT_EQ(load(open, "\\sub//b.txt"), "B");
    EXPECT_TRUE(open.containsPath("anything"));

    // Without an inner source every request fails.
    SourcePrefixer empty(nullptr, "mods");
    EXPECT_EQ(load(empty, "mods/a.png"), "<none>");
    EXPECT_FALSE(empty.exists("mods/a.png"));
    EXPECT_EQ(empty.open("mods/a.png"), nullptr);
    EXPECT_TRUE(empty.list("", res::FILES | res::DIRECTORIES | res::RECURSIVE).empty());
    // Called without an inner source; the test only needs it to return.
    empty.poll();
}

TEST(SourcePrefixer, ListsAroundTheMount)
{
    Folder inner({{"a.png", ""}, {"d/b.png", ""}, {"d/e/c.png", ""}});
    SourcePrefixer prefixer(inner.source, "mods/extra");
    using namespace res;
    struct Case
    {
        std::string path;
        std::uint32_t flags;
        Names expected;
    };
    // Above the mount, the prefix's own segments are listed as directories, mods and then
    // mods/extra, and a non-recursive FILES listing at the root is empty because every file lies
    // deeper. Names are relative to the listed path unless FULL_PATH is set, "/" lists the root,
    // and "mod" is not a segment of "mods", so it lists nothing.
    const Case cases[] = {
        // The mount lies below the listed directory.
        {"", DIRECTORIES, {"mods"}},
        {"", DIRECTORIES | RECURSIVE | SORTED, {"mods", "mods/extra", "mods/extra/d", "mods/extra/d/e"}},
        {"", FILES, {}},
        {"", FILES | RECURSIVE | SORTED, {"mods/extra/a.png", "mods/extra/d/b.png", "mods/extra/d/e/c.png"}},
        {"mods", DIRECTORIES | RECURSIVE | SORTED, {"extra", "extra/d", "extra/d/e"}},
        {"mods/", DIRECTORIES | RECURSIVE | SORTED | FULL_PATH, {"mods/extra", "mods/extra/d", "mods/extra/d/e"}},
        {"/", DIRECTORIES | FULL_PATH, {"mods"}},
        // Inside the mount.
        {"mods/extra", FILES | FULL_PATH | SORTED, {"mods/extra/a.png"}},
        {"mods/extra/", FILES | DIRECTORIES | SORTED, {"a.png", "d"}},
        {"mods/extra/d", FILES | RECURSIVE | SORTED | FULL_PATH, {"mods/extra/d/b.png", "mods/extra/d/e/c.png"}},
        // Unrelated.
        {"other", FILES | DIRECTORIES | RECURSIVE, {}},
        {"mod", DIRECTORIES, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("'" + c.path + "' " + std::to_string(c.flags));
        EXPECT_EQ(prefixer.list(c.path, c.flags), c.expected);
    }
}

TEST(SourcePrefixer, ForwardsEventsWithItsPrefix)
{
    Folder first({});
    Folder second({});
    SourcePrefixer prefixer(first.source, "mods/extra");
    EventRecorder recorder(prefixer);
    // Inner paths gain the prefix, and an INVALIDATED event for the whole inner source becomes the
    // prefix with its trailing slash.
    first.source->fireEvent(ResourceEvent(ResourceEvent::MODIFIED, "a.png"));
    first.source->fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
    EXPECT_EQ(recorder.events,
              (Events{{ResourceEvent::MODIFIED, "mods/extra/a.png"}, {ResourceEvent::INVALIDATED, "mods/extra/"}}));

    // A new inner source replaces the old one's listener; no source means no listener.
    recorder.events.clear();
    // After the swap only the second source's events reach the recorder.
    prefixer.setSource(second.source);
    first.source->fireEvent(ResourceEvent(ResourceEvent::ADDED, "old"));
    second.source->fireEvent(ResourceEvent(ResourceEvent::ADDED, "new"));
    prefixer.setSource(nullptr);
    second.source->fireEvent(ResourceEvent(ResourceEvent::ADDED, "dropped"));
    EXPECT_EQ(recorder.events, (Events{{ResourceEvent::ADDED, "mods/extra/new"}}));
}

// A listener may drop a composing source while a child's event is still being delivered to the
// composing source's own forwarding listener.
TEST(SourceTree, ComposingSourceDroppedDuringDeliveryForwardsNothing)
{
    // Runs once with each kind of composing source holding the same child folder.
    for (bool aggregator : {false, true})
    {
        SCOPED_TRACE(aggregator ? "aggregator" : "prefixer");
        Folder child({});
        std::shared_ptr<res::AbstractSource> parent;
        if (aggregator)
        {
            auto agg = std::make_shared<SourceAggregator>();
            agg->addSource(child.source, 0, "");
            parent = agg;
        }
        else
            parent = std::make_shared<SourcePrefixer>(child.source, "p");
        int seen = 0;
        // watch counts whatever parent would forward from the child.
        auto watch = parent->addListener([&](ResourceEvent) { ++seen; }, 0x7FFFFFFF, 0);
        // The dropper listens on the child and releases the test's only reference to parent while
        // the child's event is being delivered.
        res::AbstractSource::EventManager::ScopedSubscription dropper =
            child.source->addListener([&](ResourceEvent) { parent.reset(); }, 0x7FFFFFFF, -1);
        child.source->fireEvent(ResourceEvent(ResourceEvent::MODIFIED, "a"));
        // The parent is gone and watch was never called: the destroyed parent forwarded nothing.
        EXPECT_EQ(parent, nullptr);
        EXPECT_EQ(seen, 0);
    }
}

// The whole road of a change: a watched folder mounted under a prefix inside an aggregator,
// polled through the root.
TEST(SourceTree, WatchedFolderReportsAtTheRoot)
{
    // dir is the watched folder, and other supplies an unwatched file at the game level.
    TempDir dir;
    Folder other({{"other.txt", "x"}});
    auto folder = std::make_shared<DirectorySource>(dir.path());
    folder->setWatching(true);
    auto game = std::make_shared<SourceAggregator>();
    game->addSource(other.source, 0, "");
    // The watched folder sits under mods/extra at priority 50 in game, which the root holds in
    // turn.
    game->addSource(std::make_shared<SourcePrefixer>(folder, "mods/extra"), 50, "mods");
    SourceAggregator root;
    root.addSource(game, 0, "");
    EventRecorder recorder(root);

    // Polls the root until every wanted event has been seen, then requires the recorded list to
    // equal wanted exactly, order and count included, and clears it for the next step; pollUntil's
    // result is not checked, so the equality is what catches a timeout.
    auto expect = [&](const Events& wanted) {
        treetest::pollUntil([&] { root.poll(); }, [&] {
            for (const auto& e : wanted)
                if (!recorder.has(e.first, e.second))
                    return false;
            return true;
        });
        EXPECT_EQ(recorder.events, wanted);
        recorder.events.clear();
    };
    const std::string p = "mods/extra/";

    // With merging off, a new file reports ADDED and then MODIFIED.
    writeFile(dir / "a.txt", "1");
    expect({{ResourceEvent::ADDED, p + "a.txt"}, {ResourceEvent::MODIFIED, p + "a.txt"}});
    writeFile(dir / "a.txt", "2");
    expect({{ResourceEvent::MODIFIED, p + "a.txt"}});
    EXPECT_EQ(load(root, p + "a.txt"), "2");

    // A new directory is reported as INVALIDATED on its path, not as ADDED.
    std::filesystem::create_directory(dir / "dir");
    expect({{ResourceEvent::INVALIDATED, p + "dir"}});
    writeFile(dir / "dir/b", "b");
    expect({{ResourceEvent::ADDED, p + "dir/b"}, {ResourceEvent::MODIFIED, p + "dir/b"}});

    // Moving a file between directories reports a removal at the old path and an addition at the
    // new one.
    std::filesystem::rename(dir / "a.txt", dir / "dir/c.txt");
    expect({{ResourceEvent::REMOVED, p + "a.txt"}, {ResourceEvent::ADDED, p + "dir/c.txt"}});
    // Renaming a directory invalidates both its old and its new path.
    std::filesystem::rename(dir / "dir", dir / "moved");
    expect({{ResourceEvent::INVALIDATED, p + "dir"}, {ResourceEvent::INVALIDATED, p + "moved"}});
    EXPECT_EQ(load(root, p + "moved/c.txt"), "2");

    std::filesystem::remove(dir / "moved/b");
    expect({{ResourceEvent::REMOVED, p + "moved/b"}});
    // remove_all reports the removal of the file inside and the invalidation of the directory.
    std::filesystem::remove_all(dir / "moved");
    expect({{ResourceEvent::REMOVED, p + "moved/c.txt"}, {ResourceEvent::INVALIDATED, p + "moved"}});

    // A burst of saves arrives as one modification once the file has been quiet for a while.
    fs::DirectoryObserver::CoalescenceSettings settings;
    // One second of quiet before a merged event, and at most ten seconds of merging.
    settings.enabled = true;
    settings.interval = 1000ms;
    settings.maximum = 10s;
    folder->setCoalescenceSettings(settings);
    EXPECT_EQ(folder->getCoalescenceSettings(), settings);
    // With merging on, the new file reports ADDED alone, without the MODIFIED seen at the start.
    writeFile(dir / "f", "0");
    expect({{ResourceEvent::ADDED, p + "f"}});
    for (int i = 0; i < 10; ++i)
        writeFile(dir / "f", std::to_string(i));
    // Polled straight after the burst, inside the quiet interval, so nothing has come out yet.
    root.poll();
    EXPECT_TRUE(recorder.events.empty()) << recorder.dump();
    expect({{ResourceEvent::MODIFIED, p + "f"}});
    // A later poll finds nothing further: the ten writes gave one MODIFIED.
    std::this_thread::sleep_for(100ms);
    root.poll();
    EXPECT_TRUE(recorder.events.empty()) << recorder.dump();
    // The last write, i = 9, wins, and the other folder still answers beside the watched mount.
    EXPECT_EQ(load(root, p + "f"), "9");
    EXPECT_EQ(load(root, "other.txt"), "x");
}
