/*
 * Tests res::PackageSource, which serves an opened PackageReader's entries as a resource source.
 * The tests cover listing by path and flags, loading and existence checks under the reader's
 * lookup rules, and the special $packageHash name. They also cover replacing the reader with an
 * INVALIDATED event, and failing quietly when there is no reader or a broken one. Each test
 * compiles files into a TempDir package and hands the source an opened reader.
 */
#include <gtest/gtest.h>

#include "res/package/PackageSource.hpp"
#include "res/package/support/PackageTestSupport.hpp"

using namespace packagetest;

namespace
{

using Names = std::vector<std::string>;

// Expects the open to succeed, but returns the reader either way so a failure shows up in the
// test's own checks.
std::unique_ptr<PackageReader> openReader(const std::string& path)
{
    auto reader = std::make_unique<PackageReader>();
    EXPECT_TRUE(reader->open(path));
    return reader;
}

class PackageSourceTest : public ::testing::Test
{
protected:
    // The output name is a parameter so one test can build several packages. All sources share
    // dir/src, but only the names given go into each package.
    std::string compile(const std::vector<std::pair<std::string, std::string>>& files, const std::string& out = "p.kvp")
    {
        Names names;
        for (const auto& [name, content] : files)
        {
            writeFile(dir / "src", name, content);
            names.push_back(name);
        }
        EXPECT_TRUE(compilePackage(dir / "src", names, dir / out));
        return dir / out;
    }

    TempDir dir;
};

TEST_F(PackageSourceTest, ListsByFlags)
{
    std::string package = compile({
        {"main.lua", "m"},
        {"readme.txt", "r"},
        {"gfx/player.png", "p"},
        {"gfx/enemy.png", "e"},
        {"gfx/ui/button.png", "b"},
        {"gfx/ui/deep/x.png", "x"},
        {"gfxother/y.png", "y"},
        {"sfx/boom.ogg", "o"},
    });
    res::PackageSource source(openReader(package));

    using namespace res;
    struct Case
    {
        const char* path;
        std::uint32_t flags;
        Names expected;
    };
    // FILES lists direct children, RECURSIVE descends with paths relative to the query, and
    // FULL_PATH prefixes the query path. A trailing slash or backslash separators in the query
    // still match, and gfx does not match gfxother. With both flags, directories come before
    // files. A file path, an unknown folder or zero flags list nothing.
    const Case cases[] = {
        {"", FILES, {"main.lua", "readme.txt"}},
        {"", FILES | RECURSIVE,
            {"gfx/enemy.png", "gfx/player.png", "gfx/ui/button.png", "gfx/ui/deep/x.png", "gfxother/y.png", "main.lua",
                "readme.txt", "sfx/boom.ogg"}},
        {"", DIRECTORIES, {"gfx", "gfxother", "sfx"}},
        {"gfx", FILES, {"enemy.png", "player.png"}},
        {"gfx", FILES | FULL_PATH, {"gfx/enemy.png", "gfx/player.png"}},
        {"gfx", DIRECTORIES | FILES | SORTED, {"ui", "enemy.png", "player.png"}},
        {"gfx", DIRECTORIES | FILES | RECURSIVE,
            {"ui", "ui/deep", "enemy.png", "player.png", "ui/button.png", "ui/deep/x.png"}},
        {"gfx/", FILES, {"enemy.png", "player.png"}},
        {"gfx/ui", DIRECTORIES | FULL_PATH, {"gfx/ui/deep"}},
        {"\\gfx\\ui", FILES, {"button.png"}},
        {"gfx/player.png", FILES, {}},
        {"nothing", FILES | DIRECTORIES | RECURSIVE, {}},
        {"gfx", 0, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
        EXPECT_EQ(source.list(c.path, c.flags), c.expected);
    }
}

TEST_F(PackageSourceTest, LoadsAndTestsEntriesByPackageLookupRules)
{
    std::string script = makeContent(400);
    std::string package = compile({{"scripts/main.lua", script}, {"gfx/a.png", "png"}, {"empty.txt", ""}});
    res::PackageSource source(openReader(package));

    std::vector<char> out;
    ASSERT_TRUE(source.load("scripts/main", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), script);
    ASSERT_TRUE(source.load("gfx/a.png", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "png");
    ASSERT_TRUE(source.load("empty.txt", out));
    EXPECT_TRUE(out.empty());

    // A failed load leaves the output buffer untouched.
    out = {'k', 'e', 'e', 'p'};
    EXPECT_FALSE(source.load("gfx/b.png", out));
    EXPECT_EQ(out, (std::vector<char>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(source.load("/gfx/a.png", out)); // lookups use the path as given
    EXPECT_FALSE(source.load("Gfx/A.png", out));

    EXPECT_TRUE(source.exists("gfx/a.png"));
    // exists accepts a stem, a folder is not an entry, and $packageHash is not reported even
    // though load serves it.
    EXPECT_TRUE(source.exists("gfx/a"));
    EXPECT_FALSE(source.exists("gfx"));
    EXPECT_FALSE(source.exists("$packageHash"));

    // Streams come from the base: a memory stream over the loaded bytes.
    auto stream = source.open("scripts/main.lua");
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->getSize(), static_cast<sf::Int64>(script.size()));
    EXPECT_FALSE(source.open("missing.lua"));
}

TEST_F(PackageSourceTest, ServesThePackageHash)
{
    std::string withId = compile({{"package.id", "mod-42"}, {"a.txt", "a"}}, "id.kvp");
    res::PackageSource source(openReader(withId));
    std::vector<char> out;
    // With a package.id entry, $packageHash loads its content.
    ASSERT_TRUE(source.load("$packageHash", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "mod-42");

    TempDir other;
    writeFile(other.path(), "a.txt", "a");
    ASSERT_TRUE(compilePackage(other.path(), {"a.txt"}, other / "plain.kvp"));
    // After setReader, the hash is the new reader's 32-byte digest.
    source.setReader(openReader(other / "plain.kvp"));
    ASSERT_TRUE(source.load("$packageHash", out));
    EXPECT_EQ(out.size(), 32u);
    EXPECT_EQ(out, source.getReader()->getPackageHash());

    // A reader whose open failed serves an empty package with no hash.
    auto broken = std::make_unique<PackageReader>();
    // a.txt is not a package, so this open fails.
    EXPECT_FALSE(broken->open(other / "a.txt"));
    source.setReader(std::move(broken));
    EXPECT_FALSE(source.load("$packageHash", out));
    EXPECT_FALSE(source.load("a.txt", out));
    EXPECT_TRUE(source.list("", res::FILES | res::RECURSIVE).empty());
}

TEST_F(PackageSourceTest, NamesOutOfNormalFormAndZeroCountPackages)
{
    // A backslash is an ordinary file-name byte here: the compiler stores the name b\c.txt as is.
    std::string package = compile({{"a.txt", "a"}, {"b\\c.txt", "c"}}, "odd.kvp");
    std::string bytes = readFile(package);
    res::PackageSource source(openReader(dir / "odd.kvp"));
    // Listings show the name with a forward slash, but loads need the name exactly as stored.
    EXPECT_EQ(source.list("", res::FILES | res::RECURSIVE), (Names{"a.txt", "b/c.txt"}));
    EXPECT_EQ(source.list("", res::DIRECTORIES), (Names{"b"}));
    std::vector<char> out;
    EXPECT_FALSE(source.load("b/c.txt", out));
    EXPECT_TRUE(source.load("b\\c.txt", out));

    // With the count set to zero, nothing is listed, yet a load through the bucket lookup still
    // succeeds.
    putU32(bytes, 4, 0);
    writeFile(dir.path(), "zero.kvp", bytes);
    res::PackageSource zero(openReader(dir / "zero.kvp"));
    EXPECT_TRUE(zero.list("", res::FILES | res::DIRECTORIES | res::RECURSIVE).empty());
    EXPECT_TRUE(zero.load("a.txt", out));
    EXPECT_EQ(out, std::vector<char>{'a'});
}

// The header's entry count is a claim, never a size: a header that announces 2^32-1 entries
// over none (1,032 bytes) lists nothing instead of reserving room for them all, and a real
// package whose count says more than it holds lists exactly what it holds.
TEST_F(PackageSourceTest, EntryCountThatDisagreesWithTheEntries)
{
    // A bare header: the magic, a count of 2^32-1 and 256 zero bucket offsets, for 4 + 4 + 1024 =
    // 1032 bytes.
    std::string header = "KVP0";
    header += std::string("\xFF\xFF\xFF\xFF", 4);
    header += std::string(256 * 4, '\0');
    ASSERT_EQ(header.size(), 1032u);
    writeFile(dir.path(), "claim.kvp", header);
    res::PackageSource claim(openReader(dir / "claim.kvp"));
    EXPECT_TRUE(claim.list("", res::FILES | res::DIRECTORIES | res::RECURSIVE).empty());
    EXPECT_FALSE(claim.exists("a.txt"));

    std::string bytes = readFile(compile({{"a.txt", "a"}, {"d/b.txt", "b"}}, "more.kvp"));
    putU32(bytes, 4, 0xFFFFFFFFu);
    writeFile(dir.path(), "more.kvp", bytes);
    res::PackageSource more(openReader(dir / "more.kvp"));
    EXPECT_EQ(more.list("", res::FILES | res::RECURSIVE), (Names{"a.txt", "d/b.txt"}));
}

TEST_F(PackageSourceTest, SetReaderRebuildsListsAndFiresInvalidated)
{
    std::string first = compile({{"one.txt", "1"}}, "first.kvp");
    std::string second = compile({{"two/three.txt", "3"}}, "second.kvp");
    res::PackageSource source(openReader(first));
    EXPECT_EQ(source.list("", res::FILES), Names{"one.txt"});

    std::vector<std::pair<int, std::string>> events;
    auto handle = source.addListener(
        [&](res::ResourceEvent e) { events.emplace_back(e.kind, e.path); }, 0x7FFFFFFF, 0);
    source.setReader(openReader(second));
    // Replacing the reader fires exactly one INVALIDATED event, with an empty path.
    EXPECT_EQ(events, (std::vector<std::pair<int, std::string>>{{res::ResourceEvent::INVALIDATED, ""}}));
    EXPECT_TRUE(source.list("", res::FILES).empty());
    EXPECT_EQ(source.list("", res::FILES | res::RECURSIVE), Names{"two/three.txt"});
    // poll adds no further events after the swap.
    source.poll();
    EXPECT_EQ(events.size(), 1u);
    // Package entries have no path on disk, so an empty string comes back.
    EXPECT_EQ(source.getSystemPath("two/three.txt"), "");
}

TEST_F(PackageSourceTest, WithoutReaderEverythingFails)
{
    // A default-constructed source has no reader, so every query fails or comes back empty.
    res::PackageSource source;
    EXPECT_EQ(source.getReader(), nullptr);
    std::vector<char> out;
    EXPECT_FALSE(source.load("a.txt", out));
    EXPECT_FALSE(source.load("$packageHash", out));
    EXPECT_FALSE(source.exists("a.txt"));
    EXPECT_TRUE(source.list("", res::FILES).empty());
}

} // namespace
