/*
 * Tests ArrayContext, which hands out zero-filled byte arrays by int32 id and counts their total
 * size. Each context claims a slot in a process-wide table of at most 256, and ArrayContext::get
 * and find look it up by id. The exported kvnC_array_* functions take a context id, or for delete
 * a 64-bit handle packing context and array ids, and answer neutral values with a logged error for
 * bad contexts. ArrayContextTestAccess::setLastId moves a context's id counter so wrap-around can
 * be tested without creating billions of arrays.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/Error.hpp"
#include "script/ffi/ArrayContext.hpp"
#include "script/ffi/support/ArrayContextTestAccess.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;

namespace
{

// The context id goes in the low 32 bits and the array id in the high 32. The cast through uint32
// stops a negative context from sign-extending into the array half: handle(-7, 1) is
// 0x00000001FFFFFFF9.
std::uint64_t handle(std::int32_t context, std::int32_t array)
{
    return static_cast<std::uint32_t>(context) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(array)) << 32);
}

// Returns the Error message that get throws for the id, or "no error" if get found a context.
std::string errorMessage(std::int32_t id)
{
    try
    {
        ArrayContext::get(id);
    }
    catch (const Error& e)
    {
        return e.getMessage();
    }
    return "no error";
}

TEST(ArrayContextTest, IdsRiseFromOneAndSizesAreCounted)
{
    ArrayContext context;
    EXPECT_EQ(context.createArray(10), 1);
    // A zero-size array still uses id 2 and adds nothing to the total.
    EXPECT_EQ(context.createArray(0), 2);
    EXPECT_EQ(context.createArray(5), 3);
    EXPECT_EQ(context.getTotalSize(), 15);

    const ArrayInfo empty = context.getArray(2);
    EXPECT_EQ(empty.size, 0);
    EXPECT_NE(empty.data, nullptr) << "an existing empty array must not look missing";

    context.deleteArray(2);
    // Deleting the empty array leaves the total at 15, since it held no bytes.
    EXPECT_EQ(context.getTotalSize(), 15);
    context.deleteArray(1);
    EXPECT_EQ(context.getTotalSize(), 5);
    // A deleted id reads as null data and size 0, the same as an id never used.
    EXPECT_EQ(context.getArray(1).data, nullptr);
    EXPECT_EQ(context.getArray(1).size, 0);
    context.deleteArray(1); // gone already: only logged

    EXPECT_EQ(context.createArray(1), 4) << "ids do not go back before the counter wraps";
    // clear drops every array and resets the id counter, so the next id is 1 again.
    context.clear();
    EXPECT_EQ(context.getTotalSize(), 0);
    EXPECT_EQ(context.getArray(3).data, nullptr);
    EXPECT_EQ(context.createArray(1), 1);
}

TEST(ArrayContextTest, BytesAreZeroAndNeverMove)
{
    ArrayContext context;
    const std::int32_t id = context.createArray(4096);
    const ArrayInfo info = context.getArray(id);
    ASSERT_EQ(info.size, 4096);
    std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(std::memcmp(info.data, zeros.data(), zeros.size()), 0);
    // Marks the last byte so the check after the map grows shows the bytes stayed in place.
    info.data[4095] = 42;
    // The ownership flag is checked after the map grows as well.
    context.setOwnership(id, true);

    // Enough arrays to rehash the map many times over.
    for (int i = 0; i < 5000; ++i)
        context.createArray(i % 7);
    const ArrayInfo again = context.getArray(id);
    EXPECT_EQ(again.data, info.data);
    EXPECT_EQ(again.data[4095], 42);
    EXPECT_TRUE(context.isOwned(id));
}

TEST(ArrayContextTest, IdsWrapAndSkipIdsInUse)
{
    ArrayContext context;
    ASSERT_EQ(context.createArray(1), 1);
    ASSERT_EQ(context.createArray(1), 2);
    ArrayContextTestAccess::setLastId(context, 2147483646);
    // From 2147483646 the counter reaches INT32_MAX, then wraps to 0 rather than to a negative id.
    // It then skips ids 1 and 2, which are still in use.
    EXPECT_EQ(context.createArray(1), 2147483647);
    EXPECT_EQ(context.createArray(1), 0);
    EXPECT_EQ(context.createArray(1), 3) << "1 and 2 are in use";
    // Freeing INT32_MAX lets the same jump hand it out again. The next wrap then skips 0 to 3, all
    // still held, and lands on 4.
    context.deleteArray(2147483647);
    ArrayContextTestAccess::setLastId(context, 2147483646);
    EXPECT_EQ(context.createArray(1), 2147483647);
    EXPECT_EQ(context.createArray(1), 4) << "0 to 3 are in use";

    context.clear();
    // After clear, low ids are free again and numbering restarts at 1.
    EXPECT_EQ(context.createArray(1), 1);
    EXPECT_EQ(context.createArray(1), 2);
}

TEST(ArrayContextTest, NegativeSizeIsRefusedWithoutUsingAnId)
{
    ArrayContext context;
    // Through the class, a negative size throws Error; through the exported function it answers
    // -1, including for INT32_MIN.
    EXPECT_THROW(context.createArray(-1), Error);
    EXPECT_EQ(kvnC_array_new(context.getId(), -5), -1);
    EXPECT_EQ(kvnC_array_new(context.getId(), std::numeric_limits<std::int32_t>::min()), -1);
    // The refused calls used no id and no bytes, so the first real array is still 1 and the total
    // is 3.
    EXPECT_EQ(context.createArray(3), 1);
    EXPECT_EQ(context.getTotalSize(), 3);
}

TEST(ArrayContextTest, LookupOfMissingContextsThrowsWithTheId)
{
    std::int32_t freed;
    {
        ArrayContext context;
        // This id belongs to a context that is destroyed at the end of the block, which frees its
        // slot.
        freed = context.getId();
        EXPECT_EQ(&ArrayContext::get(freed), &context);
    }
    // An unclaimed id, a negative one and a freed one all give the same message ending in the id,
    // and find answers nullptr instead of throwing.
    for (std::int32_t id : {256, -1, freed})
    {
        EXPECT_EQ(errorMessage(id), "Attempt to access invalid array context " + std::to_string(id));
        EXPECT_EQ(ArrayContext::find(id), nullptr);
    }
}

TEST(ArrayContextTest, TableHoldsAtMost256Contexts)
{
    std::vector<std::unique_ptr<ArrayContext>> contexts;
    try
    {
        // The loop tries MaxContexts + 1 constructions, one more than the table holds.
        for (int i = 0; i <= ArrayContext::MaxContexts; ++i)
            contexts.push_back(std::make_unique<ArrayContext>());
        FAIL() << "257 contexts at once";
    }
    catch (const Error&)
    {
        FAIL() << "the full table is a standard runtime error, not Error";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ(e.what(), "Failed to create array context");
    }
    // The 256 contexts built before the failure are still held.
    ASSERT_EQ(contexts.size(), 256u);

    const std::int32_t slot = contexts[17]->getId();
    // Freeing one slot lets the next context claim that same slot id.
    contexts[17].reset();
    auto again = std::make_unique<ArrayContext>();
    EXPECT_EQ(again->getId(), slot);
}

// Games on other threads claim and release slots while each looks its own context up.
TEST(ArrayContextTest, SlotsAreClaimedAndReadSafelyFromSeveralThreads)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 300; ++i)
            {
                // Each pass claims a slot and releases it at the end of the loop body, so the
                // threads contend on the table the whole time. A fresh context always numbers its
                // first array 1.
                ArrayContext context;
                const std::int32_t array = kvnC_array_new(context.getId(), 8);
                // Any mismatch from another thread's slot or array is counted instead of asserted,
                // because gtest assertions are not made from these worker threads.
                if (&ArrayContext::get(context.getId()) != &context || array != 1 ||
                    kvnC_array_getArrayInfo(context.getId(), array).size != 8)
                    ++wrong;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(ArrayContextTest, ExportedFunctionsWorkOnTheNamedContext)
{
    ArrayContext context;
    const std::int32_t ctx = context.getId();
    const std::int32_t id = kvnC_array_new(ctx, 12);
    ASSERT_EQ(id, 1);
    // The exported lookup returns the same data pointer as the context itself.
    EXPECT_EQ(kvnC_array_getArrayInfo(ctx, id).data, context.getArray(id).data);
    EXPECT_FALSE(kvnC_array_isOwned(ctx, id));
    kvnC_array_setOwnership(ctx, id, true);
    EXPECT_TRUE(context.isOwned(id));
    kvnC_array_setOwnership(ctx, 99, true); // missing array: nothing
    EXPECT_FALSE(kvnC_array_isOwned(ctx, 99));

    for (int i = 2; i <= 7; ++i)
        ASSERT_EQ(kvnC_array_new(ctx, 1), i);
    // Delete takes a packed handle, not separate ids; only array 7 goes, and its neighbour 6
    // stays.
    kvnC_array_delete(handle(ctx, 7));
    EXPECT_EQ(context.getArray(7).data, nullptr);
    EXPECT_NE(context.getArray(6).data, nullptr);
    kvnC_array_delete(handle(ctx, 7)); // missing array: nothing
    // 12 bytes for array 1, plus five one-byte arrays, 2 to 6, still alive.
    EXPECT_EQ(context.getTotalSize(), 12 + 5);
}

// Bad context ids never throw out of the exported functions: they answer neutral values and
// each distinct complaint is logged once.
TEST(ArrayContextTest, ExportedFunctionsAnswerNeutralValuesForBadContexts)
{
    // Captures the "FFI" log. Three rounds repeat every bad call, so a message logged more than
    // once would show as a count above 1.
    LogCapture log({"FFI"});
    for (int round = 0; round < 3; ++round)
    {
        EXPECT_EQ(kvnC_array_new(-7, 4), -1);
        // Contexts 300 and 255 hold no claimed slot here; lookup answers null data and size 0.
        const ArrayInfo info = kvnC_array_getArrayInfo(300, 1);
        EXPECT_EQ(info.data, nullptr);
        EXPECT_EQ(info.size, 0);
        EXPECT_FALSE(kvnC_array_isOwned(-7, 1));
        kvnC_array_setOwnership(-7, 1, true);
        kvnC_array_delete(handle(-7, 1));
        kvnC_array_delete(handle(255, 1));
    }
    EXPECT_EQ(log.count("kvnC_array_setOwnership: Attempt to access invalid array context -7"), 1u);
    EXPECT_EQ(log.count("kvnC_array_new: Attempt to access invalid array context -7"), 1u);
    EXPECT_EQ(log.count("kvnC_array_getArrayInfo: Attempt to access invalid array context 300"), 1u);
    EXPECT_EQ(log.count("kvnC_array_isOwned: Attempt to access invalid array context -7"), 1u);
    EXPECT_EQ(log.count("kvnC_array_delete: Attempt to access invalid array context -7"), 1u);
    EXPECT_EQ(log.count("kvnC_array_delete: Attempt to access invalid array context 255"), 1u);
    // The complaints are logged at error level.
    EXPECT_TRUE(log.has("[error]"));
}

} // namespace
