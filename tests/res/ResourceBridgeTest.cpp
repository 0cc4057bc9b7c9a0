/*
 * Drives a Lua test script against a resource tree built the way a game builds it, checking that
 * scripts can read, hash, list, mount and watch resources through the resource bridge. The fixture
 * writes folders, a package, a zip and a short file into a temporary directory. It puts ROOT,
 * BIG_SIZE and BIG_HASH globals in front of the script text, and stacks the in-memory scripts, the
 * game directory and a broken source under the root. Each test calls manager.reset() before using
 * Lua, and stage() runs one global function of the script and turns its recorded failures into
 * gtest failures. The last two tests check what survives a loader reset and when the bridge hears
 * root events.
 */
#include <blake2.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cfg/Config.hpp"
#include "core/support/TestGame.hpp"
#include "res/DirectorySource.hpp"
#include "res/ResourceLoader.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "res/package/PackageSource.hpp"
#include "res/support/MountFixture.hpp"
#include "res/support/TreeFixture.hpp"
#include "res/zip/ZipSource.hpp"
#include "script/ScriptManager.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/lua/Lua.hpp"

using treetest::TempDir;
using treetest::writeFile;
using namespace std::chrono_literals;

namespace
{

// A resource that exists but whose stream yields no bytes.
class BrokenSource : public res::AbstractSource
{
public:
    // Reports a size of 100 while every read, seek and tell returns 0, so a reader is promised
    // bytes it never gets.
    class Stream : public sf::InputStream
    {
    public:
        sf::Int64 read(void*, sf::Int64) override { return 0; }
        sf::Int64 seek(sf::Int64) override { return 0; }
        sf::Int64 tell() override { return 0; }
        sf::Int64 getSize() override { return 100; }
    };

    // Only "broken.bin" exists and opens, load fails for every path and the listing is always
    // empty, so the stream above is all this source yields.
    bool load(const std::string&, std::vector<char>&) override { return false; }
    std::unique_ptr<sf::InputStream> open(const std::string& path) override
    {
        return path == "broken.bin" ? std::make_unique<Stream>() : nullptr;
    }
    bool exists(const std::string& path) override { return path == "broken.bin"; }
    std::vector<std::string> list(std::string, std::uint32_t) override { return {}; }
};

// Returns size bytes that cycle through 0 to 250: byte i holds i % 251, so bytes 250, 251 and 252
// hold 250, 0 and 1.
std::string makeBig(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Hashes the bytes with unkeyed BLAKE2s (null key, key length 0) and returns the digest as
// lower-case hex, two characters per byte, so the text is twice BLAKE2S_OUTBYTES long.
std::string blake2sHex(const std::string& bytes)
{
    unsigned char digest[BLAKE2S_OUTBYTES];
    blake2s(digest, bytes.data(), nullptr, sizeof digest, bytes.size(), 0);
    std::string text;
    for (unsigned char c : digest)
    {
        // Room for two hex digits plus the terminator snprintf writes.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        text += two;
    }
    return text;
}

// Reads the whole file in binary mode, so the script text reaches the in-memory source byte for
// byte.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pieces of a game that the res table meets: an application root holding the game sources
// (scripts in memory, the game directory, a broken resource) under the empty name at priority 5,
// the game's loader, array context and script manager with the resource bridge.
class ResourceBridgeTest : public testing::Test
{
protected:
    // Size of big.bin; the init script gets it as BIG_SIZE together with BIG_HASH of the same
    // bytes.
    static constexpr std::size_t BigSize = 100000;

    class Game : public kvn::test::TestGame
    {
    public:
        // Sets the script path, extension and init name to match the scripts/init.lua the fixture
        // stores, and points the game at the given root.
        explicit Game(res::AbstractSource* root) : root(root)
        {
            // The constructor body runs after the members are built, so settings already exists
            // here although it is declared below.
            getConfig()->setSource(settings);
            getConfig()->setString("kvn.game.assets.scripts.path", "scripts");
            getConfig()->setString("kvn.game.assets.scripts.extension", ".lua");
            getConfig()->setString("kvn.game.assets.scripts.init", "init");
        }
        res::AbstractSource* getResourceSource() override { return root; }

        std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
        res::AbstractSource* root;
    };

    ResourceBridgeTest()
    {
        // The same bytes go into the mod folder, the package and the zip, so every copy of big.bin
        // hashes to BIG_HASH.
        const std::string big = makeBig(BigSize);
        const mounttest::Files common{{"abc.txt", "abc"}, {"big.bin", big}};
        folder("game", {{"game.txt", "game"}});
        folder("mod", {{"abc.txt", "abc"}, {"big.bin", big}, {"nul.bin", std::string("a\0b", 3)},
                       {"sub/deep.txt", "deep"}, {"watched.txt", "0"}});
        folder("one", {{"f.txt", "one"}, {"only-one.txt", "1"}});
        folder("two", {{"f.txt", "two"}});
        folder("over", {{"game.txt", "over"}});
        // The package and the zip share abc.txt and big.bin, and each adds one file that only it
        // holds.
        mounttest::Files package = common;
        package.emplace_back("p.txt", "package only");
        mounttest::writePackage(dir / "assets.kvp", package);
        mounttest::Files zip = common;
        zip.emplace_back("z.txt", "zip only");
        mounttest::writeZip(dir / "archive.dat", zip);
        // A three-byte file; the first test expects it to be mounted as a package.
        writeFile(dir / "short.bin", std::string("PK\x03", 3));

        // The init script is the Lua test file with three globals set in front of it: the
        // temporary directory, the big file's size and its hash.
        scripts->setFile("scripts/init.lua", "ROOT = '" + dir.path() + "'\nBIG_SIZE = " + std::to_string(BigSize) +
                                                 "\nBIG_HASH = '" + blake2sHex(big) + "'\n" +
                                                 readText(KVN_SOURCE_DIR "/tests/res/lua/resource_bridge_test.lua"));
        // Inside the game sources a lower priority answers first: scripts at 0, then the game
        // directory at 1, then the broken source at 2.
        gameSources->addSource(scripts, 0, "");
        gameSources->addSource(gameDirectory, 1, "");
        gameSources->addSource(std::make_shared<BrokenSource>(), 2, "");
        root->addSource(gameSources, 5, "");

        // Done in the constructor so each test's first manager.reset() already has the array
        // context and the bridge.
        loader.setArrayContext(&arrays);
        manager.setBridges({bridge});
    }

    // Writes each file under dir/name, creating its parent directories first so nested paths such
    // as sub/deep.txt can be written.
    void folder(const std::string& name, const mounttest::Files& files)
    {
        for (const auto& [path, content] : files)
        {
            treetest::makeDirs(std::filesystem::path(dir / (name + "/" + path)).parent_path());
            writeFile(dir / (name + "/" + path), content);
        }
    }

    // Runs a stage function of the test script and reports what it recorded.
    void stage(const std::string& name)
    {
        SCOPED_TRACE(name);
        // The function is looked up by global name, so a stage the script does not define fails
        // the validity assertion below.
        lua::Object function = lua::getGlobalPath(manager.getState(), name);
        lua::CallResult result = lua::ProtectedFunction::withDefaultHandler(function).call();
        ASSERT_TRUE(result.valid()) << result.getErrorText();
        // The counter is read before the reset below, which clears only failures, so this value is
        // whatever the script itself keeps.
        const int failed = lua::getGlobalPath(manager.getState(), "failed").as<int>();
        lua::Table failures = lua::getGlobalPath(manager.getState(), "failures");
        // Lua tables are 1-based, hence the loop from 1 to the table's length.
        for (std::int64_t i = 1; i <= failures.length(); ++i)
            ADD_FAILURE() << failures.get<std::string>(i);
        // Each stage reports its own failures only.
        ASSERT_TRUE(lua::loadChunk(manager.getState(), "failures = {}", "reset").call().valid());
        EXPECT_EQ(failed, 0);
    }

    // One pending change as "path=kinds", or "nil".
    static constexpr const char* TakeChange =
        "(function() local p, k = bridge.res.pollChanges() return p and (p .. '=' .. k) or 'nil' end)()";

    // Prefixes "return " so the expression yields its value; EXPECT_TRUE is used because ASSERT
    // macros cannot be used in a function that returns T.
    template <class T> T eval(const std::string& expression)
    {
        lua::CallResult result = lua::loadChunk(manager.getState(), "return " + expression, "eval").call();
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result.get<T>(0);
    }

    // Returns the source held by the prefixer mounted under name, or null when the root has no
    // such entry or the entry is not a prefixer.
    std::shared_ptr<res::AbstractSource> mounted(const std::string& name)
    {
        auto prefixer = std::dynamic_pointer_cast<res::SourcePrefixer>(root->findSource(name));
        return prefixer ? prefixer->getSource() : nullptr;
    }

    // Members are built in this order and destroyed in reverse: gameDirectory needs dir, loader
    // needs root, bridge needs loader, game needs root and manager needs game, so the manager goes
    // first and the temporary directory last.
    TempDir dir;
    std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<res::SourceAggregator> gameSources = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<kvn::test::MemorySource> scripts = std::make_shared<kvn::test::MemorySource>();
    std::shared_ptr<res::DirectorySource> gameDirectory = std::make_shared<res::DirectorySource>(dir / "game");
    ArrayContext arrays;
    kvn::ResourceLoader loader{root.get()};
    std::shared_ptr<lua::ResourceBridge> bridge = std::make_shared<lua::ResourceBridge>(loader);
    Game game{root.get()};
    kvn::ScriptManager manager{&game};
};

TEST_F(ResourceBridgeTest, ScriptsReadHashListMountAndWatchTheTree)
{
    // The init script must have succeeded before any stage runs.
    manager.reset();
    ASSERT_TRUE(manager.hasInitSucceeded());

    // Short merge windows, a 1 ms interval and a 5 ms maximum, set before stageMount so the
    // directory the script mounts can be compared with them.
    fs::DirectoryObserver::CoalescenceSettings settings;
    settings.enabled = true;
    settings.interval = std::chrono::microseconds(1000);
    settings.maximum = std::chrono::microseconds(5000);
    loader.setCoalescenceSettings(settings);

    stage("stageMount");
    ASSERT_TRUE(std::dynamic_pointer_cast<res::ZipSource>(mounted("zip")));
    ASSERT_TRUE(std::dynamic_pointer_cast<res::PackageSource>(mounted("pkg")));
    ASSERT_TRUE(std::dynamic_pointer_cast<res::PackageSource>(mounted("short"))); // under four bytes: a package
    // Settings given before the mount reach the script's directory, and those given later reach
    // every directory, nested in aggregators and prefixers alike.
    auto modDirectory = std::dynamic_pointer_cast<res::DirectorySource>(mounted("dir"));
    ASSERT_TRUE(modDirectory);
    EXPECT_EQ(modDirectory->getCoalescenceSettings(), settings);
    settings.force = true;
    loader.setCoalescenceSettings(settings);
    EXPECT_EQ(modDirectory->getCoalescenceSettings(), settings);
    EXPECT_EQ(gameDirectory->getCoalescenceSettings(), settings);
    settings = {}; // merging off again, so every change below is seen as it happens
    loader.setCoalescenceSettings(settings);

    stage("stageRead");
    stage("stageList");
    stage("stageMountAgain");

    // A file modified twice and then removed, and a change the function source reports.
    treetest::EventRecorder events(*root);
    // The mod folder is seen under the prefix "dir", so its watched.txt is reported as
    // dir/watched.txt.
    writeFile(dir / "mod/watched.txt", "1");
    // Polls the root until the modification shows up, failing after 10 seconds and printing what
    // was recorded.
    ASSERT_TRUE(treetest::pollUntil([&] { root->poll(); },
                                    [&] { return events.has(res::ResourceEvent::MODIFIED, "dir/watched.txt"); }, 10s))
        << events.dump();
    // The second write and the removal both happen before any poll; the wait below looks only for
    // the removal.
    writeFile(dir / "mod/watched.txt", "22");
    std::remove((dir / "mod/watched.txt").c_str());
    // Runs Lua straight in the manager's state, so the queue entry is in place before the polling
    // below.
    ASSERT_TRUE(lua::loadChunk(manager.getState(), "luaQueue[1] = 'gen.txt'", "queue").call().valid());
    ASSERT_TRUE(treetest::pollUntil([&] { root->poll(); },
                                    [&] { return events.has(res::ResourceEvent::REMOVED, "dir/watched.txt"); }, 10s))
        << events.dump();
    stage("stageChanges");

    // clearSources keeps only the game's entry, now at priority 0.
    stage("stageClear");
    ASSERT_EQ(root->getSources().size(), 1u);
    EXPECT_EQ(root->getSources()[0], gameSources);
    EXPECT_EQ(root->getSourcePriority(gameSources.get()), 0);

    EXPECT_GT(eval<int>("passed"), 50); // every stage ran
    // Prints the script's own totals for the log.
    std::printf("%d passed, %d failed\n", eval<int>("passed"), eval<int>("failed"));
}

TEST_F(ResourceBridgeTest, AResetDropsTheScriptsSourcesButKeepsPendingChanges)
{
    manager.reset();
    // Mounts the script's sources so there is a function source under "lua" to lose.
    stage("stageMount");
    EXPECT_EQ(eval<std::string>("bridge.res.readFileToString('lua/abc.txt', -1)"), "abc");
    // Held weakly so the check below can tell whether the loader really released the function
    // source.
    std::weak_ptr<res::AbstractSource> functionSource = mounted("lua");

    // Fired before the reset, so the test can show that the bridge's pending change outlives
    // manager.reset().
    root->fireEvent(res::ResourceEvent(res::ResourceEvent::MODIFIED, "kept.txt"));
    // The game's reset: the loader lets the script's sources go while their state still lives.
    loader.removeAllSources();
    EXPECT_TRUE(functionSource.expired());
    // A fresh script state; the bridge and its queued change carry over into it.
    manager.reset();

    // The lua mount is gone, while game.txt still comes from the game directory beneath the root.
    EXPECT_FALSE(eval<bool>("bridge.res.resourceExists('lua/abc.txt')"));
    EXPECT_EQ(eval<std::string>("bridge.res.readFileToString('game.txt', -1)"), "game");
    // Each pollChanges call hands out one change, so the second call finds the queue empty.
    EXPECT_EQ(eval<std::string>(TakeChange), "kept.txt=1");
    EXPECT_EQ(eval<std::string>(TakeChange), "nil");
}

TEST_F(ResourceBridgeTest, TheBridgeListensFromConstructionToDestruction)
{
    // Both events fire before any reset has made a script state, and the bridge still receives
    // them.
    root->fireEvent(res::ResourceEvent(res::ResourceEvent::ADDED, "early.txt"));
    root->fireEvent(res::ResourceEvent(res::ResourceEvent::REMOVED, "early.txt"));
    manager.reset();
    // The ADDED and REMOVED events of one path come out as one entry for that path.
    EXPECT_EQ(eval<std::string>(TakeChange), "early.txt=12");
    manager.reset();
    // Nothing new was fired, so once the single entry is taken the queue stays empty across the
    // reset.
    EXPECT_EQ(eval<std::string>(TakeChange), "nil");

    // Destroyed before the root: its listener goes with it.
    manager.setBridges({});
    manager.reset();
    ASSERT_EQ(bridge.use_count(), 1);
    // Destroys the bridge while the root lives on; no event after this may reach its listener.
    bridge.reset();
    root->fireEvent(res::ResourceEvent(res::ResourceEvent::MODIFIED, "late.txt")); // would reach freed memory
}

} // namespace
