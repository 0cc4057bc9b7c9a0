/*
 * Tests the serialization FFI: contexts registered in a global slot table, numbered buffers inside
 * each context, and read and write calls that move a position over a byte vector. Sizes and
 * positions are counted in bits but must be whole bytes; writes advance the position and grow the
 * buffer, reads leave the position where it is. Every call on a bad context, buffer or argument
 * answers a neutral value and logs its complaint once instead of throwing. bytesOf takes a
 * buffer's raw bytes from the context so they can be compared with what the FFI calls wrote.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/Error.hpp"
#include "script/ffi/Serialization.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;

namespace
{

std::vector<std::uint8_t> bytesOf(SerializationContext& context, std::int32_t buffer)
{
    // Returns a copy, so later writes do not change what a test already compared.
    return context.getBuffer(buffer).data;
}

TEST(SerializationTest, ContextsTakeTheFirstFreeSlotAndTrimTheTable)
{
    auto a = std::make_unique<SerializationContext>();
    auto b = std::make_unique<SerializationContext>();
    auto c = std::make_unique<SerializationContext>();
    // Contexts take slots 0, 1, 2 in creation order; destroying one frees its slot.
    EXPECT_EQ(a->getIndex(), 0);
    EXPECT_EQ(b->getIndex(), 1);
    EXPECT_EQ(c->getIndex(), 2);

    b.reset();
    // get on a freed slot throws Error rather than answering a missing context.
    EXPECT_THROW(SerializationContext::get(1), Error);
    auto d = std::make_unique<SerializationContext>();
    EXPECT_EQ(d->getIndex(), 1);
    EXPECT_EQ(&SerializationContext::get(1), d.get());

    // Freeing the last slot trims the free ones before it too: the next context is appended at 1.
    d.reset();
    c.reset();
    auto e = std::make_unique<SerializationContext>();
    // Trace: d frees 1, then c frees the last slot 2, so both trailing free slots are cut, only
    // slot 0 remains, and e is appended at 1.
    EXPECT_EQ(e->getIndex(), 1);
}

TEST(SerializationTest, WritesEncodeLittleEndianAndMoveThePosition)
{
    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    const std::int32_t buf = kvnC_serial_newBuffer(ctx);
    // The first buffer of a fresh context has id 0.
    ASSERT_EQ(buf, 0);
    kvnC_serial_writeBoolean(ctx, buf, true);
    kvnC_serial_writeInteger(ctx, buf, -2);
    kvnC_serial_writeString(ctx, buf, "abc", 3);
    // Trace: one byte 01 for true, eight little-endian bytes for -2, then the three string bytes
    // with no length prefix: 12 bytes.
    EXPECT_EQ(bytesOf(context, buf), (std::vector<std::uint8_t>{0x01, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                                 0x61, 0x62, 0x63}));
    // Position and size are in bits: 12 bytes give 96.
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 96);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, buf), 96);
    EXPECT_TRUE(kvnC_serial_isBufferEndReached(ctx, buf));
    EXPECT_TRUE(kvnC_serial_isBufferValid(ctx, buf));

    // Position 8 bits is byte 1, where the integer begins.
    kvnC_serial_setBufferPosition(ctx, buf, 8);
    EXPECT_EQ(kvnC_serial_readInteger(ctx, buf), -2.0);
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 8) << "reads leave the position";
    // The position stayed at byte 1, so the string read takes bytes 1 to 3 of the integer, not
    // 'abc'.
    EXPECT_EQ(std::string(kvnC_serial_readString(ctx, buf, 3), 3), "\xFE\xFF\xFF");
    // Position 8 is short of 96, so the end is not reached.
    EXPECT_FALSE(kvnC_serial_isBufferEndReached(ctx, buf));

    // Writing in the middle overwrites and does not grow the buffer.
    kvnC_serial_setBufferPosition(ctx, buf, 0);
    kvnC_serial_writeBoolean(ctx, buf, false);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, buf), 96);
    kvnC_serial_setBufferPosition(ctx, buf, 0);
    EXPECT_FALSE(kvnC_serial_readBoolean(ctx, buf));
}

TEST(SerializationTest, IntegerConversions)
{
    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    const std::int32_t buf = kvnC_serial_newBuffer(ctx);
    struct Case
    {
        bool isUnsigned;
        double value;
        std::vector<std::uint8_t> bytes;
    };
    // Unsigned writes saturate above range (1e30 gives all 0xFF), and -1 also gives all 0xFF;
    // signed writes drop the fraction toward zero (-2.9 to -2, 258.7 to 258 = 0x0102), clamp 1e300
    // and -1e300 to the int64 limits, and write NaN as 0.
    const std::vector<Case> cases = {
        {true, 18446744073709549568.0 /* 2^64 - 2048 */, {0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, 9223372036854775808.0 /* 2^63 */, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {true, -1.0, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {true, 1e30, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {false, -2.9, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {false, 258.7, {0x02, 0x01, 0, 0, 0, 0, 0, 0}},
        {false, 1e300, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
        {false, -1e300, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {false, std::numeric_limits<double>::quiet_NaN(), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Emptying and rewinding the buffer makes each case's eight bytes the only ones in it.
        kvnC_serial_setBufferSize(ctx, buf, 0);
        kvnC_serial_setBufferPosition(ctx, buf, 0);
        if (c.isUnsigned)
            kvnC_serial_writeUnsignedInteger(ctx, buf, c.value);
        else
            kvnC_serial_writeInteger(ctx, buf, c.value);
        EXPECT_EQ(bytesOf(context, buf), c.bytes) << c.value;
    }
    kvnC_serial_setBufferPosition(ctx, buf, 0);
    // The last case left NaN's eight zero bytes, so reading at 0 gives 0.
    EXPECT_EQ(kvnC_serial_readInteger(ctx, buf), 0.0);
    kvnC_serial_writeUnsignedInteger(ctx, buf, 18446744073709549568.0);
    kvnC_serial_setBufferPosition(ctx, buf, 0);
    // Reads do not move the position, so the signed read below sees the same eight bytes.
    EXPECT_EQ(kvnC_serial_readUnsignedInteger(ctx, buf), 18446744073709549568.0);
    // The same bits read as two's complement: 2^64 - 2048 becomes -2048.
    EXPECT_EQ(kvnC_serial_readInteger(ctx, buf), -2048.0);
}

TEST(SerializationTest, SeeksAndResizesInWholeBytes)
{
    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    const std::int32_t buf = kvnC_serial_newBuffer(ctx);
    kvnC_serial_writeString(ctx, buf, "0123456789ab", 12);

    LogCapture log({"FFI"});
    // 12 bits is not a whole byte: the call is refused and logged, and the position stays at 96.
    kvnC_serial_setBufferPosition(ctx, buf, 12);
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 96);
    EXPECT_TRUE(log.has("kvnC_serial_setBufferPosition: Non-byte seeks not yet implemented"));
    kvnC_serial_setBufferSize(ctx, buf, 12);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, buf), 96);
    EXPECT_TRUE(log.has("kvnC_serial_setBufferSize: Non-byte sizes not yet implemented"));
    // Negative counts would name sizes and positions far beyond memory: refused alike.
    kvnC_serial_setBufferPosition(ctx, buf, -8);
    kvnC_serial_setBufferSize(ctx, buf, -8);
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 96);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, buf), 96);

    // Past the end: invalid, reads answer nothing, the next write fills the gap with zeros.
    kvnC_serial_setBufferPosition(ctx, buf, 160);
    EXPECT_FALSE(kvnC_serial_isBufferValid(ctx, buf));
    // End-reached holds only exactly at the end, not past it.
    EXPECT_FALSE(kvnC_serial_isBufferEndReached(ctx, buf));
    EXPECT_FALSE(kvnC_serial_readBoolean(ctx, buf));
    EXPECT_EQ(kvnC_serial_readUnsignedInteger(ctx, buf), 0.0);
    // The write zero-fills bytes 12 to 19, puts 01 at byte 20 and moves the position to byte 21
    // (168 bits).
    kvnC_serial_writeBoolean(ctx, buf, true);
    const std::vector<std::uint8_t> data = bytesOf(context, buf);
    ASSERT_EQ(data.size(), 21u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 12, data.begin() + 20), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(data[20], 1);

    // Growing adds zeros and leaves the position; shrinking cuts.
    kvnC_serial_setBufferSize(ctx, buf, 200);
    EXPECT_EQ(bytesOf(context, buf).size(), 25u);
    EXPECT_EQ(bytesOf(context, buf)[24], 0);
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 168);
    // 16 bits keeps only the first two bytes, '0' and '1'.
    kvnC_serial_setBufferSize(ctx, buf, 16);
    EXPECT_EQ(bytesOf(context, buf), (std::vector<std::uint8_t>{'0', '1'}));
}

TEST(SerializationTest, ReadStringAnswersZerosWhereNothingCanBeRead)
{
    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    const std::int32_t buf = kvnC_serial_newBuffer(ctx);
    kvnC_serial_writeString(ctx, buf, "secret", 6);
    kvnC_serial_setBufferPosition(ctx, buf, 0);
    EXPECT_EQ(std::string(kvnC_serial_readString(ctx, buf, 6), 6), "secret");

    // A short read must not show the previous read's bytes.
    kvnC_serial_setBufferPosition(ctx, buf, 16);
    // The whole answer is zeros: neither the four bytes that are there nor the earlier 'secret'.
    EXPECT_EQ(std::string(kvnC_serial_readString(ctx, buf, 6), 6), std::string(6, '\0'));
    // A zero-length read still answers a pointer.
    EXPECT_NE(kvnC_serial_readString(ctx, buf, 0), nullptr);

    // Refused calls answer zeros of the requested length too, never a null pointer.
    for (auto [c, b, length] : {std::tuple{ctx, buf, -3}, std::tuple{ctx, 9, 5}, std::tuple{777, 0, 5}})
    {
        // Cases: a negative length, unknown buffer 9 and unknown context 777; a negative length is
        // compared as an empty string.
        const char* bytes = kvnC_serial_readString(c, b, length);
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::string(bytes, length > 0 ? length : 0), std::string(length > 0 ? length : 0, '\0'));
    }
}

TEST(SerializationTest, FreedRecordsAreReusedAndTrimmedFromTheEnd)
{
    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    ASSERT_EQ(kvnC_serial_newBuffer(ctx), 0);
    ASSERT_EQ(kvnC_serial_newBuffer(ctx), 1);
    ASSERT_EQ(kvnC_serial_newBuffer(ctx), 2);
    kvnC_serial_writeBoolean(ctx, 1, true);

    // Deleting a middle buffer frees its record but keeps the record count at 3.
    kvnC_serial_deleteBuffer(ctx, 1);
    EXPECT_EQ(context.getRecordCount(), 3u);
    EXPECT_FALSE(kvnC_serial_bufferExists(ctx, 1));
    // The freed id is handed out again before any new record is appended.
    EXPECT_EQ(kvnC_serial_newBuffer(ctx), 1);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, 1), 0) << "a reused record starts empty";
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, 1), 0);

    kvnC_serial_deleteBuffer(ctx, 1);
    // Deleting 1 and then the last record, 2, trims every trailing free record, leaving only
    // record 0.
    kvnC_serial_deleteBuffer(ctx, 2);
    EXPECT_EQ(context.getRecordCount(), 1u);
    EXPECT_EQ(kvnC_serial_newBuffer(ctx), 1);
    // Negative, trimmed and never-made ids all report missing.
    for (std::int32_t id : {-1, 2, 100})
        EXPECT_FALSE(kvnC_serial_bufferExists(ctx, id));
}

// Without a registered context every call answers its neutral value and nothing throws; the
// complaints name the context or buffer.
TEST(SerializationTest, BadContextsAndBuffersAnswerNeutralValues)
{
    EXPECT_EQ(kvnC_serial_getMaxBufferSize(), 524288);
    LogCapture log({"FFI"});
    // No context is registered at this point, so index 0 is invalid and newBuffer answers -1.
    EXPECT_EQ(kvnC_serial_newBuffer(0), -1);
    EXPECT_TRUE(log.has("kvnC_serial_newBuffer: Attempt to access invalid serialization context 0"));
    EXPECT_FALSE(kvnC_serial_bufferExists(0, 0));

    SerializationContext context;
    const std::int32_t ctx = context.getIndex();
    // Two bad contexts (one past the last slot, one negative) and two bad buffer ids in a good
    // context.
    const std::pair<std::int32_t, std::int32_t> bad[] = {{ctx + 5, 0}, {-1, 0}, {ctx, 3}, {ctx, -2}};
    // Running every call twice lets the counts below prove that each complaint is logged only
    // once.
    for (int round = 0; round < 2; ++round)
    {
        for (auto [c, b] : bad)
        {
            kvnC_serial_deleteBuffer(c, b);
            kvnC_serial_setBufferSize(c, b, 8);
            kvnC_serial_setBufferPosition(c, b, 8);
            kvnC_serial_writeBoolean(c, b, true);
            kvnC_serial_writeInteger(c, b, 1);
            kvnC_serial_writeUnsignedInteger(c, b, 1);
            kvnC_serial_writeString(c, b, "x", 1);
            // None of the calls made, grew or moved a buffer.
            EXPECT_FALSE(kvnC_serial_bufferExists(c, b));
            EXPECT_EQ(kvnC_serial_getBufferSize(c, b), 0);
            EXPECT_EQ(kvnC_serial_getBufferPosition(c, b), 0);
            EXPECT_FALSE(kvnC_serial_isBufferEndReached(c, b));
            EXPECT_FALSE(kvnC_serial_isBufferValid(c, b));
            EXPECT_FALSE(kvnC_serial_readBoolean(c, b));
            EXPECT_EQ(kvnC_serial_readInteger(c, b), 0.0);
            EXPECT_EQ(kvnC_serial_readUnsignedInteger(c, b), 0.0);
        }
    }
    // No call on a bad buffer id made a record.
    EXPECT_EQ(context.getRecordCount(), 0u);
    // Each call that answers nothing still says what it refused.
    for (const char* function : {"kvnC_serial_setBufferSize", "kvnC_serial_setBufferPosition",
                                 "kvnC_serial_writeBoolean", "kvnC_serial_writeInteger",
                                 "kvnC_serial_writeUnsignedInteger", "kvnC_serial_writeString"})
    {
        const std::string name = function;
        // For each mutating call, the out-of-range context and buffer 3 are each logged exactly
        // once over both rounds.
        EXPECT_EQ(log.count(name + ": Attempt to access invalid serialization context " + std::to_string(ctx + 5)), 1u)
            << name;
        EXPECT_EQ(log.count(name + ": Attempt to access invalid buffer with ID 3"), 1u) << name;
    }
    EXPECT_TRUE(log.has("kvnC_serial_writeString: Attempt to access invalid buffer with ID -2"));
    // Each distinct complaint once, however often it recurs.
    EXPECT_EQ(log.count("kvnC_serial_readInteger: Attempt to access invalid serialization context -1"), 1u);
    EXPECT_EQ(log.count("kvnC_serial_getBufferSize: Attempt to access invalid buffer with ID 3"), 1u);

    // A null pointer with a length is refused instead of read.
    const std::int32_t buf = kvnC_serial_newBuffer(ctx);
    // A null pointer with length 4 and a negative length are both refused, so the size stays 0.
    kvnC_serial_writeString(ctx, buf, nullptr, 4);
    kvnC_serial_writeString(ctx, buf, "abc", -1);
    EXPECT_EQ(kvnC_serial_getBufferSize(ctx, buf), 0);
    // A null pointer with zero length writes nothing and leaves the position at 0.
    kvnC_serial_writeString(ctx, buf, nullptr, 0);
    EXPECT_EQ(kvnC_serial_getBufferPosition(ctx, buf), 0);
}

} // namespace
