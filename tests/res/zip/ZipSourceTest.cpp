/*
 * Checks ZipSource against archives written by Python's zipfile or by ZipWriter in a temporary
 * folder for each test. Each fixture test first runs build(), which writes a.zip through the
 * embedded script, and only then constructs a source on that path, because the source reads the
 * archive when it is constructed or opened. Loads, prefix loads, existence checks and listings are
 * compared with literal expectations, with text captured from the ZipSource logger, with events
 * seen by a listener, and in the last test with libzip's own case-insensitive lookup over the same
 * file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <zip.h>

#include "core/DataStream.hpp"
#include "res/zip/ZipSource.hpp"
#include "res/zip/ZipWriter.hpp"
#include "res/zip/support/ZipTestSupport.hpp"

using namespace ziptest;

namespace
{
    // The archive every test reads, written by Python's zipfile. With "big", two entries of
    // exactly 32 MiB and one byte more are added.
    const char* makeArchive = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("Data/Map.txt", "the map")
    z.writestr("gfx/", b"")
    z.writestr("gfx/a.png", b"png-a")
    z.writestr("gfx/sub/b.png", b"png-b")
    z.writestr("gfx/sub/deeper/c.png", b"png-c")
    z.writestr("top.txt", b"top", compress_type=zipfile.ZIP_STORED)
    z.writestr("only/", b"")
    z.writestr("mega.bin", bytes(range(256)) * 4096)
    z.writestr("ten.bin", b"0123456789")
    z.writestr("long/" + "n" * 300 + ".txt", b"long name")
    if len(sys.argv) > 2:
        z.writestr("exact.bin", b"\x01" * 33554432)
        z.writestr("over.bin", b"\x01" * 33554433)
)PY";

    // The 300-character stem plus ".txt" runs past 255 bytes, so the long entry shows that names
    // are kept whole in lookups and in listings.
    const std::string longName = std::string(300, 'n') + ".txt";

    std::string text(const std::vector<char>& bytes)
    {
        return std::string(bytes.begin(), bytes.end());
    }

    // Joins the names with commas in the order given, so each list expectation also pins the order
    // the source returns; an empty list gives an empty string.
    std::string joined(const std::vector<std::string>& names)
    {
        std::string out;
        for (const std::string& name : names)
            out += (out.empty() ? "" : ",") + name;
        return out;
    }

    class ZipSourceTest : public ::testing::Test
    {
    protected:
        // Passing big adds the two entries around the 32 MiB boundary, which makes the archive
        // large, so only the tests that need them ask for it. A script failure stops the test and
        // prints Python's output.
        void build(bool big = false)
        {
            std::vector<std::string> args{dir / "a.zip"};
            if (big)
                args.push_back("big");
            std::string output;
            ASSERT_EQ(runPython(dir, makeArchive, args, output), 0) << output;
        }

        std::string load(res::ZipSource& source, const std::string& path)
        {
            // The vector starts non-empty, so a matching result also shows that a successful load
            // replaces the old content rather than appending to it.
            std::vector<char> out{'x'};
            return source.load(path, out) ? text(out) : "<missing>";
        }

        TempDir dir;
    };
}

TEST_F(ZipSourceTest, LooksUpNamesIgnoringCase)
{
    build();
    res::ZipSource source(dir / "a.zip");
    EXPECT_EQ(source.getPath(), dir / "a.zip");
    // Three spellings that differ only in case must all reach the single entry "Data/Map.txt".
    for (const char* path : {"Data/Map.txt", "data/map.txt", "DATA/MAP.TXT"})
    {
        EXPECT_EQ(load(source, path), "the map") << path;
        EXPECT_TRUE(source.exists(path)) << path;
    }
    EXPECT_EQ(load(source, "top.txt"), "top"); // stored
    EXPECT_EQ(load(source, "long/" + longName), "long name");
    // Directories are not resources; paths are not normalised; no matching by stem.
    for (std::string path : std::vector<std::string>{"gfx/", "gfx", "only/", "./top.txt", "/top.txt", "Data\\Map.txt", "Data/Map",
                             "nothing.txt", std::string("top.txt\0junk", 12)})
    {
        // The last path holds an embedded NUL after "top.txt" (12 characters in all), so a lookup
        // that stopped at the NUL would wrongly find top.txt.
        EXPECT_EQ(load(source, path), "<missing>") << path;
        EXPECT_FALSE(source.exists(path)) << path;
    }
    // The stream form of the base works over the same loads.
    std::unique_ptr<sf::InputStream> stream = static_cast<res::AbstractSource&>(source).open("data/map.txt");
    ASSERT_TRUE(stream);
    // The zeroed buffer is longer than the 7-byte content, so after the read its bytes stay
    // NUL-terminated for EXPECT_STREQ.
    char buffer[16] = {};
    EXPECT_EQ(stream->read(buffer, sizeof buffer), 7);
    EXPECT_STREQ(buffer, "the map");
}

TEST_F(ZipSourceTest, ListsLikeThePackageSource)
{
    build();
    res::ZipSource source(dir / "a.zip");
    using namespace res;
    struct Case
    {
        const char* path;
        std::uint32_t flags;
        std::string expected;
    };
    const std::string longPath = "long/" + longName;
    // Directories come before files when both are asked for, a leading or trailing slash on the
    // folder is ignored, recursive names are relative to the folder unless FULL_PATH is set, and a
    // file path or an unknown folder lists nothing.
    const Case cases[] = {
        {"", FILES, "mega.bin,ten.bin,top.txt"},
        {"", FILES | RECURSIVE,
         "Data/Map.txt,gfx/a.png,gfx/sub/b.png,gfx/sub/deeper/c.png," + longPath + ",mega.bin,ten.bin,top.txt"},
        // A directory entry alone names no directory: only folders holding files are listed.
        {"", DIRECTORIES, "Data,gfx,long"},
        {"gfx", FILES, "a.png"},
        {"gfx", FILES | FULL_PATH, "gfx/a.png"},
        {"gfx", DIRECTORIES | FILES | SORTED, "sub,a.png"},
        {"gfx/", DIRECTORIES | FILES, "sub,a.png"},
        {"/gfx", DIRECTORIES | FILES, "sub,a.png"},
        {"gfx", DIRECTORIES | FILES | RECURSIVE, "sub,sub/deeper,a.png,sub/b.png,sub/deeper/c.png"},
        {"gfx/sub", FILES | RECURSIVE | FULL_PATH, "gfx/sub/b.png,gfx/sub/deeper/c.png"},
        {"long", FILES, longName}, // names are not cut at 255 bytes
        {"nothing", FILES | DIRECTORIES, ""},
        {"gfx/a.png", FILES, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(source.list(c.path, c.flags)), c.expected) << "'" << c.path << "' " << c.flags;
}

TEST_F(ZipSourceTest, PartialLoadsServePrefixes)
{
    build(true);
    res::ZipSource source(dir / "a.zip");
    struct Case
    {
        const char* path;
        std::size_t wanted;
        bool ok;
        std::string expected;
    };
    // The script repeats the bytes 0 to 255, so the first 16 bytes of mega.bin are 0 to 15.
    std::string mega(16, '\0');
    for (int i = 0; i < 16; ++i)
        mega[i] = static_cast<char>(i);
    const Case cases[] = {
        {"mega.bin", 16, true, mega},
        {"ten.bin", 16, true, "0123456789"},
        {"ten.bin", 10, true, "0123456789"},
        {"TEN.BIN", 3, true, "012"},
        {"ten.bin", 0, true, ""},
        {"over.bin", 4, true, "\x01\x01\x01\x01"}, // no size limit on prefixes
        {"missing", 4, false, ""},
        {"gfx/", 4, false, ""},
    };
    for (const Case& c : cases)
    {
        // Filled with 'x' and sized to the wanted length. The expectations show that a successful
        // call shrinks the vector to what the entry holds: 16 wanted from ten.bin leaves its 10
        // digits, and 0 wanted leaves it empty.
        std::vector<char> out(c.wanted, 'x');
        ASSERT_EQ(source.loadPartial(c.path, out), c.ok) << c.path;
        if (c.ok)
        {
            EXPECT_EQ(text(out), c.expected) << c.path << " " << c.wanted;
        }
    }
}

TEST_F(ZipSourceTest, WholeLoadsStopAt32MiB)
{
    build(true);
    res::ZipSource source(dir / "a.zip");
    // Captures what the ZipSource logger writes while the object lives; has() and str() read it
    // back.
    LogCapture log({"ZipSource"});
    std::vector<char> out;
    // 33554432 bytes is exactly 32 MiB and still loads whole; over.bin is one byte larger and is
    // refused with an error naming its size, yet exists() still reports it.
    ASSERT_TRUE(source.load("exact.bin", out));
    EXPECT_EQ(out.size(), 33554432u);
    EXPECT_EQ(out.front(), 1);
    EXPECT_EQ(out.back(), 1);
    EXPECT_FALSE(log.has("too large"));

    EXPECT_FALSE(source.load("over.bin", out));
    EXPECT_TRUE(log.has("[error] Resource 'over.bin' is too large (33554433 bytes)")) << log.str();
    EXPECT_TRUE(source.exists("over.bin"));
}

TEST_F(ZipSourceTest, PackageHashIsTheDigestOfTheFile)
{
    build();
    writeFile(dir / "plain.txt", "not a zip archive at all");
    std::string output;
    // Python prints the blake2s digest of each file on its own line, so the expected text is the
    // archive's digest, a newline, then the plain file's digest and a newline.
    ASSERT_EQ(runPython(dir,
                        "import sys, hashlib\n"
                        "for f in sys.argv[1:]: print(hashlib.blake2s(open(f, 'rb').read()).hexdigest())\n",
                        {dir / "a.zip", dir / "plain.txt"}, output),
              0)
        << output;

    auto hexDigest = [](res::ZipSource& source) {
        std::vector<char> out;
        if (!source.load("$packageHash", out))
            return std::string("<none>");
        std::string hex;
        for (char c : out)
        {
            static const char digits[] = "0123456789abcdef";
            hex += digits[static_cast<unsigned char>(c) >> 4];
            hex += digits[c & 15];
        }
        return hex;
    };
    res::ZipSource zip(dir / "a.zip");
    res::ZipSource plain(dir / "plain.txt");
    LogCapture log({"ZipSource"});
    // Both sources answer with the digest of their file's bytes, including plain.txt, which is no
    // archive.
    EXPECT_EQ(hexDigest(zip) + "\n" + hexDigest(plain) + "\n", output);
    EXPECT_EQ(hexDigest(zip) + "\n" + hexDigest(plain) + "\n", output); // kept, same answer

    // A file that is no archive serves nothing else, without a warning.
    EXPECT_EQ(load(plain, "anything"), "<missing>");
    EXPECT_FALSE(plain.exists("anything"));
    EXPECT_TRUE(plain.list("", res::FILES | res::RECURSIVE).empty());
    std::vector<char> prefix(4);
    // A prefix load of the digest succeeds as well and keeps the 4 requested bytes.
    ASSERT_TRUE(zip.loadPartial("$packageHash", prefix));
    EXPECT_EQ(prefix.size(), 4u);
    // None of the calls above, including the failed lookups on plain.txt, may log anything.
    EXPECT_EQ(log.str(), "");
}

TEST_F(ZipSourceTest, UnopenedSourceWarnsOnEveryUse)
{
    LogCapture log({"ZipSource"});
    // A default-constructed source and one given a missing file both count as unopened.
    for (res::ZipSource* source : {new res::ZipSource(), new res::ZipSource(dir / "missing.zip")})
    {
        std::vector<char> out(4);
        EXPECT_FALSE(source->load("a", out));
        EXPECT_FALSE(source->loadPartial("a", out));
        EXPECT_FALSE(source->exists("a"));
        EXPECT_TRUE(source->list("", res::FILES).empty());
        delete source;
    }
    const std::string all = log.str();
    const std::string warning = "[warning] Attempt to use uninitialized zip source";
    std::size_t count = 0;
    for (std::size_t at = all.find(warning); at != std::string::npos; at = all.find(warning, at + 1))
        ++count;
    // Two sources times four calls, each warning once, gives 8; the search restarts one past each
    // hit, so every occurrence is counted.
    EXPECT_EQ(count, 8u) << all;
}

TEST_F(ZipSourceTest, OpeningFiresAnInvalidationAndReplacesTheArchive)
{
    build();
    {
        // Builds b.zip in memory with one entry, so that a second open can be seen replacing the
        // first archive's contents.
        auto stream = std::make_shared<DataStream>();
        stream->openMemory(std::vector<char>());
        res::ZipWriter writer(stream);
        writer.addData("other/file.txt", "other", 5);
        writer.finish();
        std::string bytes;
        stream->readAll(bytes);
        writeFile(dir / "b.zip", bytes);
    }
    res::ZipSource source;
    std::vector<std::pair<int, std::string>> events;
    auto subscription = source.addListener([&](res::ResourceEvent e) { events.emplace_back(e.kind, e.path); },
                                           0x7FFFFFFF, 0);
    source.open(dir / "a.zip");
    EXPECT_EQ(joined(source.list("", res::DIRECTORIES)), "Data,gfx,long");
    source.open(dir / "b.zip");
    EXPECT_EQ(joined(source.list("", res::DIRECTORIES)), "other");
    EXPECT_EQ(load(source, "top.txt"), "<missing>");
    EXPECT_EQ(load(source, "Other/File.txt"), "other");
    {
        LogCapture log({"ZipSource"});
        source.open(dir / "missing.zip");
        // Opening a missing file still drops the previous archive, so the entry from b.zip is
        // gone.
        EXPECT_FALSE(source.exists("other/file.txt"));
    }
    using Event = std::pair<int, std::string>;
    // One INVALIDATED event with an empty path for each open call, including the open that failed.
    EXPECT_EQ(events, (std::vector<Event>{{res::ResourceEvent::INVALIDATED, ""},
                                          {res::ResourceEvent::INVALIDATED, ""},
                                          {res::ResourceEvent::INVALIDATED, ""}}));
}

// Damaged archives: a wrong CRC fails a whole load, and a claimed compressed size beyond the
// file fails before anything is read.
TEST_F(ZipSourceTest, DamagedEntriesFail)
{
    auto stream = std::make_shared<DataStream>();
    stream->openMemory(std::vector<char>());
    {
        res::ZipWriter writer(stream);
        writer.addData("abc", "abc", 3); // stored, so its bytes lie in the file as they are
        writer.addData("claims.txt", "some text to deflate", 20);
    }
    std::string bytes;
    stream->readAll(bytes);

    // The good bytes are copied before each kind of damage, so each source sees only one fault.
    std::string crc = bytes;
    // find locates the first "abc", which is the local header's name; +3 skips it to the stored
    // data and +1 picks its second byte, so the data becomes "aXc" and no longer matches its CRC.
    crc[crc.find("abc") + 3 + 1] = 'X'; // the stored data follows the local header's name
    writeFile(dir / "crc.zip", crc);
    res::ZipSource crcSource(dir / "crc.zip");
    EXPECT_EQ(load(crcSource, "abc"), "<missing>");
    std::vector<char> prefix(2);
    EXPECT_TRUE(crcSource.loadPartial("abc", prefix)); // a prefix is served unchecked
    EXPECT_EQ(text(prefix), "aX");

    std::string claims = bytes;
    // The second central directory header: compressed size at offset 20.
    std::size_t header = claims.find("PK\x01\x02");
    // The second central directory header belongs to claims.txt, the second entry written.
    header = claims.find("PK\x01\x02", header + 4);
    ASSERT_NE(header, std::string::npos);
    const std::uint32_t huge = 0x7FFFFFF0;
    std::memcpy(&claims[header + 20], &huge, 4);
    writeFile(dir / "claims.zip", claims);
    res::ZipSource claimSource(dir / "claims.zip");
    LogCapture log({"ZipSource"});
    std::vector<char> out;
    EXPECT_FALSE(claimSource.load("claims.txt", out));
    // The entry whose claimed size cannot fit is treated as absent too, and the warning names it.
    EXPECT_FALSE(claimSource.exists("claims.txt"));
    EXPECT_TRUE(log.has("[warning] Entry 'claims.txt' of zip archive")) << log.str();
    // The damage stays with that entry: "abc" still loads.
    EXPECT_EQ(load(claimSource, "abc"), "abc");
}

TEST_F(ZipSourceTest, CaseFoldedLookupsAnswerAsLibzipsOwnCaseInsensitiveSearch)
{
    // Names equal but for case (the first in the archive wins), letters outside ASCII (never
    // folded), a directory and an entry stored under a name that folds onto a directory's.
    const char* script = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name in ["Read.ME", "read.me", "READ.me", "Caf\u00e9.txt", "CAF\u00c9.txt", "dir/", "Dir/x", "DIR",
                 "a[b]@Z`{.txt", "A[B]@z`{.TXT", "n\u00e4me/\u00dcber.txt"] + ["many/F%d.bin" % i for i in range(300)]:
        z.writestr(name, name.encode("utf-8"))
)PY";
    std::string output;
    ASSERT_EQ(runPython(dir, script, {dir / "case.zip"}, output), 0) << output;
    res::ZipSource source(dir / "case.zip");
    int error = 0;
    // Opens the same file with libzip directly, as the reference for every query.
    zip_t* archive = zip_open((dir / "case.zip").c_str(), ZIP_RDONLY, &error);
    ASSERT_NE(archive, nullptr);

    std::vector<std::string> queries{"read.me", "READ.ME", "Read.Me", "café.txt", "CAFÉ.txt", "CAFé.TXT", "Café.TXT",
                                     "dir/", "DIR/", "dir", "dir/X", "a[b]@z`{.txt", "A[B]@Z`{.txt", "a{b]@z`[.txt",
                                     "NÄME/Über.txt", "näme/Über.TXT", "näme/über.txt", "", "many/f299.BIN", "many/F300.bin"};
    // Adds queries at 0, 37, 74 and on up to 296 among the 300 similar names, so lookups are also
    // checked in a large folder.
    for (int i = 0; i < 300; i += 37)
        queries.push_back("MANY/f" + std::to_string(i) + ".BIN");
    for (const std::string& query : queries)
    {
        SCOPED_TRACE(query);
        // ZIP_FL_NOCASE asks libzip for its own case-insensitive match; the entry it finds is what
        // the source must load, and because each entry's content is its own name, the expected
        // text is that name.
        const zip_int64_t index = zip_name_locate(archive, query.c_str(), ZIP_FL_NOCASE);
        std::string expected = "<missing>";
        if (index >= 0)
        {
            const std::string name = zip_get_name(archive, static_cast<zip_uint64_t>(index), 0);
            // Directories are no resources, whichever way they are found.
            if (name.empty() || name.back() != '/')
                expected = name;
        }
        EXPECT_EQ(load(source, query), expected);
        EXPECT_EQ(source.exists(query), expected != "<missing>");
    }
    // zip_discard closes the archive without writing anything back.
    zip_discard(archive);
}
