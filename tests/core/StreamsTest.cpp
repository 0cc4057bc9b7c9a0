/*
 * Tests the stream classes of core/Streams.hpp on temporary files and byte buffers.
 * LazyFileInputStream opens its file only at first use and tries a given name once. It answers -1
 * while no file is open. OwningMemoryStream clamps seeks to its size and refuses negative seeks
 * and empty buffers with -1. NullOutputStream discards all output yet stays good, and
 * LockedStringStream lets several threads write while another takes the text out without losing
 * characters.
 */
#include <gtest/gtest.h>

#include "core/Streams.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
    namespace stdfs = std::filesystem;

    struct StreamsTempDir
    {
        stdfs::path path;
        StreamsTempDir()
        {
            // mkdtemp rewrites the trailing XXXXXX in place, which is why the pattern is a mutable
            // string passed through data().
            std::string pattern = (stdfs::temp_directory_path() / "kvn-streams-XXXXXX").string();
            path = mkdtemp(pattern.data());
        }
        // remove_all deletes the folder together with every file a test wrote into it.
        ~StreamsTempDir() { stdfs::remove_all(path); }
    };

    void writeFile(const stdfs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }
}

TEST(LazyFileInputStream, OpensOnFirstUse)
{
    StreamsTempDir dir;
    const stdfs::path file = dir.path / "data.bin";
    writeFile(file, "first");
    LazyFileInputStream stream;
    EXPECT_EQ(stream.getSize(), -1); // nothing set yet
    stream.setFileName(file.string());
    writeFile(file, "0123456789"); // not opened yet: the later content is what is read
    EXPECT_EQ(stream.getSize(), 10);
    char buffer[4] = {};
    // seek returns the new position. Reading 4 bytes from offset 6 of a ten-byte file ends exactly
    // at the end, so tell then gives 10.
    EXPECT_EQ(stream.seek(6), 6);
    EXPECT_EQ(stream.read(buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(stream.tell(), 10);
}

TEST(LazyFileInputStream, MissingFileIsTriedOnceAndAnswersMinusOne)
{
    StreamsTempDir dir;
    const stdfs::path file = dir.path / "late.bin";
    LazyFileInputStream stream;
    stream.setFileName(file.string());
    EXPECT_EQ(stream.getSize(), -1);
    writeFile(file, "now here");
    char buffer[4];
    EXPECT_EQ(stream.read(buffer, 4), -1); // no second attempt
    EXPECT_EQ(stream.tell(), -1);
    // A new name (even the same path) is opened at the next use.
    stream.setFileName(file.string());
    EXPECT_EQ(stream.getSize(), 8);
}

TEST(LazyFileInputStream, SwitchingFiles)
{
    StreamsTempDir dir;
    writeFile(dir.path / "a", "aaaa");
    writeFile(dir.path / "b", "bb");
    LazyFileInputStream stream;
    stream.setFileName((dir.path / "a").string());
    EXPECT_EQ(stream.getSize(), 4);
    stream.setFileName((dir.path / "b").string());
    EXPECT_EQ(stream.getSize(), 2);
    stream.setFileName((dir.path / "missing").string());
    EXPECT_EQ(stream.getSize(), -1); // the failed open also let go of the previous file
}

TEST(OwningMemoryStream, ReadsItsOwnCopy)
{
    std::vector<std::uint8_t> bytes{'h', 'e', 'l', 'l', 'o'};
    OwningMemoryStream stream(std::move(bytes));
    EXPECT_EQ(stream.getSize(), 5);
    char buffer[8] = {};
    EXPECT_EQ(stream.read(buffer, 3), 3);
    EXPECT_EQ(std::string(buffer, 3), "hel");
    EXPECT_EQ(stream.read(buffer, 8), 2); // only what is left
    EXPECT_EQ(std::string(buffer, 2), "lo");
    // At the end, read answers 0 rather than -1; -1 is kept for an empty or unopened stream.
    EXPECT_EQ(stream.read(buffer, 8), 0);
    EXPECT_EQ(stream.seek(100), 5); // clamped to the size
    EXPECT_EQ(stream.seek(1), 1);
    EXPECT_EQ(stream.tell(), 1);
}

TEST(OwningMemoryStream, NegativeSeekIsRefused)
{
    OwningMemoryStream stream({1, 2, 3});
    EXPECT_EQ(stream.seek(2), 2);
    // The refused seek returns -1 and leaves the position at 2, so the next read gets the third
    // byte, 3.
    EXPECT_EQ(stream.seek(-2), -1);
    EXPECT_EQ(stream.tell(), 2);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 1);
    EXPECT_EQ(byte, 3);
}

TEST(OwningMemoryStream, EmptyBufferAnswersMinusOne)
{
    OwningMemoryStream stream({});
    char buffer[1];
    // An empty buffer is treated as no data at all: every call answers -1, even seek(0).
    EXPECT_EQ(stream.getSize(), -1);
    EXPECT_EQ(stream.read(buffer, 1), -1);
    EXPECT_EQ(stream.seek(0), -1);
    EXPECT_EQ(stream.tell(), -1);
}

TEST(NullOutputStream, SwallowsEverything)
{
    NullOutputStream out;
    // std::endl also flushes, and that must succeed as well for good() to stay true.
    out << "text" << 42 << std::string(100000, 'x') << std::endl;
    out.put('c').write("abc", 3);
    EXPECT_TRUE(out.good());
}

TEST(LockedStringStream, ExchangeAcrossThreads)
{
    LockedStringStream stream;
    std::vector<std::thread> writers;
    // Four writers add 250 single characters each while the main thread takes the text out 50
    // times. All the pieces plus the final remainder must come to exactly 1000, so no write is
    // lost between taking the text and clearing it.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                stream.write("x");
        });
    std::string collected;
    for (int i = 0; i < 50; ++i)
        collected += stream.exchangeText("");
    for (auto& w : writers)
        w.join();
    // Runs after the joins, so this exchange picks up whatever the 50 earlier ones missed and
    // leaves "tail" behind.
    collected += stream.exchangeText("tail");
    EXPECT_EQ(collected, std::string(1000, 'x'));
    EXPECT_EQ(stream.getText(), "tail");
    stream.write("+");
    EXPECT_EQ(stream.getText(), "tail+");
    stream.setText("new");
    stream.clearErrorState();
    EXPECT_EQ(stream.getText(), "new");
    // No target stream was ever given, so getTarget answers null.
    EXPECT_EQ(stream.getTarget(), nullptr);
}
