/*
 * Tests PackageReader against packages built by the support compiler and against hand-built or
 * byte-patched packages. Global operator new and delete are replaced so an AllocationProbe can
 * record the largest single allocation while damaged packages are read. Most tests compile source
 * files into a TempDir, open the result and check several behaviours: lookups by exact name or by
 * stem, walks in file order, holding and handing over entry data, the package hash, and refusal of
 * malformed input. walkLookup is a reference model of a bucket-run lookup, and findEntry is
 * compared against it case by case.
 */
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

#include <blake2.h>
#include <gtest/gtest.h>

#include "core/res/ResourcePath.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/support/PackageTestSupport.hpp"

using namespace packagetest;

// The largest single allocation made while tracking is on: hostile packages must not make the
// reader allocate what they claim.
namespace
{
// Shared by every thread; it is only set and cleared by AllocationProbe.
std::atomic<bool> tracking{false};
// The running maximum of the sizes requested while tracking is on.
std::atomic<std::size_t> largestAllocation{0};

// Records the request size when tracking is on, then allocates with malloc so the replaced deletes
// can free with std::free.
void* trackedAlloc(std::size_t n)
{
    if (tracking.load(std::memory_order_relaxed))
    {
        std::size_t seen = largestAllocation.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads seen, so the loop ends once the stored maximum
        // is at least n; requests of 10 and then 20 bytes leave 20.
        while (n > seen && !largestAllocation.compare_exchange_weak(seen, n))
        {
        }
    }
    // A zero-byte new must still return a distinct non-null pointer, so 0 is rounded up to 1 byte.
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Scoped probe: construction resets the maximum and starts tracking, destruction stops it. The
// state is global, so nested or overlapping probes share one maximum.
struct AllocationProbe
{
    AllocationProbe()
    {
        largestAllocation = 0;
        tracking = true;
    }
    ~AllocationProbe() { tracking = false; }
    std::size_t largest() const { return largestAllocation.load(); }
};
} // namespace

// Every throwing form goes through trackedAlloc; the plain and sized deletes all free with
// std::free to match the malloc.
void* operator new(std::size_t n) { return trackedAlloc(n); }
void* operator new[](std::size_t n) { return trackedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// The library's temporary buffers (stable_sort) come from the nothrow forms: they must pair
// with the deletes above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // The nothrow overload must not throw, so the bad_alloc from trackedAlloc becomes a null
    // return.
    try
    {
        return trackedAlloc(n);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace
{

// Copies the bytes into a string so EXPECT_EQ can compare them against file contents and print
// them.
std::string str(const std::vector<char>& v)
{
    return std::string(v.begin(), v.end());
}

// Reference digest: an unkeyed 32-byte BLAKE2s of the given bytes, with a null key and a key
// length of 0.
std::vector<char> referenceBlake2s(const std::string& bytes)
{
    std::vector<char> out(32);
    blake2s(reinterpret_cast<std::uint8_t*>(out.data()), bytes.data(), nullptr, 32, bytes.size(), 0);
    return out;
}

// The name of the first entry in file order whose stem is the given one.
std::string firstWithStem(const std::string& package, const std::string& stem)
{
    // Parses the file again on each call; it returns an empty string when no entry has that stem.
    for (const RawEntry& e : parsePackage(readFile(package)).entries)
        if (res::getPathStem(e.name) == stem)
            return e.name;
    return {};
}

// Each test gets its own TempDir, so packages and sources never leak between tests.
class PackageReaderTest : public ::testing::Test
{
protected:
    // Writes the files, compiles them into dir/out.kvp and returns its path.
    std::string compile(const std::vector<std::pair<std::string, std::string>>& files)
    {
        // Sources go under dir/src, and the names keep the caller's order when they are passed to
        // the compiler.
        std::vector<std::string> names;
        for (const auto& [name, content] : files)
        {
            writeFile(dir / "src", name, content);
            names.push_back(name);
        }
        std::string out = dir / "out.kvp";
        // EXPECT rather than ASSERT so the path is still returned; a failed compile then shows up
        // as a failed open.
        EXPECT_TRUE(compilePackage(dir / "src", names, out));
        return out;
    }

    // Every call overwrites the same dir/hand.kvp, so a reader has to be opened on it before the
    // next call.
    std::string writePackage(const std::string& bytes)
    {
        std::string path = dir / "hand.kvp";
        writeFile(dir.path(), "hand.kvp", bytes);
        return path;
    }

    TempDir dir;
};

// Lookup rules: a query without an extension matches by stem, while a query with one must match
// the whole name. Matching is byte-exact, so case, separators and a leading slash all matter.
TEST_F(PackageReaderTest, LookupsMatchExactNamesOrStemsByteForByte)
{
    std::string package = compile({
        {"data/level1.json", "level one"},
        {"gfx/player.png", makeContent(300)},
        {"maps.old/readme", "plain readme"},
        {"Makefile", "no extension"},
        {"a.b/c.d/e", "dots in folders"},
    });
    PackageReader reader;
    ASSERT_TRUE(reader.open(package));

    struct Case
    {
        const char* query;
        const char* found; // nullptr: no entry
    };
    // The folder dots in maps.old and a.b/c.d are not extensions, so those queries need the whole
    // name; a trailing dot, an empty query and an unknown name all miss.
    const Case cases[] = {
        {"data/level1", "data/level1.json"},
        {"data/level1.json", "data/level1.json"},
        {"data/level1.txt", nullptr},
        {"gfx/player", "gfx/player.png"},
        {"maps.old/readme", "maps.old/readme"},
        {"maps.old/readme.txt", nullptr},
        {"Makefile", "Makefile"},
        {"a.b/c.d/e", "a.b/c.d/e"},
        {"Gfx/Player.png", nullptr},
        {"gfx\\player.png", nullptr},
        {"/gfx/player.png", nullptr},
        {"gfx/player.", nullptr},
        {"", nullptr},
        {"nothing", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.query);
        // findEntry returns the entry's offset in the file, with 0 meaning no entry.
        std::uint32_t offset = reader.findEntry(c.query);
        EXPECT_EQ(reader.hasEntry(c.query), c.found != nullptr);
        if (!c.found)
        {
            EXPECT_EQ(offset, 0u);
            // A failed seek leaves nothing selected: the name is empty and there is no data.
            EXPECT_FALSE(reader.seekEntry(std::string(c.query)));
            EXPECT_EQ(reader.getEntryName(), "");
            EXPECT_TRUE(reader.getEntryData().empty());
            continue;
        }
        ASSERT_NE(offset, 0u);
        ASSERT_TRUE(reader.seekEntry(std::string(c.query)));
        EXPECT_EQ(reader.getEntryName(), c.found);
        // Entry bytes must equal the source file read back from disk.
        EXPECT_EQ(str(reader.getEntryData()), readFile(dir / "src/" + c.found));
    }
}

// When several entries share a stem, a stem query returns the first one in file order, while an
// exact query still finds its own entry.
TEST_F(PackageReaderTest, FirstEntryOfAStemWinsAndExactNamesPickTheirOwn)
{
    std::string package = compile({
        {"icon.png", makeContent(150, 1)},
        {"icon.lua", "return 1"},
        {"icon", "bare"},
        {"maps.old/readme", "a"},
        {"maps.old/readme.txt", "b"},
    });
    PackageReader reader;
    ASSERT_TRUE(reader.open(package));

    for (const char* stem : {"icon", "maps.old/readme"})
    {
        SCOPED_TRACE(stem);
        // The expected answer is taken from the parsed file order, because the compiler may not
        // keep the input order.
        std::string first = firstWithStem(package, stem);
        ASSERT_FALSE(first.empty());
        ASSERT_TRUE(reader.seekEntry(std::string(stem)));
        EXPECT_EQ(reader.getEntryName(), first);
    }
    for (const char* exact : {"icon.png", "icon.lua", "maps.old/readme.txt"})
    {
        ASSERT_TRUE(reader.seekEntry(std::string(exact)));
        EXPECT_EQ(reader.getEntryName(), exact);
        EXPECT_EQ(str(reader.getEntryData()), readFile(dir / "src/" + exact));
    }
}

// Walks and lookups must not depend on the header's entry count.
TEST_F(PackageReaderTest, WalkVisitsEveryEntryInFileOrderWhateverTheHeaderCount)
{
    std::string package = compile({{"a.txt", "1"}, {"b/c.txt", makeContent(500)}, {"d", ""}, {"e.bin", "4444"}});
    std::string bytes = readFile(package);
    RawPackage raw = parsePackage(bytes);
    ASSERT_EQ(raw.entries.size(), 4u);
    // Offset 4, right after the 4-byte magic, holds the entry count; zeroing it must leave walks
    // and lookups intact.
    putU32(bytes, 4, 0); // the count is never checked against the entries
    std::string zeroCount = writePackage(bytes);

    for (const std::string& path : {package, zeroCount})
    {
        PackageReader reader;
        ASSERT_TRUE(reader.open(path));
        std::vector<std::string> walked;
        // firstEntry and nextEntry select the entry they move to and return false once no entry is
        // left.
        for (bool ok = reader.firstEntry(); ok; ok = reader.nextEntry())
        {
            walked.push_back(reader.getEntryName());
            EXPECT_EQ(str(reader.getEntryData()), readFile(dir / "src/" + reader.getEntryName()));
        }
        ASSERT_EQ(walked.size(), raw.entries.size());
        for (std::size_t i = 0; i < walked.size(); ++i)
            EXPECT_EQ(walked[i], raw.entries[i].name);
        // Once the walk has ended, further nextEntry calls keep returning false.
        EXPECT_FALSE(reader.nextEntry());
        // A stem lookup still works after a full walk.
        EXPECT_TRUE(reader.hasEntry("b/c"));
    }
    PackageReader reader;
    ASSERT_TRUE(reader.open(zeroCount));
    // getEntryCount reports the header field as stored, even when it disagrees with the entries.
    EXPECT_EQ(reader.getEntryCount(), 0u);
    // Reopening the same reader on another file switches to that package.
    ASSERT_TRUE(reader.open(package));
    EXPECT_EQ(reader.getEntryCount(), 4u);
}

TEST_F(PackageReaderTest, EntryDataIsHeldTakenAndReloaded)
{
    std::string content = makeContent(1000);
    std::string package = compile({{"big.dat", content}, {"small.dat", "tiny"}});
    PackageReader reader;
    ASSERT_TRUE(reader.open(package));
    ASSERT_TRUE(reader.seekEntry(std::string("big.dat")));
    EXPECT_EQ(reader.getEntrySize(), content.size());
    // Two calls returning the same buffer address show the data is loaded once and then kept.
    EXPECT_EQ(reader.getEntryData().data(), reader.getEntryData().data()); // loaded once, kept

    // takeEntryData hands the buffer over, and the next getEntryData reads the entry from the file
    // again.
    std::vector<char> taken = reader.takeEntryData();
    EXPECT_EQ(str(taken), content);
    EXPECT_EQ(str(reader.getEntryData()), content); // read again after the hand-over

    // clearEntry drops the selection, so the name reads back empty.
    reader.clearEntry();
    EXPECT_EQ(reader.getEntryName(), "");

    ASSERT_TRUE(reader.seekEntry(std::string("small.dat")));
    EXPECT_EQ(str(reader.getEntryData()), "tiny");
    // After close there is no selection and no package, so lookups return 0 and walks fail.
    reader.close();
    EXPECT_EQ(reader.getEntryName(), "");
    EXPECT_TRUE(reader.getEntryData().empty());
    EXPECT_EQ(reader.findEntry("small.dat"), 0u);
    EXPECT_FALSE(reader.firstEntry());
}

TEST_F(PackageReaderTest, PackageHashIsPackageIdOrBlake2sOfTheFile)
{
    // The reference digest is anchored on the published value for empty input.
    EXPECT_EQ(hex(referenceBlake2s("")), "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9");

    // Larger than one 64 KiB hashing block, and not a multiple of it.
    std::string package = compile({{"noise.bin", makeContent(200000)}, {"x.txt", "x"}});
    {
        // Scoped so this reader closes before the package.id cases build their own packages.
        PackageReader reader;
        ASSERT_TRUE(reader.open(package));
        ASSERT_TRUE(reader.seekEntry(std::string("x.txt")));
        // Without a package.id entry, the hash is the BLAKE2s of the whole file's bytes.
        EXPECT_EQ(hex(reader.getPackageHash()), hex(referenceBlake2s(readFile(package))));
        // Hashing leaves the selected entry readable.
        EXPECT_EQ(str(reader.getEntryData()), "x");
    }

    struct Case
    {
        const char* id;
        bool usesId;
    };
    // A non-empty package.id becomes the hash verbatim; an empty one falls back to the file
    // digest.
    for (Case c : {Case{"my-mod v1.2", true}, Case{"", false}})
    {
        SCOPED_TRACE(c.id);
        TempDir other;
        writeFile(other.path(), "package.id", c.id);
        writeFile(other.path(), "a.txt", "a");
        std::string out = other / "id.kvp";
        ASSERT_TRUE(compilePackage(other.path(), {"a.txt", "package.id"}, out));
        PackageReader reader;
        ASSERT_TRUE(reader.open(out));
        EXPECT_EQ(reader.getEntryName(), ""); // opening selects nothing
        if (c.usesId)
            EXPECT_EQ(str(reader.getPackageHash()), c.id);
        else
            EXPECT_EQ(hex(reader.getPackageHash()), hex(referenceBlake2s(readFile(out))));
    }

    // A reader that was never opened has no hash at all.
    PackageReader closed;
    EXPECT_TRUE(closed.getPackageHash().empty());
}

TEST_F(PackageReaderTest, NonPackagesAreRefusedAndTheReaderStaysUsable)
{
    std::string good = compile({{"a.txt", "a"}});
    // The first 1032 bytes are the header: a 4-byte magic, a 4-byte count and 256 four-byte bucket
    // offsets.
    std::string header = readFile(good).substr(0, 1032);

    std::string badMagic = header;
    // Changing one byte of the magic must be enough for the file to be refused.
    badMagic[3] = '1';
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    // The cases are a missing file body, a header one byte short, a wrong magic, and plain text
    // longer than a header.
    const Case cases[] = {
        {"empty file", ""},
        {"short header", header.substr(0, 1031)},
        {"other magic", badMagic},
        {"text", std::string(2000, 'x')},
    };
    PackageReader reader;
    // One reader is reused throughout, so each failed open must leave it closed and empty but
    // still reusable.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(reader.open(writePackage(c.bytes)));
        EXPECT_EQ(reader.findEntry("a.txt"), 0u);
        EXPECT_FALSE(reader.firstEntry());
        EXPECT_TRUE(reader.getPackageHash().empty());
        EXPECT_EQ(reader.getEntryCount(), 0u);
    }
    // A path that does not exist fails the same way.
    EXPECT_FALSE(reader.open(dir / "missing.kvp"));

    ASSERT_TRUE(reader.open(good));
    ASSERT_TRUE(reader.seekEntry(std::string("a.txt")));
    EXPECT_EQ(str(reader.getEntryData()), "a");

    // A header-only package is valid and empty.
    ASSERT_TRUE(reader.open(writePackage(header.substr(0, 8) + std::string(1024, '\0'))));
    EXPECT_FALSE(reader.firstEntry());
    // With no package.id entry, even an empty package hashes to a 32-byte digest.
    EXPECT_EQ(reader.getPackageHash().size(), 32u);
}

// Descriptors this process has open.
std::size_t openDescriptors()
{
    // Counts the entries of /proc/self/fd, so this check works only on Linux. The iterator's own
    // descriptor is counted on every call, so differences between two calls stay exact.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(PackageReaderTest, AReaderLetsGoOfItsFileWhenReopenedOrDestroyed)
{
    std::string package = compile({{"a.txt", "a"}});
    const std::size_t before = openDescriptors();
    {
        PackageReader reopened;
        // Twenty opens must leave exactly one extra descriptor, so each open has to release the
        // file it held before.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(reopened.open(package));
        EXPECT_EQ(openDescriptors(), before + 1);
    }
    for (int i = 0; i < 20; ++i)
    {
        PackageReader dropped;
        ASSERT_TRUE(dropped.open(package));
    }
    // Every destroyed reader must have closed its file.
    EXPECT_EQ(openDescriptors(), before);
}

TEST_F(PackageReaderTest, DamagedPackagesFailCleanlyWithoutAllocatingWhatTheyClaim)
{
    std::string content = makeContent(5000);
    // A zlib stream of the content; withLength overwrites its first 4 bytes, which serve as the
    // size prefix.
    std::string stored = zlibStored(content);
    auto withLength = [](std::string s, std::uint32_t announced) {
        putU32(s, 0, announced);
        return s;
    };
    // Close to 2^32, so trusting this value would mean a huge allocation.
    const std::uint32_t huge = 0xFFFFFFF0u;

    struct Case
    {
        const char* what;
        std::string bytes;
        bool found;     // the entry is still found (its header is sound)
        bool walks = false; // a walk still reaches it (only the bucket table is damaged)
    };
    std::vector<Case> cases;
    // Builds a package with the single entry victim.bin and a count of 1; a compressed value of 0
    // stores it raw and 1 stores it as a zlib stream.
    auto single = [](std::uint8_t compressed, std::string storedBytes) {
        RawEntry e;
        e.name = "victim.bin";
        e.compressed = compressed;
        e.stored = std::move(storedBytes);
        return buildPackage({e}, 1);
    };
    {
        // Stored length far past the end of the file.
        std::string bytes = single(0, "abc");
        // The header, the 2-byte name length, the 10-byte name victim.bin and two more bytes lead
        // to the stored-length field patched here.
        putU32(bytes, 1032 + 2 + 10 + 2, huge);
        cases.push_back({"raw length past end", bytes, false});
        bytes = single(1, stored);
        putU32(bytes, 1032 + 2 + 10 + 2, 0x7FFFFFF0u);
        cases.push_back({"compressed length past end", bytes, false});
    }
    {
        // Name length past the end of the file.
        std::string bytes = single(0, "abc");
        // A name length of 0xFFFF runs past the end of this small file.
        bytes[1032] = '\xFF';
        bytes[1033] = '\xFF';
        cases.push_back({"name past end", bytes, false});
    }
    {
        // The bucket of the name points outside the file, or into the header.
        std::string bytes = single(0, "abc");
        // Bucket slots start at offset 8, four bytes each. A bad slot hides the entry from
        // lookups, but a walk from the first entry still reaches it, hence walks is true.
        putU32(bytes, 8 + 4 * res::getPathBucket("victim.bin"), 0x7FFFFF00u);
        cases.push_back({"bucket offset past end", bytes, false, true});
        putU32(bytes, 8 + 4 * res::getPathBucket("victim.bin"), 8);
        cases.push_back({"bucket offset into header", bytes, false, true});
    }
    // In these cases the entry header is sound, so the entry is found, but its data must come back
    // empty with size 0 because the stream or its announced size is wrong.
    cases.push_back({"huge announced size", single(1, withLength(stored, huge)), true});
    cases.push_back({"announced size too small", single(1, withLength(stored, 4999)), true});
    cases.push_back({"announced size too large", single(1, withLength(stored, 5001)), true});
    cases.push_back({"truncated stream", single(1, stored.substr(0, stored.size() / 2)), true});
    // Sixty-four bytes that are not a zlib stream, with a prefix announcing 60 bytes.
    cases.push_back({"garbage stream", single(1, withLength(std::string(64, 'z'), 60)), true});
    // Two bytes cannot hold the 4-byte size prefix.
    cases.push_back({"shorter than the size prefix", single(1, "ab"), true});

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PackageReader reader;
        ASSERT_TRUE(reader.open(writePackage(c.bytes)));
        // The probe starts after open, so only lookups, seeks, reads and walks are measured.
        AllocationProbe probe;
        EXPECT_EQ(reader.hasEntry("victim.bin"), c.found);
        EXPECT_EQ(reader.seekEntry(std::string("victim.bin")), c.found);
        EXPECT_TRUE(reader.getEntryData().empty());
        EXPECT_EQ(reader.getEntrySize(), 0u);
        if (!c.found)
        {
            std::vector<std::string> walked;
            for (bool ok = reader.firstEntry(); ok; ok = reader.nextEntry())
                walked.push_back(reader.getEntryName());
            EXPECT_EQ(walked, c.walks ? std::vector<std::string>{"victim.bin"} : std::vector<std::string>{});
        }
        // The 1 MiB cap is far below every size these packages claim.
        EXPECT_LT(probe.largest(), 1u << 20);
    }

    // The untouched stream reads back, so the cases above fail for the damage alone.
    PackageReader reader;
    // The same stream without damage, as a control.
    ASSERT_TRUE(reader.open(writePackage(single(1, stored))));
    ASSERT_TRUE(reader.seekEntry(std::string("victim.bin")));
    EXPECT_EQ(str(reader.getEntryData()), content);
}

TEST_F(PackageReaderTest, ALookupStopsAtTheEndOfItsBucketRun)
{
    // Two names in different buckets, the second stored right after the first: a lookup of a
    // missing name of the first bucket must stop there rather than read into the next run.
    std::string a = "a.txt";
    std::string other;
    // Searches for a name whose bucket is higher than that of a.txt, so its run is stored after
    // a.txt's run.
    for (int i = 0; other.empty(); ++i)
    {
        std::string candidate = "n" + std::to_string(i) + ".txt";
        if (res::getPathBucket(candidate) > res::getPathBucket(a))
            other = candidate;
    }
    std::string missing;
    // A missing name in a.txt's bucket; it has no extension, so the lookup matches by stem.
    for (int i = 0; missing.empty(); ++i)
    {
        std::string candidate = "m" + std::to_string(i);
        if (res::getPathBucket(candidate) == res::getPathBucket(a))
            missing = candidate;
    }
    RawEntry first{0, a, 0, 0, "A"};
    RawEntry second{0, other, 0, 0, "B"};
    // Misfiled on purpose: an entry with the missing name placed after the run has ended.
    RawEntry stray{0, missing + ".txt", 0, 0, "C"};
    // The package claims 3 entries, in the order first, second, stray.
    std::string bytes = buildPackage({first, second, stray}, 3);
    // Points a.txt's bucket at offset 1032, the first entry right after the header.
    putU32(bytes, 8 + 4 * res::getPathBucket(a), 1032);

    PackageReader reader;
    ASSERT_TRUE(reader.open(writePackage(bytes)));
    EXPECT_TRUE(reader.hasEntry(a));
    EXPECT_TRUE(reader.hasEntry(other));
    // The stray entry has the missing stem but sits behind an entry of another bucket, so the
    // lookup must stop at that entry and miss.
    EXPECT_FALSE(reader.hasEntry(missing));
}

} // namespace

namespace
{

TEST_F(PackageReaderTest, LongRunsAndMisleadingBucketTablesStillResolve)
{
    // Twelve 20 KB raw entries in one bucket (a run far longer than one read-ahead block),
    // followed by one entry of another bucket.
    const std::uint8_t bucket = res::getPathBucket("seed.bin");
    std::vector<RawEntry> entries;
    // Tries candidate names and keeps those that fall in the seed bucket until twelve are found.
    for (int i = 0; entries.size() < 12; ++i)
    {
        std::string name = "long/" + std::to_string(i) + ".bin";
        if (res::getPathBucket(name) == bucket)
            entries.push_back({0, name, 0, 0, makeContent(20000, i)});
    }
    std::string missing;
    for (int i = 0; missing.empty(); ++i)
        if (res::getPathBucket("gone" + std::to_string(i)) == bucket)
            missing = "gone" + std::to_string(i);
    std::string tail;
    for (int i = 0; tail.empty(); ++i)
        if (res::getPathBucket("t" + std::to_string(i)) != bucket)
            tail = "t" + std::to_string(i);
    entries.push_back({0, tail, 0, 0, "tail"});
    // The claimed count of 13 matches the twelve run entries plus the tail entry.
    std::string bytes = buildPackage(entries, 13);

    for (bool misleading : {false, true})
    {
        SCOPED_TRACE(misleading ? "misleading table" : "sound table");
        if (misleading)
        {
            // An unused bucket slot pointing into the middle of the long run: a damaged table
            // that must not cut the run short.
            std::uint8_t unused = static_cast<std::uint8_t>(bucket + 1);
            while (unused == res::getPathBucket(tail))
                ++unused;
            // Three strides of a 20000-byte entry plus its field and name bytes past the header,
            // which lands inside the long run.
            putU32(bytes, 8 + 4 * unused, static_cast<std::uint32_t>(1032 + 3 * (20000 + 8 + 10)));
        }
        PackageReader reader;
        ASSERT_TRUE(reader.open(writePackage(bytes)));
        for (const RawEntry& e : entries)
        {
            ASSERT_TRUE(reader.seekEntry(e.name)) << e.name;
            EXPECT_EQ(str(reader.getEntryData()), e.stored);
            // Every stem in this run is unique, so a stem lookup also reaches each entry.
            EXPECT_TRUE(reader.hasEntry(res::getPathStem(e.name)));
        }
        EXPECT_FALSE(reader.hasEntry(missing));
    }
}

} // namespace

namespace
{

// What a lookup must answer: walk the name's bucket run in file order and stop at the first
// match, or at the first entry of another bucket.
std::uint32_t walkLookup(const RawPackage& package, const std::string& name)
{
    // An empty name never matches.
    if (name.empty())
        return 0;
    // A name with an extension is looked up exactly; a bare stem matches any extension.
    const bool exact = res::getPathStem(name) != name;
    const std::uint8_t bucket = res::getPathBucket(name);
    const std::uint32_t start = package.buckets[bucket];
    // A bucket offset of 0 means the bucket has no entries.
    if (start == 0)
        return 0;
    bool inRun = false;
    for (const RawEntry& e : package.entries)
    {
        // The run begins at the entry the bucket slot points to; earlier entries are ignored.
        if (e.offset == start)
            inRun = true;
        if (!inRun)
            continue;
        if (exact ? e.name == name : res::getPathStem(e.name) == res::getPathStem(name))
            return static_cast<std::uint32_t>(e.offset);
        // The first entry of another bucket ends the run. In the bucket-run test, the missing name
        // stops at the other name's entry and returns 0.
        if (res::getPathBucket(e.name) != bucket)
            return 0;
    }
    // Reached only when the run extends to the end of the file without a match.
    return 0;
}

// Checks that findEntry, once it has learned where buckets start, gives the same answer as
// walkLookup in both rounds.
TEST_F(PackageReaderTest, RememberedBucketsAnswerAsAWalkOfTheFileWould)
{
    // Hand-made runs that a compiler would never write: stem hashes out of order, a name twice,
    // stems shared across extensions, and one bucket whose run is followed by a stray entry of
    // its own bucket behind an entry of another.
    std::vector<RawEntry> entries;
    std::vector<std::string> queries;
    // For example, i = 0 stores set0/item0.lua plus a second set0/item0.png, and i = 5 stores
    // set5/item5.png twice. The gone names are always misses.
    for (int i = 0; i < 600; ++i)
    {
        std::string stem = "set" + std::to_string(i % 7) + "/item" + std::to_string(i);
        queries.push_back(stem);
        queries.push_back(stem + ".png");
        queries.push_back(stem + ".lua");
        queries.push_back("gone" + std::to_string(i) + ".png");
        queries.push_back("gone" + std::to_string(i));
        entries.push_back({0, stem + (i % 3 == 0 ? ".lua" : ".png"), 0, 0, "v" + std::to_string(i)});
        if (i % 5 == 0)
            entries.push_back({0, stem + ".png", 0, 0, "second " + std::to_string(i)});
    }
    // Grouped by bucket, but within a bucket in reverse stem-hash order.
    std::stable_sort(entries.begin(), entries.end(), [](const RawEntry& a, const RawEntry& b) {
        if (res::getPathBucket(a.name) != res::getPathBucket(b.name))
            return res::getPathBucket(a.name) < res::getPathBucket(b.name);
        return res::hashPathStem(a.name) > res::hashPathStem(b.name);
    });
    // The first entry's name with its 4-character extension replaced by .txt, appended after every
    // other bucket's run.
    RawEntry stray{0, entries.front().name.substr(0, entries.front().name.size() - 4) + ".txt", 0, 0, "stray"};
    entries.push_back(stray);
    queries.push_back(stray.name);
    // Here the claimed count matches the number of entries.
    const std::string bytes = buildPackage(entries, static_cast<std::uint32_t>(entries.size()));
    const RawPackage package = parsePackage(bytes);

    PackageReader reader;
    ASSERT_TRUE(reader.open(writePackage(bytes)));
    std::size_t found = 0;
    // The first round learns the buckets one by one; the second finds them all known.
    for (int round = 0; round < 2; ++round)
        for (const std::string& query : queries)
        {
            SCOPED_TRACE(query);
            const std::uint32_t expected = walkLookup(package, query);
            // Each query must return the same offset in both rounds, whether the bucket is new or
            // already known.
            ASSERT_EQ(reader.findEntry(query), expected);
            found += expected != 0;
            if (expected != 0)
            {
                ASSERT_TRUE(reader.seekEntry(query));
                // The expected entry is located by its offset so its name and data can be checked.
                const auto entry = std::find_if(package.entries.begin(), package.entries.end(),
                                                [&](const RawEntry& e) { return e.offset == expected; });
                EXPECT_EQ(reader.getEntryName(), entry->name);
                EXPECT_EQ(str(reader.getEntryData()), entry->stored);
            }
        }
    // The fixture holds hits and misses of every kind, the stray entry a miss.
    EXPECT_GT(found, queries.size() / 3);
    // The stray entry lies outside its bucket's run, so the reference itself treats it as a miss.
    EXPECT_EQ(walkLookup(package, stray.name), 0u);
}

} // namespace
