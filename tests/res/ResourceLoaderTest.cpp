#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/DirectorySource.hpp"
#include "res/LuaSource.hpp"
#include "res/ResourceLoader.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/lua/Lua.hpp"
#include "support/MountFixture.hpp"
#include "support/TreeFixture.hpp"

using mounttest::load;
using treetest::TempDir;
using treetest::writeFile;

namespace
{

// The application's tree: a root holding the game sources (named "") over the game directory.
class ResourceLoaderTest : public testing::Test
{
protected:
    // Game files a.txt and shared.txt sit at priority 0 in gameSources, which sits at priority 0
    // under the name "" in the root.
    ResourceLoaderTest()
    {
        treetest::makeDirs(dir / "game");
        writeFile(dir / "game/a.txt", "game a");
        writeFile(dir / "game/shared.txt", "game shared");
        gameDirectory = std::make_shared<res::DirectorySource>(dir / "game");
        gameSources = std::make_shared<res::SourceAggregator>();
        gameSources->addSource(gameDirectory, 0, "");
        root->addSource(gameSources, 0, "");
    }

    // A directory of its own with the given files.
    std::string folder(const std::string& name, const mounttest::Files& files)
    {
        for (const auto& [path, content] : files)
        {
            treetest::makeDirs(std::filesystem::path(dir / (name + "/" + path)).parent_path());
            writeFile(dir / (name + "/" + path), content);
        }
        return dir / name;
    }

    // Names in the root's order, which is ascending priority.
    std::vector<std::string> rootNames() const
    {
        std::vector<std::string> names;
        for (const auto& source : root->getSources())
            names.push_back(root->getSourceName(source.get()));
        return names;
    }

    // The source a name's prefixer mounts.
    std::shared_ptr<res::AbstractSource> mounted(const std::string& name) const
    {
        // Null when the name is unknown or its entry is not a prefixer.
        auto prefixer = std::dynamic_pointer_cast<res::SourcePrefixer>(root->findSource(name));
        return prefixer ? prefixer->getSource() : nullptr;
    }

    // dir is declared first, so the temporary directory outlives the sources that read from it.
    TempDir dir;
    std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<res::SourceAggregator> gameSources;
    std::shared_ptr<res::DirectorySource> gameDirectory;
};

TEST_F(ResourceLoaderTest, EachKindMountsUnderItsPrefix)
{
    mounttest::writePackage(dir / "assets.kvp", {{"p/file.txt", "from package"}});
    mounttest::writeZip(dir / "archive.zip", {{"z/file.txt", "from zip"}});
    // Plain text later given to addPackageSource, to see how a file that is not a package gets
    // mounted.
    writeFile(dir / "junk.bin", "not a package");

    lua::StateHolder state;
    lua::newState(state);
    lua::openLibraries(state);
    // The handler answers load events by setting data to a text built from the requested name, so
    // the name the Lua source receives can be read back.
    lua::CallResult function = lua::loadChunk(state, "return function(r) if r.event == 'load' then "
                                                     "r.data = 'from lua ' .. r.name end end", "handler").call();
    ASSERT_TRUE(function.valid()) << function.getErrorText();

    kvn::ResourceLoader loader(root.get());
    // A fifth argument of false takes the path as given, and a sixth of false leaves watching off,
    // as the relative-directory tests show.
    loader.addDirectorySource("dir", "d", 10, folder("mod", {{"file.txt", "from directory"}}), false, false);
    // The prefixes are given with and without a trailing slash; both route alike.
    loader.addPackageSource("pkg", "pk/", 11, dir / "assets.kvp");
    loader.addZipSource("zip", "zp", 12, dir / "archive.zip");
    loader.addLuaSource("lua", "gen", 13, lua::ProtectedFunction::withDefaultHandler(function.get(0)));
    loader.addPackageSource("junk", "junk", 14, dir / "junk.bin");

    EXPECT_EQ(load(*root, "d/file.txt"), "from directory");
    EXPECT_EQ(load(*root, "pk/p/file.txt"), "from package");
    EXPECT_EQ(load(*root, "zp/z/file.txt"), "from zip");
    // The handler received x/y, the path with its prefix gen stripped.
    EXPECT_EQ(load(*root, "gen/x/y"), "from lua x/y");
    EXPECT_EQ(load(*root, "a.txt"), "game a");
    // A file that is not a package still takes its place in the root, serving nothing.
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"", "dir", "pkg", "zip", "lua", "junk"}));
    // Priorities can still be queried by name after the mount.
    EXPECT_EQ(loader.getSourcePriority("zip"), 12);
    EXPECT_TRUE(loader.hasSource("junk"));
    EXPECT_EQ(load(*root, "junk/anything"), "<none>");
    EXPECT_EQ(loader.getSource(), root.get());

    // Removing everything the loader mounted leaves the game sources alone; so does its destructor.
    loader.removeAllSources();
    EXPECT_EQ(rootNames(), (std::vector<std::string>{""}));
    // A fresh mount, then a second loader whose single mount vanishes when the loader leaves the
    // scope.
    loader.addDirectorySource("dir", "d", 10, dir / "mod", false, false);
    {
        kvn::ResourceLoader other(root.get());
        other.addDirectorySource("other", "o", 1, dir / "mod", false, false);
    }
    // Only the first loader's mount remains.
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"", "dir"}));
}

TEST_F(ResourceLoaderTest, MountingANameAgainReplacesIt)
{
    kvn::ResourceLoader loader(root.get());
    // Same name, prefix and priority as the second call, so only the mounted folder differs.
    loader.addDirectorySource("mods", "m", 5, folder("one", {{"f.txt", "one"}, {"only-one.txt", "1"}}), false, false);
    std::weak_ptr<res::AbstractSource> first = mounted("mods");
    loader.addDirectorySource("mods", "m", 5, folder("two", {{"f.txt", "two"}}), false, false);

    EXPECT_EQ(rootNames(), (std::vector<std::string>{"", "mods"}));
    EXPECT_EQ(load(*root, "m/f.txt"), "two");
    // The first folder's only-one.txt is gone with it: a replacement does not merge the two
    // folders.
    EXPECT_EQ(load(*root, "m/only-one.txt"), "<none>");
    // The first directory source was released, not kept alive elsewhere.
    EXPECT_TRUE(first.expired());

    // The game sources' own name replaces them too.
    loader.addDirectorySource("", "", 0, dir / "two", false, false);
    EXPECT_EQ(rootNames(), (std::vector<std::string>{"", "mods"}));
    EXPECT_FALSE(root->hasSource(gameSources.get()));
    // Folder two has no a.txt, so the game directory can no longer be reached at all.
    EXPECT_EQ(load(*root, "a.txt"), "<none>");
}

TEST_F(ResourceLoaderTest, RemoveOrderAndClear)
{
    kvn::ResourceLoader loader(root.get());
    // Prefix "" puts the mod's files at the root's top level, where its shared.txt collides with
    // the game's.
    loader.addDirectorySource("mods", "", 5, folder("mod", {{"shared.txt", "mod shared"}, {"m.txt", "m"}}), false,
                              false);
    // At priority 5 the mod loses to the game at 0, since a lower number answers first.
    EXPECT_EQ(load(*root, "shared.txt"), "game shared");

    // -1 puts the mod ahead of the game's 0.
    loader.setSourceOrder("mods", -1);
    EXPECT_EQ(load(*root, "shared.txt"), "mod shared");
    EXPECT_EQ(loader.getSourcePriority("mods"), -1);

    // Unknown names change nothing and answer 0 / false.
    loader.setSourceOrder("nobody", -5);
    loader.removeSource("nobody");
    EXPECT_EQ(loader.getSourcePriority("nobody"), 0);
    EXPECT_FALSE(loader.hasSource("nobody"));

    loader.removeSource("mods");
    EXPECT_EQ(load(*root, "m.txt"), "<none>");
    EXPECT_FALSE(loader.hasSource("mods"));
    // Clears the loader's mounts so the clearSources check below starts from the game entry alone.
    loader.removeAllSources();

    // clearSources keeps only the game's entry, at priority 0 whatever it was.
    loader.addDirectorySource("a", "a", 1, dir / "mod", false, false);
    // An entry added straight to the root, not through the loader, is removed by clearSources as
    // well.
    root->addSource(std::make_shared<res::SourceAggregator>(), 3, "someone else's");
    root->setSourcePriority(gameSources.get(), 7);
    loader.clearSources();
    ASSERT_EQ(root->getSources().size(), 1u);
    EXPECT_EQ(root->getSources()[0], gameSources);
    EXPECT_EQ(root->getSourcePriority(gameSources.get()), 0);
    EXPECT_EQ(root->getSourceName(gameSources.get()), "");

    // removeSource takes any entry of the name, the game's included.
    loader.removeSource("");
    EXPECT_TRUE(root->getSources().empty());
    // With nothing left, clearSources does not add a game entry back.
    loader.clearSources();
    EXPECT_TRUE(root->getSources().empty());
}

TEST_F(ResourceLoaderTest, RelativeDirectoriesHangBelowTheExternalAssetPath)
{
    // folder returns dir/external/sub, creating the nested directory with its file.
    folder("external/sub", {{"e.txt", "external"}});
    kvn::ResourceLoader loader(root.get());
    loader.setExternalAssetPath(dir / "external");
    EXPECT_EQ(loader.getExternalAssetPath(), dir / "external");
    // A fifth argument of true resolves "sub" against the external asset path.
    loader.addDirectorySource("ext", "x", 1, "sub", true, false);
    EXPECT_EQ(load(*root, "x/e.txt"), "external");
    auto directory = std::dynamic_pointer_cast<res::DirectorySource>(mounted("ext"));
    ASSERT_TRUE(directory);
    // The root is the asset path and "/sub" joined as text.
    EXPECT_EQ(directory->getRoot(), dir / "external" + "/sub");
    EXPECT_FALSE(directory->isWatching());

    // A sixth argument of true turns watching on for the mounted directory.
    loader.addDirectorySource("watched", "w", 1, "sub", true, true);
    EXPECT_TRUE(std::dynamic_pointer_cast<res::DirectorySource>(mounted("watched"))->isWatching());
}

TEST_F(ResourceLoaderTest, RelativeDirectoriesWithoutAnExternalAssetPathStayRelative)
{
    kvn::ResourceLoader loader(root.get());
    ASSERT_EQ(loader.getExternalAssetPath(), "");
    // The same relative request with an empty asset path keeps "sub/dir" as it is.
    loader.addDirectorySource("rel", "r", 1, "sub/dir", true, false);
    auto directory = std::dynamic_pointer_cast<res::DirectorySource>(mounted("rel"));
    ASSERT_TRUE(directory);
    EXPECT_EQ(directory->getRoot(), "sub/dir");
}

TEST_F(ResourceLoaderTest, CoalescenceSettingsReachEveryDirectoryOfTheTree)
{
    // An external mount point inside the game sources: a directory in a prefixer in an aggregator.
    auto external = std::make_shared<res::DirectorySource>(folder("ext", {}));
    // Added to gameSources directly, so the loader did not mount it, yet the settings must still
    // reach it through the tree.
    gameSources->addSource(std::make_shared<res::SourcePrefixer>(external, "ext"), 50, "");
    kvn::ResourceLoader loader(root.get());
    // Mounted before the settings change, with watching on.
    loader.addDirectorySource("before", "b", 1, dir / "ext", false, true);

    fs::DirectoryObserver::CoalescenceSettings settings;
    settings.enabled = true;
    settings.force = true;
    settings.interval = std::chrono::microseconds(20000);
    settings.maximum = std::chrono::microseconds(300000);
    loader.setCoalescenceSettings(settings);
    EXPECT_EQ(loader.getCoalescenceSettings(), settings);

    // Mounted after the change, so it must take the loader's current settings when it is created.
    loader.addDirectorySource("after", "a", 1, dir / "ext", false, true);
    // Covers the game directory, the nested external directory and both loader mounts.
    for (res::DirectorySource* directory :
         {gameDirectory.get(), external.get(), dynamic_cast<res::DirectorySource*>(mounted("before").get()),
          dynamic_cast<res::DirectorySource*>(mounted("after").get())})
    {
        ASSERT_NE(directory, nullptr);
        EXPECT_EQ(directory->getCoalescenceSettings(), settings) << directory->getRoot();
    }
}

TEST_F(ResourceLoaderTest, LuaSourcesGetTheArrayContextAndGoBeforeTheirStateCloses)
{
    ArrayContext context;
    // A three-byte array whose id the handler returns as its data.
    const std::int32_t id = context.createArray(3);
    std::copy_n("xyz", 3, context.getArray(id).data);

    lua::StateHolder state;
    lua::newState(state);
    // The handler sets data to the array's id, a number, and the read below expects the bytes xyz
    // that the context holds for it.
    lua::CallResult function = lua::loadChunk(state, "return function(r) r.data = " + std::to_string(id) + " end",
                                              "handler").call();
    ASSERT_TRUE(function.valid());

    kvn::ResourceLoader loader(root.get());
    // There is no context until one is set.
    EXPECT_EQ(loader.getArrayContext(), nullptr);
    loader.setArrayContext(&context);
    EXPECT_EQ(loader.getArrayContext(), &context);
    // Priority -1 places the Lua source ahead of the game's entry, and prefix "" lets it answer
    // any path.
    loader.addLuaSource("lua", "", -1, lua::ProtectedFunction::withDefaultHandler(function.get(0)));
    EXPECT_EQ(load(*root, "anything"), "xyz");

    // A game's reset: the script's sources go first, then the state is replaced.
    std::weak_ptr<res::AbstractSource> source = mounted("lua");
    loader.removeAllSources();
    EXPECT_TRUE(source.expired());
    lua::newState(state);
    // With the Lua source removed, nothing in the game folder matches "anything".
    EXPECT_EQ(load(*root, "anything"), "<none>");
}

} // namespace
