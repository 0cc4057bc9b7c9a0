/*
 * Turns packets into the protocol's byte layout and back, one datagram per packet. writePacket and
 * readPacket go through a DataStream whose size prefixes are 2 bytes wide, except for the connect
 * identity, which uses 1 byte. Both switch on the variant index, which is also the type byte.
 * readPacket checks each declared length against the bytes still in the stream before it sizes
 * anything, and only then fills the packet. encodeMessagePacket and decodeMessagePacket build and
 * parse the same message layout directly with memcpy, without a stream.
 */
#include "net/Packet.hpp"

#include <bit>
#include <cstring>
#include <type_traits>

#include "core/DataStream.hpp"

namespace kvn::net
{

namespace
{
    // The memcpy calls in encodeMessagePacket and decodeMessagePacket copy integers in host byte
    // order, so the wire order only holds on a little-endian host.
    static_assert(std::endian::native == std::endian::little, "packets are little-endian, copied as they lie in memory");

    // Magic, type byte and the 2-byte length of a message packet.
    constexpr std::size_t MessageHeaderSize = 4 + 1 + 2;

    // Bytes left between the position and the end of the stream.
    std::uint64_t remaining(const DataStream& stream)
    {
        std::uint64_t size = stream.getSize();
        std::uint64_t pos = stream.tell();
        // A closed stream, or a position at or past the end, counts as zero bytes left, so the
        // length checks in readPacket fail instead of the subtraction wrapping.
        return stream.isOpen() && pos < size ? size - pos : 0;
    }

    // The alternative T of the packet, reused when the packet already holds one.
    template <typename T> T& assign(Packet& packet)
    {
        // Returning the existing alternative avoids destroying and rebuilding it; readPacket then
        // overwrites every field it read.
        if (T* existing = std::get_if<T>(&packet))
            return *existing;
        return packet.emplace<T>();
    }

    // Reads n raw bytes into `out` (resized to n); the caller has checked they are present.
    template <typename Container> void readBytes(DataStream& stream, Container& out, std::uint32_t n)
    {
        // A zero-length field still clears `out`, but the stream is not asked for an empty read.
        out.resize(n);
        if (n > 0)
            stream.read(out.data(), n);
    }
} // namespace

DataStream& writePacket(DataStream& stream, const Packet& packet)
{
    // Set before the empty-packet return, so the width is 2 even when nothing is written.
    stream.setIndexingSize(2);
    if (packet.index() == PacketEmpty)
        return stream;

    // The type byte is the variant index, so the order of Packet's alternatives is the wire
    // numbering (MessagePacket is index 5, type 5).
    stream << PacketMagic << static_cast<std::uint8_t>(packet.index());
    std::visit(
        [&stream](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ConnectPacket>)
            {
                // Only the identity uses a 1-byte length prefix, which caps it at 255 bytes.
                DataStream::IndexingSizeGuard guard(stream, 1);
                stream << p.identity;
            }
            else if constexpr (std::is_same_v<T, PingPacket> || std::is_same_v<T, PingResponsePacket>)
                stream << p.id;
            else if constexpr (std::is_same_v<T, MessagePacket>)
                stream << p.bytes;
            else if constexpr (std::is_same_v<T, ReservedPacket6>)
                stream << p.value16 << p.valueA << p.valueB << p.bytes;
            else if constexpr (std::is_same_v<T, ReservedPacket7>)
            {
                stream << p.value16;
                // The count is written through writeSize under the 2-byte width, followed by 4
                // bytes per value.
                stream.writeSize(static_cast<std::uint32_t>(p.values.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : p.values.size()));
                for (std::uint32_t v : p.values)
                    stream << v;
            }
        },
        packet);
    return stream;
}

DataStream& readPacket(DataStream& stream, Packet& packet)
{
    stream.setIndexingSize(2);
    // 5 is the 4-byte magic plus the 1-byte type. Anything shorter returns with the packet
    // untouched, not emptied.
    if (remaining(stream) < 5)
        return stream;

    std::uint32_t magic = 0;
    std::uint8_t type = 0;
    stream >> magic;
    if (magic != PacketMagic)
        return stream;
    stream >> type;

    // Every length is checked against the bytes actually present before anything is sized for
    // it; a datagram that ends early becomes an empty packet.
    auto truncated = [&packet]() { packet.emplace<std::monostate>(); };

    switch (type)
    {
    case PacketConnect:
    {
        // One byte must be present for the identity's length prefix before it is read.
        if (remaining(stream) < 1)
            return truncated(), stream;
        DataStream::IndexingSizeGuard guard(stream, 1);
        std::uint32_t n = stream.readSize();
        // For example, a prefix of 10 with 6 bytes left gives an empty packet, and no 10-byte
        // string is ever allocated.
        if (remaining(stream) < n)
            return truncated(), stream;
        readBytes(stream, assign<ConnectPacket>(packet).identity, n);
        break;
    }
    // Disconnect has no fields; any bytes after the type are ignored.
    case PacketDisconnect:
        assign<DisconnectPacket>(packet);
        break;
    case PacketPing:
    case PacketPingResponse:
    {
        if (remaining(stream) < 4)
            return truncated(), stream;
        // The id goes into a local first, so that the alternative is picked only after the 4 bytes
        // have been read.
        std::uint32_t id = 0;
        stream >> id;
        if (type == PacketPing)
            assign<PingPacket>(packet).id = id;
        else
            assign<PingResponsePacket>(packet).id = id;
        break;
    }
    case PacketMessage:
    {
        // The 2 bytes here are the message length prefix.
        if (remaining(stream) < 2)
            return truncated(), stream;
        std::uint32_t n = stream.readSize();
        if (remaining(stream) < n)
            return truncated(), stream;
        readBytes(stream, assign<MessagePacket>(packet).bytes, n);
        break;
    }
    case PacketReserved6:
    {
        // 12 bytes: the u16, two u32 values and the 2-byte length prefix of the bytes.
        if (remaining(stream) < 2 + 4 + 4 + 2)
            return truncated(), stream;
        std::uint16_t value16 = 0;
        std::uint32_t valueA = 0, valueB = 0;
        // These are read into locals, so the packet changes only once the byte length has also
        // been checked.
        stream >> value16 >> valueA >> valueB;
        std::uint32_t n = stream.readSize();
        if (remaining(stream) < n)
            return truncated(), stream;
        ReservedPacket6& p = assign<ReservedPacket6>(packet);
        p.value16 = value16;
        p.valueA = valueA;
        p.valueB = valueB;
        readBytes(stream, p.bytes, n);
        break;
    }
    case PacketReserved7:
    {
        if (remaining(stream) < 2 + 2)
            return truncated(), stream;
        std::uint16_t value16 = 0;
        stream >> value16;
        std::uint32_t n = stream.readSize();
        // The product is widened to 64 bits so that it cannot wrap. A count of 0x40000000 gives
        // 2^32 here, which 32-bit arithmetic would turn into 0 and let through.
        if (remaining(stream) < std::uint64_t(n) * 4)
            return truncated(), stream;
        ReservedPacket7& p = assign<ReservedPacket7>(packet);
        p.value16 = value16;
        // The resize happens only after the check, so a bogus count allocates nothing.
        p.values.resize(n);
        for (std::uint32_t& v : p.values)
            stream >> v;
        break;
    }
    default:
        // 0 and 8..255: not a packet of this protocol; the packet keeps what it held.
        break;
    }
    return stream;
}

void encodeMessagePacket(std::vector<char>& out, const char* bytes, std::size_t size)
{
    out.clear();
    // The length field is 16 bits. The throw comes after the clear, so `out` is left empty.
    if (size > 0xFFFF)
        throw DataStream::ListSizeException(size, 0xFFFF);
    constexpr std::uint32_t magic = PacketMagic;
    const auto length = static_cast<std::uint16_t>(size);
    // The header layout is bytes 0–3 magic, byte 4 type and bytes 5–6 length, matching what
    // writePacket emits.
    char header[MessageHeaderSize];
    std::memcpy(header, &magic, 4);
    header[4] = static_cast<char>(PacketMessage);
    std::memcpy(header + 5, &length, 2);
    // Appended rather than resized and overwritten: the payload is written once, not zeroed first.
    out.insert(out.end(), header, header + MessageHeaderSize);
    out.insert(out.end(), bytes, bytes + size);
}

bool decodeMessagePacket(const char* data, std::size_t size, std::vector<char>& out)
{
    if (size < MessageHeaderSize)
        return false;
    std::uint32_t magic = 0;
    std::uint16_t length = 0;
    std::memcpy(&magic, data, 4);
    std::memcpy(&length, data + 5, 2);
    // The first check guarantees size ≥ 7, so the subtraction cannot wrap. With size 10 and length
    // 5, 3 < 5 rejects the datagram.
    if (magic != PacketMagic || static_cast<std::uint8_t>(data[4]) != PacketMessage || size - MessageHeaderSize < length)
        return false;
    // Bytes past the declared length are dropped.
    out.assign(data + MessageHeaderSize, data + MessageHeaderSize + length);
    return true;
}

} // namespace kvn::net
