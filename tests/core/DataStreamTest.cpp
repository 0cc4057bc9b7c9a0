/*
 * Exercises DataStream, which reads and writes bytes in memory or in a file, through its encoding
 * rules and its behavior at and past the end of the data. The rules covered are little-endian
 * primitives, varints of 7 value bits per byte with zigzag mapping for signed values, and length
 * prefixes of 1, 2 or 4 bytes set by the indexing size. Most tests write into one stream and read
 * back through a second stream opened over the first one's getData and getSize. File tests prepare
 * or inspect bytes with DataStreamTempDir and plain stdio helpers, so the expected content does
 * not depend on DataStream.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/DataStream.hpp"

namespace
{

using Bytes = std::vector<std::uint8_t>;

// Copies the stream's current bytes so that EXPECT_EQ can compare them against an expected vector.
Bytes contentOf(DataStream& stream)
{
    const char* data = stream.getData();
    return Bytes(data, data + stream.getSize());
}

// Owns a unique folder under /tmp for one test and removes it with its contents on destruction.
class DataStreamTempDir
{
public:
    DataStreamTempDir()
    {
        char pattern[] = "/tmp/kvn-datastream-XXXXXX";
        // mkdtemp fills in the X characters in place, and the result is copied into path before
        // pattern goes out of scope.
        path = mkdtemp(pattern);
    }
    ~DataStreamTempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }

private:
    std::string path;
};

// ASSERT_NE returns only from this helper, so the calling test goes on after a failed open.
void writeRaw(const std::string& path, const std::string& content)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

// Reads in 4 KiB blocks until fread returns 0. A file that cannot be opened yields an empty
// string.
std::string readRaw(const std::string& path)
{
    std::string result;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return result;
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
        result.append(block, n);
    std::fclose(f);
    return result;
}

} // namespace

// Each byte carries 7 value bits, low group first, with 0x80 set when another byte follows. For
// 300 (0b100101100) the low 7 bits 0x2C become 0xAC, then 300 >> 7 = 2 ends the number. The 64-bit
// maximum needs ten bytes, the last holding the single remaining bit.
TEST(DataStreamTest, UnsignedVarIntVectors)
{
    const struct
    {
        std::uint64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x01}},
        {300, {0xAC, 0x02}},
        {0xFFFFFFFFull, {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
        {std::numeric_limits<std::uint64_t>::max(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases)
    {
        DataStream out;
        out << DataStream::VarInt(c.value);
        EXPECT_EQ(contentOf(out), c.bytes) << c.value;

        DataStream in;
        in.openMemory(out.getData(), out.getSize());
        // back starts non-zero so that a read that wrote nothing would fail the check.
        std::uint64_t back = 12345;
        in >> DataStream::VarInt(back);
        EXPECT_EQ(back, c.value);
        EXPECT_TRUE(in.isAtEnd());
    }
}

// Zigzag maps n >= 0 to 2n and negative n to -2n - 1, so small magnitudes of either sign stay
// short. -64 becomes 127, one byte 0x7F, and 64 becomes 128, two bytes. The int64 minimum becomes
// the uint64 maximum, ten bytes.
TEST(DataStreamTest, SignedVarIntsAreZigZagMapped)
{
    const struct
    {
        std::int64_t value;
        Bytes bytes;
    } cases[] = {
        {0, {0x00}}, {-1, {0x01}}, {1, {0x02}}, {-2, {0x03}}, {2, {0x04}}, {-64, {0x7F}}, {64, {0x80, 0x01}},
        {std::numeric_limits<std::int64_t>::min(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}},
    };
    for (const auto& c : cases)
    {
        DataStream out;
        out << DataStream::VarInt(c.value);
        EXPECT_EQ(contentOf(out), c.bytes) << c.value;
        DataStream in;
        in.openMemory(out.getData(), out.getSize());
        std::int64_t back = 99;
        in >> DataStream::VarInt(back);
        EXPECT_EQ(back, c.value);
    }

    // 32-bit targets: a negative 32-bit value is sign-extended before mapping.
    DataStream out;
    // -3 maps to 5 in one byte. The unsigned 0xFFFFFFFF is not zigzag-mapped and takes five bytes,
    // 0xFF 0xFF 0xFF 0xFF 0x0F.
    std::int32_t small = -3;
    std::uint32_t big = 0xFFFFFFFFu;
    out << DataStream::VarInt(small) << DataStream::VarInt(big);
    EXPECT_EQ(contentOf(out), (Bytes{0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
    DataStream in;
    in.openMemory(out.getData(), out.getSize());
    std::int32_t smallBack = 0;
    std::uint32_t bigBack = 0;
    in >> DataStream::VarInt(smallBack) >> DataStream::VarInt(bigBack);
    EXPECT_EQ(smallBack, -3);
    EXPECT_EQ(bigBack, 0xFFFFFFFFu);
}

// All eleven bytes have the continuation bit set, yet reading stops after the tenth, so tell() is
// 10 and the eleventh byte stays unread.
TEST(DataStreamTest, VarIntReadStopsAfterTenBytes)
{
    Bytes eleven(11, 0xFF);
    DataStream in;
    in.openMemory(eleven.data(), eleven.size());
    std::uint64_t value = 0;
    in >> DataStream::VarInt(value);
    EXPECT_EQ(in.tell(), 10u);
    // Ten groups of 7 bits, the tenth shifted by 63: all 64 bits set.
    EXPECT_EQ(value, std::numeric_limits<std::uint64_t>::max());

    // A byte missing at the end counts as 0 and ends the number.
    Bytes cut{0x80 | 0x05};
    // 0x85 has the continuation bit set but no byte follows. The value is the 5 already collected,
    // and the stream becomes invalid.
    DataStream partial;
    partial.openMemory(cut.data(), cut.size());
    partial >> DataStream::VarInt(value);
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(partial.isValid());
}

TEST(DataStreamTest, PrimitivesAreLittleEndianAndRoundTrip)
{
    DataStream out;
    out << std::uint8_t(0xAB) << std::int8_t(-2) << std::uint16_t(0x1234) << std::int16_t(-2) << std::uint32_t(0x01020304)
        << std::int32_t(-2) << 1.0f << std::uint64_t(0x0102030405060708ull) << std::int64_t(-2) << 1.0 << true << false;
    // 1.0f is 0x3F800000 and 1.0 is 0x3FF0000000000000, both written low byte first. Each bool
    // takes one byte, 0x01 or 0x00.
    const Bytes expected{0xAB, 0xFE, 0x34, 0x12, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF, 0xFF, 0xFF,
                         0x00, 0x00, 0x80, 0x3F, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xFE, 0xFF,
                         0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F,
                         0x01, 0x00};
    EXPECT_EQ(contentOf(out), expected);

    DataStream in;
    in.openMemory(out.getData(), out.getSize());
    std::uint8_t u8;
    std::int8_t i8;
    std::uint16_t u16;
    std::int16_t i16;
    std::uint32_t u32;
    std::int32_t i32;
    float f;
    std::uint64_t u64;
    std::int64_t i64;
    double d;
    bool t = false, fl = true;
    in >> u8 >> i8 >> u16 >> i16 >> u32 >> i32 >> f >> u64 >> i64 >> d >> t >> fl;
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(u16, 0x1234);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 0x01020304u);
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(u64, 0x0102030405060708ull);
    EXPECT_EQ(i64, -2);
    EXPECT_EQ(d, 1.0);
    EXPECT_TRUE(t);
    EXPECT_FALSE(fl);
    EXPECT_TRUE(in.isAtEnd());
    EXPECT_TRUE(in.isValid());

    // Any non-zero byte reads as true.
    const Bytes seven{7};
    DataStream b;
    b.openMemory(seven.data(), seven.size());
    bool flag = false;
    b >> flag;
    EXPECT_TRUE(flag);
}

// A prefix of width w holds at most 2^(8w) - 1. With width 1, 255 chars give 1 + 255 bytes, while
// 256 chars throw ListSizeException and leave the size as it was.
TEST(DataStreamTest, SizePrefixesPerIndexingSize)
{
    const struct
    {
        std::uint8_t width;
        std::size_t limit;
    } cases[] = {{1, 255}, {2, 65535}};
    for (const auto& c : cases)
    {
        DataStream out;
        out.setIndexingSize(c.width);
        const std::string fits(c.limit, 'x');
        out << fits;
        EXPECT_EQ(out.getSize(), c.width + c.limit);

        const std::uint64_t before = out.getSize();
        const std::string tooLong(c.limit + 1, 'y');
        try
        {
            out << tooLong;
            ADD_FAILURE() << "no exception for width " << int(c.width);
        }
        catch (const DataStream::ListSizeException& e)
        {
            // The message names both the rejected size and the limit, for example 256 and 255 for
            // width 1.
            EXPECT_EQ(std::string(e.what()), "DataStream: Indexing size (" + std::to_string(c.limit + 1) +
                                                 ") exceeds maximum allowed value (" + std::to_string(c.limit) + ").");
        }
        EXPECT_EQ(out.getSize(), before) << "nothing may be written before the check";

        DataStream in;
        in.openMemory(out.getData(), out.getSize());
        in.setIndexingSize(c.width);
        std::string back;
        in >> back;
        EXPECT_EQ(back, fits);
        EXPECT_TRUE(in.isAtEnd());
    }

    // Width 4: four bytes, little-endian, and no limit below 2^32.
    DataStream four;
    // No setIndexingSize call is made here, so this stream uses width 4. 70000 is 0x011170,
    // written as 70 11 01 00.
    four << std::string(70000, 'z');
    const Bytes head(reinterpret_cast<const std::uint8_t*>(four.getData()),
                     reinterpret_cast<const std::uint8_t*>(four.getData()) + 4);
    EXPECT_EQ(head, (Bytes{0x70, 0x11, 0x01, 0x00}));

    // Byte vectors use the same prefix.
    DataStream vec;
    vec.setIndexingSize(2);
    vec << std::vector<char>{'a', 'b', 'c'};
    EXPECT_EQ(contentOf(vec), (Bytes{3, 0, 'a', 'b', 'c'}));
    // writeSize applies the same limit directly, so 65536 is one past what width 2 allows.
    EXPECT_THROW(vec.writeSize(65536), DataStream::ListSizeException);
}

// Only 1, 2 or 4 are accepted. setIndexingSize and the guard constructor both throw SizerException
// and keep the width at 2.
TEST(DataStreamTest, InvalidIndexingSizesAreRefused)
{
    DataStream stream;
    stream.setIndexingSize(2);
    for (std::uint8_t bad : {0, 3, 8})
    {
        EXPECT_THROW(stream.setIndexingSize(bad), DataStream::SizerException);
        EXPECT_EQ(stream.getIndexingSize(), 2);
        EXPECT_THROW(DataStream::IndexingSizeGuard(stream, bad), DataStream::SizerException);
        EXPECT_EQ(stream.getIndexingSize(), 2);
    }
    EXPECT_STREQ(DataStream::SizerException().what(), "DataStream: Invalid indexing size: must be one of 1, 2 or 4.");
}

// IndexingSizeGuard sets a width for its scope and puts the previous width back in its destructor,
// which also runs when an exception unwinds the scope.
TEST(DataStreamTest, GuardRestoresWidthAlsoOnException)
{
    DataStream stream;
    stream.setIndexingSize(2);
    {
        DataStream::IndexingSizeGuard guard(stream, 1);
        stream << std::string("id");
    }
    EXPECT_EQ(stream.getIndexingSize(), 2);
    stream << std::string("xy");
    // "id" under width 1 is prefix 2 followed by the text. "xy" under the restored width 2 is
    // prefix 2, 0 followed by the text.
    EXPECT_EQ(contentOf(stream), (Bytes{2, 'i', 'd', 2, 0, 'x', 'y'}));

    try
    {
        DataStream::IndexingSizeGuard guard(stream, 1);
        // 300 chars exceed the 255 allowed by width 1, so the guard's destructor runs during
        // unwinding.
        stream << std::string(300, 'q');
        FAIL();
    }
    catch (const DataStream::ListSizeException&)
    {
    }
    EXPECT_EQ(stream.getIndexingSize(), 2);
}

// Reading 4 bytes from 3 copies the 3 present bytes into the low end of value, keeps the old top
// byte 0xAA and still returns true. The stream becomes invalid, the position moves the full 4 past
// the end, and isAtEnd is false because the position is beyond the end rather than at it.
TEST(DataStreamTest, ShortReadsInMemoryInvalidateTheStream)
{
    const Bytes three{0x11, 0x22, 0x33};
    DataStream in;
    in.openMemory(three.data(), three.size());
    std::uint32_t value = 0xAAAAAAAA;
    EXPECT_TRUE(in.read(&value, 4));
    EXPECT_EQ(value, 0xAA332211u);
    EXPECT_EQ(in.tell(), 4u);
    EXPECT_FALSE(in.isValid());
    EXPECT_FALSE(in.isAtEnd());
    std::uint8_t byte = 9;
    // Once past the end a read returns false, leaves its target untouched and still advances the
    // position by the requested length.
    EXPECT_FALSE(in.read(&byte, 1));
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(in.tell(), 5u);

    // Exactly at the end: false, and the position still moves.
    DataStream atEnd;
    atEnd.openMemory(three.data(), three.size());
    atEnd.seek(3);
    EXPECT_TRUE(atEnd.isAtEnd());
    EXPECT_FALSE(atEnd.read(&value, 4));
    EXPECT_EQ(atEnd.tell(), 7u);

    // The size prefix itself may be cut short: missing bytes read as 0.
    const Bytes cut{0x02};
    DataStream prefix;
    prefix.openMemory(cut.data(), cut.size());
    prefix.setIndexingSize(2);
    // The width-2 prefix has only the byte 0x02, so the missing high byte reads as 0 and the size
    // is 2.
    EXPECT_EQ(prefix.readSize(), 2u);
    EXPECT_FALSE(prefix.isValid());
}

// When a prefix claims more than remains, strings and byte vectors get only the bytes present. The
// position still advances by the full claimed length, so tell() equals 4 plus the claim.
TEST(DataStreamTest, PrefixClaimingMoreThanRemainsReadsOnlyWhatIsThere)
{
    // Memory: a prefix of 10 over 4 bytes, and a hostile prefix of 4 GiB - 1.
    for (std::uint32_t claimed : {10u, 0xFFFFFFFFu})
    {
        DataStream out;
        out << claimed;
        out.write("abcd", 4);
        DataStream in;
        in.openMemory(out.getData(), out.getSize());
        std::string text;
        in >> text;
        EXPECT_EQ(text, "abcd");
        EXPECT_EQ(in.tell(), 4ull + claimed);
        EXPECT_FALSE(in.isValid());

        DataStream again;
        again.openMemory(out.getData(), out.getSize());
        std::vector<char> bytes;
        again >> bytes;
        EXPECT_EQ(bytes, (std::vector<char>{'a', 'b', 'c', 'd'}));
        EXPECT_FALSE(again.isValid());
    }

    // File mode behaves the same.
    DataStreamTempDir dir;
    const std::string path = dir.file("short.bin");
    // The little-endian prefix claims 0x7FFFFFFF bytes and four bytes follow.
    writeRaw(path, std::string("\xFF\xFF\xFF\x7F" "abcd", 8));
    DataStream file;
    ASSERT_TRUE(file.openFile(path));
    std::vector<unsigned char> bytes;
    file >> bytes;
    EXPECT_EQ(bytes, (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
    EXPECT_EQ(file.tell(), 4ull + 0x7FFFFFFFu);
    EXPECT_FALSE(file.isValid());
}

TEST(DataStreamTest, WritingOpensMemoryStreamsAndFillsGaps)
{
    DataStream fresh;
    EXPECT_FALSE(fresh.isOpen());
    // Nothing is open yet, so the first write opens a memory stream at position 0 and the earlier
    // seek to 10 does not count.
    fresh.seek(10);
    EXPECT_TRUE(fresh.write("hi", 2));
    EXPECT_TRUE(fresh.isOpen());
    EXPECT_EQ(contentOf(fresh), (Bytes{'h', 'i'})); // the first write opens at position 0

    DataStream empty;
    empty.openMemory(nullptr, 0);
    // A stream already opened over empty memory keeps the seek, and the gap is zero-filled: 10
    // zero bytes, then "hi", for 12 bytes in all.
    empty.seek(10);
    empty.write("hi", 2);
    Bytes expected(10, 0);
    expected.push_back('h');
    expected.push_back('i');
    EXPECT_EQ(contentOf(empty), expected);

    // A zero-length write with a null source succeeds, while a null source with a non-zero length
    // fails.
    EXPECT_TRUE(empty.write(nullptr, 0));
    EXPECT_FALSE(empty.write(nullptr, 1));
}

TEST(DataStreamTest, FileReadsAndOpening)
{
    DataStreamTempDir dir;
    const std::string path = dir.file("ten.bin");
    writeRaw(path, "0123456789");

    DataStream in;
    ASSERT_TRUE(in.openFile(path));
    EXPECT_EQ(in.getSize(), 10u);
    char block[16];
    // The 16-byte read fails. In file mode the position stops at the file's end, 10, unlike memory
    // reads, which move past it.
    EXPECT_FALSE(in.read(block, 16));
    EXPECT_EQ(in.tell(), 10u);
    EXPECT_TRUE(in.isAtEnd());
    EXPECT_FALSE(in.write("x", 1)); // opened for reading

    std::string all;
    in.seek(7);
    // readAll with a limit reads from the start of the data whatever the current position is, and
    // leaves the position where it was: after seek 7, limit 4 gives "0123" and tell() stays 7.
    EXPECT_TRUE(in.readAll(all, 4));
    EXPECT_EQ(all, "0123");
    EXPECT_EQ(in.tell(), 7u);
    EXPECT_TRUE(in.readAll(all));
    EXPECT_EQ(all, "0123456789");
    EXPECT_EQ(std::string(in.getData(), in.getSize()), "0123456789");

    // A failed open leaves the stream closed, and readAll on a closed stream succeeds with empty
    // text.
    EXPECT_FALSE(in.openFile(dir.file("missing")));
    EXPECT_FALSE(in.isOpen());
    EXPECT_TRUE(in.readAll(all));
    EXPECT_EQ(all, "");
    EXPECT_FALSE(in.openFile(dir.file("")));
    EXPECT_FALSE(in.createFile(dir.file("no/such/folder")));
    EXPECT_FALSE(in.isOpen());
}

// A size of 0x7FFFFFFE is accepted and 0x7FFFFFFF is refused, and the refused open leaves the
// stream closed. truncate extends the empty file without writing its bytes.
TEST(DataStreamTest, FilesOfTwoGigabytesAreRefused)
{
    DataStreamTempDir dir;
    const std::string path = dir.file("sparse.bin");
    writeRaw(path, "");
    ASSERT_EQ(truncate(path.c_str(), 0x7FFFFFFE), 0);
    DataStream stream;
    EXPECT_TRUE(stream.openFile(path));
    EXPECT_EQ(stream.getSize(), 0x7FFFFFFEu);
    ASSERT_EQ(truncate(path.c_str(), 0x7FFFFFFF), 0);
    EXPECT_FALSE(stream.openFile(path));
    EXPECT_FALSE(stream.isOpen());
}

// Writes a header with a zero count and a zeroed 1024-byte table, appends two entries, then seeks
// back to overwrite the count and the table. Overwriting must not change the size. On disk this is
// 4 magic + 4 count + 1024 table + 2 entries of (2-byte prefix + 9 chars) = 1054 bytes.
TEST(DataStreamTest, PlaceholderPatchedBySeekingBack)
{
    DataStreamTempDir dir;
    const std::string path = dir.file("package.bin");
    {
        DataStream out;
        ASSERT_TRUE(out.createFile(path));
        out.setIndexingSize(2);
        out.write("KVP0", 4);
        out << std::uint32_t(0);
        const std::vector<char> table(1024, 0);
        out.write(table.data(), table.size());
        out << std::string("entry-one") << std::string("entry-two");
        const std::uint64_t end = out.tell();
        out.seek(4);
        out << std::uint32_t(2);
        out.seek(8);
        std::vector<char> filled(1024, 0);
        filled[0] = 0x2A;
        out.write(filled.data(), filled.size());
        EXPECT_EQ(out.getSize(), end);
        EXPECT_TRUE(out.isValid());
    }
    const std::string disk = readRaw(path);
    ASSERT_EQ(disk.size(), 4u + 4 + 1024 + 11 + 11);
    EXPECT_EQ(disk.substr(0, 8), std::string("KVP0\x02\0\0\0", 8));
    EXPECT_EQ(disk[8], 0x2A);

    DataStream in;
    ASSERT_TRUE(in.openFile(path));
    in.setIndexingSize(2);
    // Skips the magic, the count and the table to reach the first entry.
    in.seek(8 + 1024);
    std::string a, b;
    in >> a >> b;
    EXPECT_EQ(a, "entry-one");
    EXPECT_EQ(b, "entry-two");
    EXPECT_TRUE(in.isAtEnd());
    EXPECT_TRUE(in.isValid());
}

// Move construction hands the open file to the new stream and leaves the source closed. Move
// assignment replaces the byte written into third with the file's 3 bytes.
TEST(DataStreamTest, MovingHandsOverTheFile)
{
    DataStreamTempDir dir;
    const std::string path = dir.file("m.bin");
    writeRaw(path, "abc");
    DataStream first;
    ASSERT_TRUE(first.openFile(path));
    DataStream second(std::move(first));
    EXPECT_FALSE(first.isOpen());
    std::string all;
    EXPECT_TRUE(second.readAll(all));
    EXPECT_EQ(all, "abc");
    DataStream third;
    third << std::uint8_t(1);
    third = std::move(second);
    EXPECT_EQ(third.getSize(), 3u);
}
