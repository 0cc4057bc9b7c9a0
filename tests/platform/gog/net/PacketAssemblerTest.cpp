/*
 * Checks how messages are cut into packets and rebuilt, where the last byte of each packet is its
 * type tag. split cuts a message into 501-byte fragments, each 500 payload bytes plus tag 6, and a
 * closing packet tagged 7. When the message fits in 500 bytes, split instead gives one whole
 * packet tagged 5. The assembler takes packets through push and hands back rebuilt messages
 * through pop, in the order they complete. Packets built by hand check that whole packets can sit
 * between fragments, that other tags and empty packets are ignored, and that the close notice is a
 * flag that does not stop reassembly.
 */
#include <cstddef>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/net/PacketAssembler.hpp"

using kvn::net::gog::PacketAssembler;
using Bytes = PacketAssembler::Bytes;

namespace
{

// Fills size bytes with (i*7 + seed) mod 251; since 251 does not divide 500, neighbouring
// fragments start at different points of the cycle, so a repeated or swapped fragment changes the
// result.
Bytes patterned(std::size_t size, int seed = 0)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + seed) % 251);
    return bytes;
}

// Builds a wire packet by hand: the type tag is appended after the payload as its last byte.
Bytes packet(Bytes payload, char type)
{
    payload.push_back(type);
    return payload;
}

} // namespace

TEST(PacketAssemblerTest, SplitsAndReassemblesAtTheFragmentBoundaries)
{
    struct Case
    {
        std::size_t size;
        std::size_t packets;
        std::size_t lastPacketSize;
    };
    // Each case gives message size, expected packet count and size of the last packet; e.g. 1000
    // bytes gives two full fragments of 500 and a last packet holding only tag 7, while 500 still
    // fits one whole packet of 501.
    const Case cases[] = {{0, 1, 1}, {500, 1, 501}, {501, 2, 2}, {999, 2, 500}, {1000, 3, 1}, {1500, 4, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        const Bytes message = patterned(c.size);
        const kvn::net::gog::PacketRun packets = PacketAssembler::split(message);
        ASSERT_EQ(packets.size(), c.packets);
        EXPECT_EQ(packets.back().size(), c.lastPacketSize);
        for (std::size_t i = 0; i + 1 < packets.size(); ++i)
        {
            EXPECT_EQ(packets[i].size(), 501u);
            EXPECT_EQ(packets[i].back(), 6);
        }
        // A single packet is a whole message and carries tag 5; a longer run ends with tag 7.
        EXPECT_EQ(packets.back().back(), c.packets == 1 ? 5 : 7);

        PacketAssembler assembler;
        Bytes out;
        for (std::size_t i = 0; i < packets.size(); ++i)
        {
            // pop must report nothing until the last packet has been pushed.
            EXPECT_FALSE(assembler.pop(out)) << "complete before packet " << i;
            assembler.push(packets[i]);
        }
        ASSERT_TRUE(assembler.pop(out));
        EXPECT_EQ(out, message);
        // A completed message is handed out only once.
        EXPECT_FALSE(assembler.pop(out));
    }
}

TEST(PacketAssemblerTest, ControlPackets)
{
    EXPECT_EQ(PacketAssembler::makeClosePacket(), Bytes{2});
    EXPECT_EQ(PacketAssembler::makePortRequest(255), (Bytes{static_cast<char>(255), 1}));
}

TEST(PacketAssemblerTest, AWholeMessageBetweenFragmentsCompletesFirst)
{
    PacketAssembler assembler;
    const Bytes first = patterned(500, 1), second = patterned(20, 2);
    assembler.push(packet(first, 6));
    assembler.push(packet(Bytes{'a', 'b'}, 5));
    assembler.push(packet(second, 7));
    Bytes out;
    // The whole packet completes as soon as it is pushed, ahead of the message whose fragments
    // surround it, and does not disturb the partial buffer.
    ASSERT_TRUE(assembler.pop(out));
    EXPECT_EQ(out, (Bytes{'a', 'b'}));
    ASSERT_TRUE(assembler.pop(out));
    Bytes joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(out, joined);
}

TEST(PacketAssemblerTest, OtherTypesAndEmptyPacketsChangeNothing)
{
    PacketAssembler assembler;
    assembler.push(packet(Bytes(500, 'x'), 6));
    // Tags 2, 5, 6 and 7 are left out of this list; the packets with the listed tags, and the
    // empty packet below, are dropped without touching the 500 bytes already buffered.
    for (int type : {0, 1, 3, 4, 8, 255})
        assembler.push(packet(Bytes{'q'}, static_cast<char>(type)));
    assembler.push(Bytes{});
    EXPECT_FALSE(assembler.isClosed());
    assembler.push(packet(Bytes{'y'}, 7));
    Bytes out;
    ASSERT_TRUE(assembler.pop(out));
    Bytes expected(500, 'x');
    expected.push_back('y');
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(assembler.pop(out));
}

TEST(PacketAssemblerTest, CloseNoticeStaysAndLaterPacketsStillReassemble)
{
    PacketAssembler assembler;
    assembler.push(PacketAssembler::makeClosePacket());
    EXPECT_TRUE(assembler.isClosed());
    for (const auto p : PacketAssembler::split(patterned(700)))
        assembler.push(p);
    // The close flag stays set after further packets, and reassembly carries on underneath it.
    EXPECT_TRUE(assembler.isClosed());
    Bytes out;
    ASSERT_TRUE(assembler.pop(out));
    EXPECT_EQ(out, patterned(700));
}

TEST(PacketAssemblerTest, LargeMessagesAndALoneLastFragment)
{
    // The second size outgrows the partial buffer that is kept between messages.
    for (const auto& [size, count] : {std::pair<std::size_t, std::size_t>{60000, 121}, {300000, 601}})
    {
        SCOPED_TRACE(size);
        const Bytes message = patterned(size, 3);
        const kvn::net::gog::PacketRun packets = PacketAssembler::split(message);
        // 60000 bytes is 120 full fragments plus a last packet that is tag 7 alone, hence 121;
        // likewise 600 plus 1 for 300000.
        ASSERT_EQ(packets.size(), count);
        PacketAssembler assembler;
        for (int round = 0; round < 2; ++round)
            for (const auto p : packets)
                assembler.push(p);
        // A last fragment with nothing before it is a message of its own.
        assembler.push(packet(Bytes{'z'}, 7));
        Bytes out;
        // Completed messages come out in the order they finished: both copies first, then the lone
        // 'z'.
        for (int round = 0; round < 2; ++round)
        {
            ASSERT_TRUE(assembler.pop(out));
            EXPECT_EQ(out, message);
        }
        ASSERT_TRUE(assembler.pop(out));
        EXPECT_EQ(out, Bytes{'z'});
    }
}
