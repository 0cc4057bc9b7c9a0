#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

class DataStream;

namespace kvn::net
{

// The engine's UDP protocol: one packet per datagram. Wire format (little-endian, no gaps):
//   u32 magic 0x00099099 | u8 type | the fields of the type
// The type byte is the index of the alternative in Packet.

// Type 1. From a client: a connect request with its identity (at most 255 bytes). From the
// server: the acceptance, always with an empty identity.
struct ConnectPacket
{
    std::string identity;
    bool operator==(const ConnectPacket&) const = default;
};

// Type 2: the sender ends the connection.
struct DisconnectPacket
{
    bool operator==(const DisconnectPacket&) const = default;
};

// Type 3: a ping; the id comes from the sender's PingTracker.
struct PingPacket
{
    std::uint32_t id = 0;
    bool operator==(const PingPacket&) const = default;
};

// Type 4: the answer to a ping, echoing its id.
struct PingResponsePacket
{
    std::uint32_t id = 0;
    bool operator==(const PingResponsePacket&) const = default;
};

// Type 5: one application message of at most 65535 bytes (the UDP ends send at most 65500, all
// a datagram holds).
struct MessagePacket
{
    std::vector<char> bytes;
    bool operator==(const MessagePacket&) const = default;
};

// Type 6: decoded but never sent; connections treat it as an unrecognised type.
struct ReservedPacket6
{
    std::uint16_t value16 = 0;
    std::uint32_t valueA = 0;
    std::uint32_t valueB = 0;
    std::vector<char> bytes;
    bool operator==(const ReservedPacket6&) const = default;
};

// Type 7: decoded but never sent; connections treat it as an unrecognised type.
struct ReservedPacket7
{
    std::uint16_t value16 = 0;
    std::vector<std::uint32_t> values;
    bool operator==(const ReservedPacket7&) const = default;
};

// Type 0 (monostate) is what a reader leaves for a datagram it does not recognise.
using Packet = std::variant<std::monostate, ConnectPacket, DisconnectPacket, PingPacket, PingResponsePacket,
                            MessagePacket, ReservedPacket6, ReservedPacket7>;

enum PacketType : std::uint8_t
{
    PacketEmpty = 0,
    PacketConnect = 1,
    PacketDisconnect = 2,
    PacketPing = 3,
    PacketPingResponse = 4,
    PacketMessage = 5,
    PacketReserved6 = 6,
    PacketReserved7 = 7
};

constexpr std::uint32_t PacketMagic = 0x00099099;
// The largest datagram a socket is asked to receive.
constexpr std::size_t MaxDatagramSize = 65536;

inline int getPacketType(const Packet& packet)
{
    return static_cast<int>(packet.index());
}

// Sets the stream's size-prefix width to 2 (it stays 2) and appends the packet. An identity over
// 255 bytes, or a byte vector or list over 65535 entries, throws DataStream::ListSizeException.
// An empty packet (type 0) writes nothing.
DataStream& writePacket(DataStream& stream, const Packet& packet);

// Sets the stream's size-prefix width to 2 and reads one packet. A bad magic or a type byte of 0
// or above 7 leaves the packet as it was. A datagram that ends before the fields its type and
// its length prefixes declare leaves an empty packet (type 0), allocating nothing for the
// missing bytes. A packet already holding the alternative read is overwritten in place.
DataStream& readPacket(DataStream& stream, Packet& packet);

// The message packet (type 5) without a stream or a Packet, byte for byte what writePacket and
// readPacket give: the connections' common case. encodeMessagePacket replaces `out` with the
// packet (over 65535 bytes throws DataStream::ListSizeException and leaves `out` empty).
void encodeMessagePacket(std::vector<char>& out, const char* bytes, std::size_t size);
// The payload of a datagram that is a whole message packet (trailing bytes ignored, as readPacket
// does), or false with `out` untouched for any other datagram, which readPacket then decodes.
bool decodeMessagePacket(const char* data, std::size_t size, std::vector<char>& out);

} // namespace kvn::net
