/*
 * Tests the packet codec. writePacket and readPacket move a Packet variant to and from a
 * DataStream, while encodeMessagePacket and decodeMessagePacket handle message packets over plain
 * byte buffers. A datagram starts with the four prefix bytes header builds, then a type byte.
 * Multi-byte fields are written low byte first, and strings and byte arrays carry a length before
 * their data. The tests pin exact wire bytes and sizes, length limits, and how foreign, truncated
 * and trailing-byte datagrams decode, then check the byte-buffer functions against the stream
 * codec.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataStream.hpp"
#include "net/Packet.hpp"

using namespace kvn::net;

namespace
{
using Bytes = std::vector<unsigned char>;

// Encodes into a growing memory stream opened with no buffer and copies out exactly getSize bytes.
Bytes encode(const Packet& packet)
{
    DataStream stream;
    stream.openMemory(nullptr, 0);
    writePacket(stream, packet);
    const auto* data = reinterpret_cast<const unsigned char*>(stream.getData());
    return Bytes(data, data + stream.getSize());
}

// Reads into a copy of the given packet, so a test can see whether a datagram overwrites, keeps or
// empties it; the default is the empty alternative, index 0.
Packet decode(const Bytes& bytes, Packet packet = {})
{
    DataStream stream;
    stream.openMemory(bytes.data(), bytes.size());
    readPacket(stream, packet);
    return packet;
}

Bytes header(unsigned char type)
{
    // The prefix bytes every packet of the protocol starts with, followed by the one-byte type.
    return {0x99, 0x90, 0x09, 0x00, type};
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<char> filled(std::size_t n, char c = 'x')
{
    return std::vector<char>(n, c);
}

Bytes bytesOf(const std::vector<char>& v)
{
    return Bytes(v.begin(), v.end());
}
} // namespace

// Every packet type against its exact wire bytes, both ways.
TEST(PacketCodec, WireFormatOfEveryType)
{
    struct Case
    {
        const char* name;
        Packet packet;
        Bytes wire;
    };
    const std::string id255(255, 'i');
    const std::vector<char> msg = {'h', 'i', '\0', char(0xFF)};
    // Worked examples: 0xA1B2C3D4 is written D4 C3 B2 A1, and a 300-byte message has length
    // 0x012C, written 2C 01. Type 6 writes a 16-bit field, two 32-bit fields and a byte array with
    // a 16-bit count; type 7 writes a 16-bit field, a 16-bit count and each 32-bit value.
    // Connect's length is one byte, so 255 is its longest identity.
    const Case cases[] = {
        {"connect, empty identity", ConnectPacket{}, header(1) + Bytes{0x00}},
        {"connect", ConnectPacket{"abc"}, header(1) + Bytes{3, 'a', 'b', 'c'}},
        {"connect, 255 bytes", ConnectPacket{id255}, header(1) + Bytes{255} + Bytes(id255.begin(), id255.end())},
        {"disconnect", DisconnectPacket{}, header(2)},
        {"ping", PingPacket{1}, header(3) + Bytes{1, 0, 0, 0}},
        {"ping response", PingResponsePacket{0xA1B2C3D4}, header(4) + Bytes{0xD4, 0xC3, 0xB2, 0xA1}},
        {"empty message", MessagePacket{}, header(5) + Bytes{0, 0}},
        {"message", MessagePacket{msg}, header(5) + Bytes{4, 0} + bytesOf(msg)},
        {"message, 300 bytes", MessagePacket{filled(300)}, header(5) + Bytes{0x2C, 0x01} + bytesOf(filled(300))},
        {"type 6", ReservedPacket6{0x0102, 0x03040506, 0x0708090A, {'z', 'y'}},
         header(6) + Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0A, 0x09, 0x08, 0x07, 2, 0, 'z', 'y'}},
        {"type 7", ReservedPacket7{0xBEEF, {1, 0x01020304}},
         header(7) + Bytes{0xEF, 0xBE, 2, 0, 1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}},
        {"type 7, empty", ReservedPacket7{7, {}}, header(7) + Bytes{7, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.packet), c.wire);
        // Decoding the expected bytes must give back an equal packet, so the wire form is pinned
        // in both directions.
        EXPECT_EQ(decode(c.wire), c.packet);
    }
}

TEST(PacketCodec, DatagramSizes)
{
    // Sizes follow from the layout: 5 header bytes plus 1 length byte plus 5 identity bytes; 5
    // plus a 4-byte value for ping; 7 plus the payload for a message; 17 (5 + 2 + 4 + 4 + 2) plus
    // the bytes for type 6; 9 plus 4 per value for type 7.
    EXPECT_EQ(encode(ConnectPacket{"12345"}).size(), 6u + 5);
    EXPECT_EQ(encode(DisconnectPacket{}).size(), 5u);
    EXPECT_EQ(encode(PingPacket{}).size(), 9u);
    EXPECT_EQ(encode(PingResponsePacket{}).size(), 9u);
    EXPECT_EQ(encode(MessagePacket{filled(65535)}).size(), 7u + 65535);
    EXPECT_EQ(encode(ReservedPacket6{1, 2, 3, filled(10)}).size(), 17u + 10);
    EXPECT_EQ(encode(ReservedPacket7{1, std::vector<std::uint32_t>(9)}).size(), 9u + 4 * 9);
    // The empty alternative writes nothing at all.
    EXPECT_TRUE(encode(Packet{}).empty());
}

TEST(PacketCodec, OversizedFieldsThrowAndLeaveWidthTwo)
{
    DataStream stream;
    stream.openMemory(nullptr, 0);
    // 256 bytes overflow connect's one-byte length, and 65536 elements overflow the two-byte
    // counts below.
    EXPECT_THROW(writePacket(stream, ConnectPacket{std::string(256, 'i')}), DataStream::ListSizeException);
    // Even after a throw, the stream's indexing size is left at 2.
    EXPECT_EQ(stream.getIndexingSize(), 2);
    EXPECT_THROW(writePacket(stream, MessagePacket{filled(65536)}), DataStream::ListSizeException);
    EXPECT_THROW(writePacket(stream, ReservedPacket6{0, 0, 0, filled(65536)}), DataStream::ListSizeException);
    EXPECT_THROW(writePacket(stream, ReservedPacket7{0, std::vector<std::uint32_t>(65536)}),
                 DataStream::ListSizeException);

    DataStream other;
    other.openMemory(nullptr, 0);
    // A width set on the stream beforehand is not kept: writing a packet leaves it at 2.
    other.setIndexingSize(4);
    writePacket(other, ConnectPacket{"x"});
    EXPECT_EQ(other.getIndexingSize(), 2);
}

// Datagrams that are not packets of the protocol leave the packet as it was.
TEST(PacketCodec, ForeignDatagramsKeepThePacket)
{
    const Packet previous = PingPacket{42};
    const Bytes cases[] = {
        {},
        {0x99, 0x90, 0x09},
        {0x99, 0x90, 0x09, 0x00},
        {0x00, 0x09, 0x90, 0x99, 0x02},             // magic in big-endian order
        header(0) + Bytes{1, 2, 3},                 // type 0
        header(0x0A) + Bytes{1, 0, 0, 0},           // type 10
        header(0xFF),
    };
    for (const Bytes& wire : cases)
    {
        SCOPED_TRACE(wire.size());
        // Short datagrams, a wrong prefix and the unknown types 0, 10 and 255 leave the given
        // packet untouched, so decoding into a fresh packet leaves it empty.
        EXPECT_EQ(decode(wire, previous), previous);
        EXPECT_EQ(decode(wire).index(), 0u);
    }
}

// A datagram that ends before the fields it declares is dropped as an empty packet.
TEST(PacketCodec, TruncatedDatagramsReadAsEmpty)
{
    // These have a valid header and type, so unlike foreign datagrams they replace the old packet
    // with the empty alternative. Examples: a connect that declares 5 bytes but has 2, a message
    // that declares 65535 bytes but has 1, and a type 7 that declares 65535 values.
    const Bytes cases[] = {
        header(1),
        header(1) + Bytes{5, 'a', 'b'},
        header(3) + Bytes{1, 0, 0},
        header(4),
        header(5) + Bytes{1},
        header(5) + Bytes{0xFF, 0xFF, 'a'},
        header(6) + Bytes{1, 0, 2, 0, 0, 0, 3, 0, 0},
        header(6) + Bytes{1, 0, 2, 0, 0, 0, 3, 0, 0, 0, 9, 0, 'a'},
        header(7) + Bytes{1},
        header(7) + Bytes{1, 0, 0xFF, 0xFF, 1, 2, 3, 4},
        header(7) + Bytes{1, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7},
    };
    for (const Bytes& wire : cases)
    {
        SCOPED_TRACE(wire.size());
        EXPECT_EQ(decode(wire, MessagePacket{filled(3)}).index(), 0u);
    }
}

TEST(PacketCodec, ReadingOverwritesAPacketInPlace)
{
    Packet packet = MessagePacket{filled(100, 'a')};
    // The result holds exactly the two decoded bytes; none of the old 100 remain.
    packet = decode(header(5) + Bytes{2, 0, 'b', 'c'}, packet);
    EXPECT_EQ(packet, Packet(MessagePacket{{'b', 'c'}}));

    packet = decode(header(1) + Bytes{0}, packet);
    EXPECT_EQ(packet, Packet(ConnectPacket{}));

    // Trailing bytes after the fields are ignored.
    EXPECT_EQ(decode(header(2) + Bytes{1, 2, 3}), Packet(DisconnectPacket{}));
}

TEST(PacketCodec, RoundTripOfLargeRandomPackets)
{
    std::vector<char> bytes(65535);
    // Patterns derived from the index fill the largest counts the two-byte lengths allow, 65535.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + 7);
    std::vector<std::uint32_t> values(65535);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint32_t>(i * 2654435761u);

    for (const Packet& packet : {Packet(MessagePacket{bytes}), Packet(ReservedPacket6{9, 8, 7, bytes}),
                                 Packet(ReservedPacket7{6, values})})
        EXPECT_EQ(decode(encode(packet)), packet);
}

// The message fast path agrees with the stream codec on every datagram: it encodes the same bytes,
// decodes exactly the datagrams that read as a message packet, and declines the rest.
TEST(PacketCodec, MessageFastPathMatchesTheStreamCodec)
{
    for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(64), std::size_t(1200), std::size_t(65535)})
    {
        SCOPED_TRACE(size);
        std::vector<char> bytes(size);
        for (std::size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i * 31 + 1);
        std::vector<char> out{'s', 't', 'a', 'l', 'e'};
        // out starts with stale content that must be replaced, not appended to.
        encodeMessagePacket(out, bytes.data(), bytes.size());
        EXPECT_EQ(bytesOf(out), encode(MessagePacket{bytes}));
    }
    std::vector<char> out{'s', 't', 'a', 'l', 'e'};
    const std::vector<char> tooLong(65536);
    EXPECT_THROW(encodeMessagePacket(out, tooLong.data(), tooLong.size()), DataStream::ListSizeException);
    // When the length overflows, the function throws and leaves out empty.
    EXPECT_TRUE(out.empty());

    const Bytes datagrams[] = {
        {},
        header(5),
        header(5) + Bytes{1},
        header(5) + Bytes{0, 0},
        header(5) + Bytes{3, 0, 'a', 'b'},
        header(5) + Bytes{3, 0, 'a', 'b', 'c'},
        header(5) + Bytes{2, 0, 'a', 'b', 'c', 'd'},
        header(5) + Bytes{0xFF, 0xFF, 'a'},
        Bytes{0x98, 0x90, 0x09, 0x00, 5, 1, 0, 'a'},
        header(1) + Bytes{1, 'a'},
        header(6) + Bytes{1, 0, 'a'},
        header(3) + Bytes{1, 0, 0, 0},
        Bytes{0x99, 0x90, 0x09, 0x00, 5, 1, 0, 'a'},
    };
    for (const Bytes& wire : datagrams)
    {
        SCOPED_TRACE(wire.size());
        // The stream decoder is the reference: decoded must be true exactly when it yields a
        // message packet, and the payload must then equal its bytes. For example, {3, 0, 'a', 'b'}
        // is truncated and declined, {2, 0, 'a', 'b', 'c', 'd'} decodes to "ab", and a 0x98 first
        // byte or another type is declined.
        const Packet reference = decode(wire);
        std::vector<char> payload{'k', 'e', 'p', 't'};
        const bool decoded = decodeMessagePacket(reinterpret_cast<const char*>(wire.data()), wire.size(), payload);
        EXPECT_EQ(decoded, reference.index() == PacketMessage);
        if (decoded)
            EXPECT_EQ(payload, std::get<MessagePacket>(reference).bytes);
        else
            EXPECT_EQ(payload, (std::vector<char>{'k', 'e', 'p', 't'}));
    }
}
