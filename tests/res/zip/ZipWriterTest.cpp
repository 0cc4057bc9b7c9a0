/*
 * Writes archives with ZipWriter into an in-memory DataStream, reads the bytes back and checks
 * them against exact bytes, Python's zipfile through inspectScript, unzip -t and ZipSource.
 * Entries added after finish must leave the bytes unchanged, and more entries than the 16-bit
 * end-record count can hold must still be read in full.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <string>

#include "core/DataStream.hpp"
#include "res/zip/ZipSource.hpp"
#include "res/zip/ZipWriter.hpp"
#include "res/zip/support/ZipTestSupport.hpp"

using namespace ziptest;

namespace
{
    // An empty in-memory stream that the writer fills; contentOf later reads back what was
    // written.
    std::shared_ptr<DataStream> memoryStream()
    {
        auto stream = std::make_shared<DataStream>();
        stream->openMemory(std::vector<char>());
        return stream;
    }

    std::string contentOf(DataStream& stream)
    {
        std::string out;
        stream.readAll(out);
        return out;
    }

    std::string repeated(const std::string& piece, int times)
    {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    }

    // Lowercase hex of the bytes, the same form that inspectScript prints.
    std::string hex(const std::string& bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes)
        {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone)
{
    TempDir dir;
    auto stream = memoryStream();
    res::ZipWriter writer(stream);
    writer.finish();
    const std::string archive = contentOf(*stream);
    // An empty archive is 22 bytes: the end record's signature followed by 18 zero bytes, since
    // there are no entries and no central directory.
    EXPECT_EQ(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));

    writeFile(dir / "empty.zip", archive);
    std::string output;
    // python -m zipfile -t verifies the archive; its output goes to dir/out and is shown if the
    // check fails.
    EXPECT_EQ(run({python(), "-m", "zipfile", "-t", dir / "empty.zip"}, dir / "out"), 0) << readFile(dir / "out");
    EXPECT_EQ(runPython(dir, inspectScript, {dir / "empty.zip"}, output), 0) << output;
    EXPECT_EQ(output, "");
}

TEST(ZipWriter, EntriesOpenInPythonAndUnzip)
{
    TempDir dir;
    // 36 characters repeated 100 times give the 3600-byte size expected below; only the first 32
    // bytes appear in the hex column.
    const std::string text = repeated("a line of text that compresses well\n", 100);
    writeFile(dir / "disk.txt", "from the disk");
    auto stream = memoryStream();
    {
        res::ZipWriter writer(stream);
        writer.addData("text.txt", text.data(), text.size());
        writer.addData("abc", "abc", 3);   // three bytes: stored
        writer.addData("four", "four", 4); // deflated
        writer.addData("empty", "", 0);
        writer.addDirectory("assets");
        // Both calls add "assets/": the trailing slash is appended when missing and duplicates are
        // not merged, so the listing shows it twice.
        writer.addDirectory("assets/");
        EXPECT_TRUE(writer.addFile("sub/disk.txt", dir / "disk.txt"));
        // A missing source file makes addFile return false and adds nothing.
        EXPECT_FALSE(writer.addFile("missing.txt", dir / "no-such-file"));
        // Absolute names are refused, so neither this entry nor the "/" directory below appears in
        // the listing.
        writer.addData("/absolute.txt", "refused", 7);
        writer.addDirectory(""); // becomes "/", refused as well
        writer.addData("名前/ünï.txt", "utf8", 4);
        // The destructor finishes the archive.
    }
    writeFile(dir / "a.zip", contentOf(*stream));

    std::string output;
    ASSERT_EQ(runPython(dir, inspectScript, {dir / "a.zip"}, output), 0) << output;
    // Every entry: data descriptor (8) and UTF-8 name (2048) flags; deflate 8, stored 0.
    EXPECT_EQ(output, "text.txt|8|2056|0|3600|" + hex(text.substr(0, 32)) + "\n"
                      "abc|0|2056|0|3|616263\n"
                      "four|8|2056|0|4|666f7572\n"
                      "empty|0|2056|0|0|\n"
                      "assets/|0|2056|1|0|\n"
                      "assets/|0|2056|1|0|\n"
                      "sub/disk.txt|8|2056|0|13|" + hex("from the disk") + "\n"
                      "名前/ünï.txt|8|2056|0|4|75746638\n");
    EXPECT_EQ(run({"unzip", "-t", dir / "a.zip"}, dir / "unzip.out"), 0) << readFile(dir / "unzip.out");

    // The entry time is the current local time.
    ASSERT_EQ(runPython(dir, "import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).infolist()[0].date_time[0])\n",
                        {dir / "a.zip"}, output), 0);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // A tolerance of one year allows for the year changing between the write and the check.
    EXPECT_NEAR(std::stoi(output), local.tm_year + 1900, 1);

    // Our own source reads it back.
    res::ZipSource source(dir / "a.zip");
    std::vector<char> out;
    ASSERT_TRUE(source.load("text.txt", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), text);
    ASSERT_TRUE(source.load("sub/disk.txt", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "from the disk");
}

TEST(ZipWriter, FinishedArchiveTakesNoMoreEntries)
{
    TempDir dir;
    writeFile(dir / "disk.txt", "content");
    auto stream = memoryStream();
    res::ZipWriter writer(stream);
    writer.addData("one.txt", "1", 1);
    writer.finish();
    const std::string archive = contentOf(*stream);

    writer.addData("two.txt", "2", 1);
    writer.addDirectory("dir");
    // After finish, new entries are dropped; addFile still reads the file and so returns true,
    // while the missing file still gives false.
    EXPECT_TRUE(writer.addFile("three.txt", dir / "disk.txt")); // read, but not added
    EXPECT_FALSE(writer.addFile("four.txt", dir / "missing"));
    writer.finish();
    EXPECT_TRUE(writer.isFinished());
    // The stream holds exactly the archive from the first finish; the second finish changes
    // nothing.
    EXPECT_EQ(contentOf(*stream), archive);

    writeFile(dir / "one.zip", archive);
    std::string output;
    ASSERT_EQ(runPython(dir, inspectScript, {dir / "one.zip"}, output), 0) << output;
    EXPECT_EQ(output, "one.txt|0|2056|0|1|31\n");
}

// More entries than the 16-bit count of the end record holds: zip64 end records carry them.
TEST(ZipWriter, ManyEntriesGetZip64EndRecords)
{
    TempDir dir;
    // 70000 exceeds 65535, the most that the 16-bit count can hold.
    constexpr int count = 70000;
    auto stream = memoryStream();
    {
        res::ZipWriter writer(stream);
        for (int i = 0; i < count; ++i)
        {
            const std::string name = "e" + std::to_string(i);
            writer.addData(name, name.data(), name.size());
        }
    }
    writeFile(dir / "many.zip", contentOf(*stream));
    std::string output;
    ASSERT_EQ(runPython(dir,
                        "import sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "names = z.namelist()\n"
                        "print(len(names), z.testzip(), z.read(names[-1]).decode())\n",
                        {dir / "many.zip"}, output),
              0)
        << output;
    // zipfile sees all 70000 names, testzip finds no bad CRC (None), and the last entry's content
    // is its own name.
    EXPECT_EQ(output, "70000 None e69999\n");

    res::ZipSource source(dir / "many.zip");
    std::vector<char> out;
    // ZipSource also finds an entry in the middle of the archive through the zip64 records.
    ASSERT_TRUE(source.load("e12345", out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "e12345");
}
