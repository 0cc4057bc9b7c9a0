/*
 * Exercises PackageCompiler, which turns a list of files under a source path into one package
 * file. The file starts with the magic "KVP0", followed by a 256-slot bucket table and the
 * entries, sorted by path bucket and stem hash. Entries of 100 bytes or more are stored compressed
 * behind their size, and smaller ones are stored as they are. The fixture points the compiler at
 * `dir/src` and `out.kvp` and records every log and progress callback; `parsePackage` and
 * `inflate` then take the output apart. The failure tests show that a failed or interrupted
 * compile leaves any earlier package untouched and no .tmp file behind.
 */
#include <filesystem>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/res/ResourcePath.hpp"
#include "res/package/PackageCompiler.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/support/PackageTestSupport.hpp"

using namespace packagetest;
using ::testing::HasSubstr;

namespace
{

struct LogLine
{
    int level;
    std::string message;
};

class PackageCompilerTest : public ::testing::Test
{
protected:
    PackageCompilerTest()
    {
        compiler.setSourcePath(dir / "src");
        compiler.setOutputPath(output);
        // The lambdas capture `this`, so the recorded lines and progress pairs belong to this
        // fixture instance.
        compiler.setLogCallback([this](int level, std::string message) { log.push_back({level, std::move(message)}); });
        compiler.setProgressCallback([this](int index, int total) { progress.emplace_back(index, total); });
    }

    void add(const std::string& name, const std::string& content) { writeFile(dir / "src", name, content); }

    // True only when some line matches both the level and the whole text exactly.
    bool logged(int level, const std::string& text) const
    {
        for (const LogLine& l : log)
            if (l.level == level && l.message == text)
                return true;
        return false;
    }

    std::string inflate(const std::string& stored)
    {
        // A compressed entry's stored bytes begin with the uncompressed size as a 32-bit value,
        // followed by the zlib stream. The size sizes the buffer, and `length` is updated with
        // what uncompress actually wrote.
        std::uint32_t size = getU32(stored, 0);
        std::string out(size, '\0');
        uLongf length = size;
        EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                      reinterpret_cast<const Bytef*>(stored.data() + 4), stored.size() - 4),
            Z_OK);
        out.resize(length);
        return out;
    }

    TempDir dir;
    // This initializer uses `dir`, which is declared earlier and so is constructed first;
    // reordering these members would break it.
    std::string output = dir / "out.kvp";
    PackageCompiler compiler;
    std::vector<LogLine> log;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(PackageCompilerTest, EmptyListGivesAHeaderOnlyPackage)
{
    ASSERT_TRUE(compiler.compile());
    std::string bytes = readFile(output);
    // With no files, the output is the magic followed only by zero bytes, no progress is reported,
    // and the temporary file is gone.
    EXPECT_EQ(bytes, std::string("KVP0") + std::string(1028, '\0'));
    EXPECT_TRUE(progress.empty());
    EXPECT_FALSE(fileExists(output + ".tmp"));
}

TEST_F(PackageCompilerTest, WritesSortedEntriesWithBucketTableAndThreshold)
{
    std::string c99 = makeContent(99, 1), c100 = makeContent(100, 2), big = makeContent(20000, 3);
    // Incompressible 100 bytes: still stored compressed, larger than the content.
    std::string noise(100, '\0');
    // A fixed formula, so the bytes are the same on every run while still compressing badly.
    for (int i = 0; i < 100; ++i)
        noise[i] = static_cast<char>((i * 97 + 13) ^ (i * i * 31));
    std::vector<std::pair<std::string, std::string>> files = {
        {"s99.bin", c99}, {"s100.bin", c100}, {"big/data.txt", big}, {"noise.bin", noise},
        {"a.png", "png"}, {"a.txt", "txt"}, {"empty", ""}, {"x/y/z.lua", "return {}"},
    };
    std::vector<std::string> names;
    for (const auto& [name, content] : files)
    {
        add(name, content);
        names.push_back(name);
    }
    names.push_back("a.txt"); // a duplicated name becomes two entries
    compiler.setFiles(names);
    ASSERT_TRUE(compiler.compile());

    RawPackage p = parsePackage(readFile(output));
    EXPECT_EQ(p.magic, "KVP0");
    ASSERT_EQ(p.entries.size(), names.size());
    EXPECT_EQ(p.count, names.size());

    // Each bucket slot should hold the offset of the first entry in that bucket, and 0 for an
    // unused bucket. Since the header comes before every entry, no entry offset is 0, so 0 also
    // serves here as "not seen yet".
    std::uint32_t expectedBuckets[256] = {};
    for (std::size_t i = 0; i < p.entries.size(); ++i)
    {
        const RawEntry& e = p.entries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.name, compiler.getFiles()[i]); // the list is left in package order
        if (i > 0)
        {
            const std::string& prev = p.entries[i - 1].name;
            // Entries must be non-decreasing by the pair (bucket, stem hash), which is what the
            // bucket table and stem grouping rely on.
            auto key = [](const std::string& n) {
                return std::make_pair(res::getPathBucket(n), res::hashPathStem(n));
            };
            EXPECT_LE(key(prev), key(e.name));
        }
        std::uint8_t bucket = res::getPathBucket(e.name);
        if (expectedBuckets[bucket] == 0)
            expectedBuckets[bucket] = static_cast<std::uint32_t>(e.offset);

        std::string content = readFile(dir / "src/" + e.name);
        EXPECT_EQ(e.reserved, 0);
        // This is the threshold: 99 bytes are stored raw and 100 bytes are compressed.
        EXPECT_EQ(e.compressed, content.size() >= 100 ? 1 : 0);
        EXPECT_EQ(e.compressed ? inflate(e.stored) : e.stored, content);
    }
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(p.buckets[b], expectedBuckets[b]) << "bucket " << b;

    // Same-stem entries are adjacent.
    std::vector<std::string> ordered = compiler.getFiles();
    // a.png and the two a.txt entries share the stem "a", so all three must sit next to each
    // other.
    auto first = std::find_if(ordered.begin(), ordered.end(), [](auto& n) { return res::getPathStem(n) == "a"; });
    ASSERT_NE(first, ordered.end());
    EXPECT_TRUE(std::all_of(first, first + 3, [](auto& n) { return res::getPathStem(n) == "a"; }));

    // The duplicate is found as the first of the two.
    PackageReader reader;
    ASSERT_TRUE(reader.open(output));
    std::uint32_t firstTxt = 0;
    for (const RawEntry& e : p.entries)
        if (e.name == "a.txt" && firstTxt == 0)
            firstTxt = static_cast<std::uint32_t>(e.offset);
    // findEntry returns the offset of the earlier of the two a.txt entries.
    EXPECT_EQ(reader.findEntry("a.txt"), firstTxt);

    // Noise compresses to more than its size and is kept that way.
    for (const RawEntry& e : p.entries)
    {
        if (e.name == "noise.bin")
        {
            EXPECT_GT(e.stored.size(), 100u);
        }
    }
}

TEST_F(PackageCompilerTest, ReportsProgressAndLogLinesInOrder)
{
    add("one.txt", makeContent(99));
    add("two.txt", makeContent(150));
    add("three.txt", "3");
    compiler.setFiles({"one.txt", "two.txt", "three.txt"});
    ASSERT_TRUE(compiler.compile());

    // One progress call per file, with a 0-based index and the total.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    // One opening line, three "Added file" lines and the closing line, with the added lines in
    // package order.
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log.front().level, 2);
    EXPECT_EQ(log.front().message, "Compiling package from source path '" + dir / "src" + "'");
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(log[1 + i].message, HasSubstr("Added file '" + compiler.getFiles()[i] + "' ("));
    // Files under 100 bytes are stored raw, so both sizes in the line are equal.
    EXPECT_TRUE(logged(2, "Added file 'one.txt' (99 B to 99 B)"));
    EXPECT_TRUE(logged(2, "Added file 'three.txt' (1 B to 1 B)"));
    EXPECT_EQ(log.back().level, 2);
    EXPECT_EQ(log.back().message, "Done! Wrote package file to '" + output + "'.");
}

TEST_F(PackageCompilerTest, KeepGoingSkipsMissingFiles)
{
    add("a.txt", "a");
    add("c.txt", "c");
    compiler.setFiles({"a.txt", "missing.txt", "c.txt"});
    compiler.setKeepGoing(true);
    ASSERT_TRUE(compiler.compile());

    // With keepGoing, a missing file is logged at level 3 instead of 4 and compilation goes on.
    EXPECT_TRUE(logged(3, "Failed to open file 'missing.txt' for reading"));
    RawPackage p = parsePackage(readFile(output));
    EXPECT_EQ(p.count, 2u);
    ASSERT_EQ(p.entries.size(), 2u);
    // The skipped file takes no bucket slot: every slot in use points at a written entry.
    for (int b = 0; b < 256; ++b)
    {
        // a.txt and c.txt may share a bucket, so each of their slots must point at one of the two
        // written entries.
        if (b == res::getPathBucket("a.txt") || b == res::getPathBucket("c.txt"))
            EXPECT_TRUE(p.buckets[b] == p.entries[0].offset || p.buckets[b] == p.entries[1].offset);
        else
            EXPECT_EQ(p.buckets[b], 0u) << "bucket " << b;
    }
}

TEST_F(PackageCompilerTest, FailureLeavesNoPackageAndKeepsAnEarlierOne)
{
    add("a.txt", "a");
    add("c.txt", "c");

    // No earlier package: nothing is left behind.
    compiler.setFiles({"a.txt", "missing.txt", "c.txt"});
    EXPECT_FALSE(compiler.compile());
    // Without keepGoing, the same missing file is logged at level 4 and the compile returns false.
    EXPECT_TRUE(logged(4, "Failed to open file 'missing.txt' for reading"));
    EXPECT_FALSE(fileExists(output));
    EXPECT_FALSE(fileExists(output + ".tmp"));
    EXPECT_THAT(log.back().message, ::testing::Not(HasSubstr("Done!")));

    // An earlier package (which may be mounted) stays as it was, also when a callback throws.
    compiler.setFiles({"a.txt"});
    ASSERT_TRUE(compiler.compile());
    const std::string before = readFile(output);
    // The reader opened here keeps reading the first package after the later failed attempts, as
    // the final check shows.
    PackageReader mounted;
    ASSERT_TRUE(mounted.open(output));

    compiler.setFiles({"a.txt", "missing.txt", "c.txt"});
    EXPECT_FALSE(compiler.compile());
    EXPECT_EQ(readFile(output), before);
    EXPECT_FALSE(fileExists(output + ".tmp"));

    compiler.setFiles({"a.txt", "c.txt"});
    // The callback throws on the second file, and the exception leaves compile(); the earlier
    // package and the absence of .tmp still hold.
    compiler.setProgressCallback([](int index, int) {
        if (index == 1)
            throw std::runtime_error("cancelled");
    });
    EXPECT_THROW(compiler.compile(), std::runtime_error);
    EXPECT_EQ(readFile(output), before);
    EXPECT_FALSE(fileExists(output + ".tmp"));

    ASSERT_TRUE(mounted.seekEntry(std::string("a.txt")));
    EXPECT_EQ(mounted.getEntryData(), std::vector<char>{'a'});
}

TEST_F(PackageCompilerTest, UnwritableOutputFails)
{
    add("a.txt", "a");
    compiler.setFiles({"a.txt"});
    compiler.setOutputPath(dir / "no/such/folder/out.kvp");
    // The output folder does not exist, so compile fails with a level-4 line before any progress
    // is reported.
    EXPECT_FALSE(compiler.compile());
    EXPECT_TRUE(logged(4, "Failed to open package file '" + dir / "no/such/folder/out.kvp" + "' for writing"));
    EXPECT_TRUE(progress.empty());
}

TEST(PackageCompilerDefaults, StartEmptyAndKeepWhatIsSet)
{
    PackageCompiler compiler;
    EXPECT_TRUE(compiler.getFiles().empty());
    EXPECT_EQ(compiler.getSourcePath(), "");
    EXPECT_EQ(compiler.getOutputPath(), "");
    EXPECT_FALSE(compiler.getKeepGoing());
    // Both default callbacks are set, so compile can call them without checking for empty
    // functions.
    ASSERT_TRUE(compiler.getLogCallback());
    ASSERT_TRUE(compiler.getProgressCallback());
    // The default callbacks accept any level, including ones outside the logger's range.
    compiler.getLogCallback()(2, "default log line");
    compiler.getLogCallback()(99, "dropped");
    compiler.getLogCallback()(-1, "dropped");
    compiler.getProgressCallback()(0, 1);
}

} // namespace
