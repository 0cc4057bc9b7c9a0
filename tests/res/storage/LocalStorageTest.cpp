#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/ThreadPool.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/observer/DirectoryObserver.hpp"
#include "res/observer/FileObserver.hpp"
#include "res/storage/LocalStorage.hpp"
#include "res/storage/support/StorageFixture.hpp"

using fs::LocalStorage;
using storagetest::Home;
using storagetest::readText;
using storagetest::ScopedEnvironment;
using treetest::TempDir;

namespace
{

std::vector<std::string> folderEntries(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    return names;
}

// Runs the body with the working directory set to a fresh folder, then puts the old one back.
template <class Body> void inFreshWorkingDirectory(const TempDir& dir, Body body)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    body();
    std::filesystem::current_path(previous);
}

} // namespace

TEST(LocalStorageTest, PathRulesKeepEveryPathInsideTheRoot)
{
    struct Case
    {
        std::string root;
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"R", "saves\\game.dat", "R/saves/game.dat"},
        {"R", "/saves//game.dat", "R/saves/game.dat"},
        {"R", "\\\\server\\share", "R/server/share"},
        {"R", "../../notes.txt", "R/notes.txt"},
        {"R", "a/../b", "R/a/b"},
        {"R", "..\\..\\x", "R/x"},
        {"R", "...", "R/..."},
        {"R", "a..b/c", "R/a..b/c"},
        {"R", "./x", "R/./x"},
        {"R", "", "R"},
        {"R", "..", "R/"},
        {"R", "/", "R/"},
        {"R", "dir/", "R/dir/"},      // no ".." anywhere: a trailing slash stays
        {"R", "dir/../", "R/dir"},    // split and joined again: it goes
        {"R", std::string("a.txt\0/..", 8), "R/a.txt"},
        {"R", std::string("\0/../x", 6), "R/"},
        {"", "C:/x.txt", "C:/x.txt"}, // location 0 keeps paths as they come out
        {"", "/etc/passwd", "etc/passwd"},
        {"", "../x", "x"},
        {"", "", ""},
        {"..", "x", "../x"}, // location 5
        {"..", "../../x", "../x"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE("root '" + c.root + "', path '" + c.input + "'");
        LocalStorage storage(c.root);
        std::string path = c.input;
        EXPECT_TRUE(storage.sanitizePath(path));
        EXPECT_EQ(path, c.expected);
        EXPECT_EQ(storage.resolvePath(c.input), c.expected);
    }
}

TEST(LocalStorageTest, LocationsComeFromHomeAndTheXdgFolders)
{
    const std::string home = Home::get().path();
    EXPECT_EQ(LocalStorage::getRootPath(0), "");
    EXPECT_EQ(LocalStorage::getRootPath(1), home + "/LanternWright");
    EXPECT_EQ(LocalStorage::getRootPath(2), Home::get().config() + "/LanternWright");
    EXPECT_EQ(LocalStorage::getRootPath(3), Home::get().data() + "/LanternWright");
    EXPECT_EQ(LocalStorage::getRootPath(4), Home::get().data() + "/cache/LanternWright");
    EXPECT_EQ(LocalStorage::getRootPath(5), "..");
    EXPECT_EQ(LocalStorage::getRootPath(-1), LocalStorage::getRootPath(3));
    EXPECT_EQ(LocalStorage::getRootPath(7), LocalStorage::getRootPath(3));

    // The table: built once, out-of-range indexes reach location 3.
    for (int index = 0; index <= 5; ++index)
        EXPECT_EQ(LocalStorage::get(index).getRoot(), LocalStorage::getRootPath(index)) << index;
    EXPECT_EQ(&LocalStorage::get(7), &LocalStorage::get(3));
    EXPECT_EQ(&LocalStorage::get(-1), &LocalStorage::get(3));
    EXPECT_EQ(&LocalStorage::get(2), &LocalStorage::get(2));

    // Standalone locations: 0 and indexes outside 1 to 6 have no root.
    EXPECT_EQ(LocalStorage(0).getRoot(), "");
    EXPECT_EQ(LocalStorage(9).getRoot(), "");
    EXPECT_EQ(LocalStorage(4).getRoot(), LocalStorage::getRootPath(4));

    {
        // Relative XDG values are to be ignored; unset ones fall back to the home folders.
        ScopedEnvironment config("XDG_CONFIG_HOME", "relative/config");
        ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        EXPECT_EQ(LocalStorage::getRootPath(2), home + "/.config/LanternWright");
        EXPECT_EQ(LocalStorage::getRootPath(3), home + "/.local/share/LanternWright");
        EXPECT_EQ(LocalStorage::getRootPath(4), home + "/.local/share/cache/LanternWright");
        // The table keeps what it was built with.
        EXPECT_EQ(LocalStorage::get(3).getRoot(), Home::get().data() + "/LanternWright");
    }
    {
        // Without a home and XDG folders the per-user roots are empty.
        ScopedEnvironment noHome("HOME", nullptr);
        ScopedEnvironment config("XDG_CONFIG_HOME", nullptr);
        ScopedEnvironment data("XDG_DATA_HOME", nullptr);
        for (int index = 1; index <= 4; ++index)
            EXPECT_EQ(LocalStorage(index).getRoot(), "") << index;
    }
}

TEST(LocalStorageTest, FileOperationsWorkUnderTheRoot)
{
    TempDir dir;
    LocalStorage storage(dir / "root");
    EXPECT_FALSE(storage.writeFile("a.txt", "x")); // the root folder does not exist yet
    ASSERT_TRUE(storage.createDirectory("", true));
    ASSERT_TRUE(storage.createDirectory("sub/deeper", true));
    EXPECT_FALSE(storage.createDirectory("x/y", false));

    ASSERT_TRUE(storage.writeFile("b.txt", "bee"));
    ASSERT_TRUE(storage.writeFile("/a.txt", "first"));
    ASSERT_TRUE(storage.writeFile("..\\a.txt", "second")); // replaced, never escaping the root
    ASSERT_TRUE(storage.writeFile("sub/c.txt", "sea"));
    EXPECT_EQ(readText(dir / "root/a.txt"), "second");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.txt"));
    // Writes leave no temporary files behind.
    std::vector<std::string> entries = folderEntries(dir / "root");
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"a.txt", "b.txt", "sub"}));

    EXPECT_TRUE(storage.exists("a.txt"));
    EXPECT_TRUE(storage.isFile("a.txt"));
    EXPECT_FALSE(storage.isDirectory("a.txt"));
    EXPECT_TRUE(storage.isDirectory("sub"));
    EXPECT_FALSE(storage.exists("missing"));

    DataStream in = storage.openFile("sub/c.txt");
    ASSERT_TRUE(in.isOpen());
    std::string text;
    ASSERT_TRUE(in.readAll(text));
    EXPECT_EQ(text, "sea");
    EXPECT_FALSE(storage.openFile("missing").isOpen());
    DataStream out = storage.createFile("created.bin");
    ASSERT_TRUE(out.isOpen());
    out.write("abc", 3);
    out.close();
    EXPECT_EQ(readText(dir / "root/created.bin"), "abc");
    EXPECT_FALSE(storage.createFile("nowhere/x.bin").isOpen());

    using res::DIRECTORIES;
    using res::FILES;
    using res::FULL_PATH;
    using res::RECURSIVE;
    using res::SORTED;
    using List = std::vector<std::string>;
    EXPECT_EQ(storage.list("", 0), List{});
    EXPECT_EQ(storage.list("", FILES | DIRECTORIES | SORTED), (List{"a.txt", "b.txt", "created.bin", "sub"}));
    EXPECT_EQ(storage.list("", FILES | DIRECTORIES | SORTED | RECURSIVE),
              (List{"a.txt", "b.txt", "created.bin", "sub/c.txt", "sub", "sub/deeper"}));
    EXPECT_EQ(storage.list("sub", FILES | DIRECTORIES | SORTED | FULL_PATH),
              (List{dir / "root/sub/c.txt", dir / "root/sub/deeper"}));
    EXPECT_EQ(storage.list("a.txt", FILES), List{});

    EXPECT_TRUE(storage.move("a.txt", "sub/deeper/a2.txt"));
    EXPECT_EQ(readText(dir / "root/sub/deeper/a2.txt"), "second");
    EXPECT_FALSE(storage.move("a.txt", "z.txt"));
    EXPECT_TRUE(storage.removeFile("b.txt"));
    EXPECT_FALSE(storage.removeFile("b.txt"));
    EXPECT_FALSE(storage.removeDirectory("sub", false)); // not empty
    EXPECT_TRUE(storage.removeDirectory("sub", true));
    EXPECT_FALSE(storage.exists("sub"));
}

TEST(LocalStorageTest, QuickAsynchronousWritesLeaveTheLastBytes)
{
    TempDir dir;
    LocalStorage storage(dir.path());
    // No workers: the jobs run only when drained, so the three calls surely meet one waiting write.
    ThreadPool pool(0);
    EXPECT_TRUE(storage.writeFileAsync("save.dat", "one", &pool));
    EXPECT_TRUE(storage.writeFileAsync("save.dat", "two", &pool));
    EXPECT_TRUE(storage.writeFileAsync("/save.dat", "three", &pool));
    EXPECT_TRUE(storage.writeFileAsync("other.dat", "other", &pool));
    ASSERT_EQ(storage.getPendingWrites().size(), 2u);
    pool.drain();
    EXPECT_EQ(readText(dir / "save.dat"), "three");
    EXPECT_EQ(readText(dir / "other.dat"), "other");
    for (const auto& write : storage.getPendingWrites())
        EXPECT_TRUE(write->finished);

    // Finished entries go at the next call; a folder that does not exist takes nothing.
    EXPECT_TRUE(storage.writeFileAsync("missing/x.dat", "x", &pool));
    EXPECT_EQ(storage.getPendingWrites().size(), 1u);
    pool.drain();
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_FALSE(storage.writeFileAsync("save.dat", "no pool", nullptr));
    EXPECT_EQ(folderEntries(dir.path()).size(), 2u); // no temporary files left
}

TEST(LocalStorageTest, AsynchronousWritesFromSeveralThreadsKeepEachPathsLastBytes)
{
    TempDir dir;
    LocalStorage storage(dir.path());
    ThreadPool pool(4);
    constexpr int Threads = 4;
    constexpr int Writes = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < Threads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 1; i <= Writes; ++i)
            {
                storage.writeFileAsync("own" + std::to_string(t) + ".txt", std::to_string(i), &pool);
                storage.writeFileAsync("shared.txt", std::to_string(t) + ":" + std::to_string(i), &pool);
            }
        });
    for (std::thread& writer : writers)
        writer.join();
    pool.drain();
    for (int t = 0; t < Threads; ++t)
        EXPECT_EQ(readText(dir / ("own" + std::to_string(t) + ".txt")), std::to_string(Writes)) << t;
    // The shared file holds the last bytes one of the threads handed over.
    const std::string shared = readText(dir / "shared.txt");
    EXPECT_EQ(shared.substr(shared.find(':') + 1), std::to_string(Writes));
    // At most one unfinished entry per path at any time, and none once drained.
    for (const auto& write : storage.getPendingWrites())
        EXPECT_TRUE(write->finished);
}

// One caller writing one path as fast as it can keeps meeting entries that a worker has just
// finished, and drops them while holding their lock: the entry must outlive that lock (run under
// ThreadSanitizer, which sees the unlock of freed memory).
TEST(LocalStorageTest, ACallerMeetingAJustFinishedEntryKeepsItAliveWhileLocked)
{
    TempDir dir;
    LocalStorage storage(dir.path());
    ThreadPool pool(2);
    constexpr int Writes = 20000;
    for (int i = 1; i <= Writes; ++i)
        ASSERT_TRUE(storage.writeFileAsync("save.txt", std::to_string(i), &pool));
    pool.drain();
    EXPECT_EQ(readText(dir / "save.txt"), std::to_string(Writes));
    EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"save.txt"});
}

TEST(LocalStorageTest, TheAssetLocationWithoutADirectoryRefusesEveryChange)
{
    TempDir dir;
    inFreshWorkingDirectory(dir, [&] {
        ASSERT_FALSE(ExternalAssetPath::getInstance().hasPath());
        LocalStorage& external = LocalStorage::get(6);
        ASSERT_EQ(external.getRoot(), "");
        EXPECT_TRUE(external.refusesChanges());
        ThreadPool pool(0);
        std::filesystem::create_directory(dir / "existing");
        treetest::writeFile(dir / "file.txt", "keep");

        EXPECT_FALSE(external.writeFile("x.txt", "data"));
        EXPECT_FALSE(external.writeFileAsync("y.txt", "data", &pool));
        EXPECT_FALSE(external.createFile("z.txt").isOpen());
        EXPECT_FALSE(external.createDirectory("newdir", true));
        EXPECT_FALSE(external.removeFile("file.txt"));
        EXPECT_FALSE(external.removeDirectory("existing", true));
        EXPECT_FALSE(external.move("file.txt", "moved.txt"));
        pool.drain();
        std::vector<std::string> entries = folderEntries(dir.path());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"existing", "file.txt"}));
        // Reads still work as in location 0.
        EXPECT_TRUE(external.isFile("file.txt"));

        // The root is fixed at first use: a directory located later does not change it, while a
        // standalone location built afterwards takes it.
        cfg::Config config;
        config.setSource(std::make_shared<cfg::JSONConfig>());
        config.setString("kvn.game.assets.external.path", dir / "existing");
        ExternalAssetPath::getInstance().loadConfig(config);
        EXPECT_EQ(LocalStorage::get(6).getRoot(), "");
        LocalStorage later(6);
        EXPECT_EQ(later.getRoot(), dir / "existing");
        EXPECT_FALSE(later.refusesChanges());
        EXPECT_TRUE(later.writeFile("inside.txt", "in"));
        EXPECT_EQ(readText(dir / "existing/inside.txt"), "in");
        ExternalAssetPath::getInstance().loadConfig(cfg::Config());
    });
}

TEST(LocalStorageTest, ObserversAreMadeOnlyForTheRightKindOfPath)
{
    TempDir dir;
    LocalStorage storage(dir.path());
    std::filesystem::create_directory(dir / "folder");
    treetest::writeFile(dir / "file.txt", "x");
    EXPECT_TRUE(storage.createDirectoryObserver("folder"));
    EXPECT_TRUE(storage.createDirectoryObserver("folder", 1, true));
    EXPECT_FALSE(storage.createDirectoryObserver("file.txt"));
    EXPECT_FALSE(storage.createDirectoryObserver("missing"));
    auto observer = storage.createFileObserver("file.txt");
    ASSERT_TRUE(observer);
    EXPECT_EQ(observer->getFile(), dir / "file.txt");
    EXPECT_FALSE(storage.createFileObserver("folder"));
}
