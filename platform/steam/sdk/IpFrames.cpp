/*
 * Builds and parses the length-prefixed frames of the loopback IP wire form. The writers append
 * whole frames to an outgoing byte buffer. The reader walks an incoming buffer with a cursor and
 * hands back each complete frame in place. compact then drops the bytes already taken, so the
 * buffer keeps only an unfinished frame.
 */
#include "platform/steam/sdk/IpFrames.hpp"

namespace kvn::steam::sdk::frames
{

void appendFrame(std::vector<char>& out, FrameKind kind, const void* payload, std::size_t size)
{
    // The length counts the kind byte as well as the payload: a 3-byte payload gives length 4,
    // written low byte first as 04 00 00 00, then the kind byte, so the frame is 8 bytes in all.
    const std::uint32_t length = static_cast<std::uint32_t>(size + 1);
    const unsigned char head[5] = {static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24), kind};
    out.insert(out.end(), head, head + 5);
    const auto* bytes = static_cast<const char*>(payload);
    out.insert(out.end(), bytes, bytes + size);
}

void appendIdFrame(std::vector<char>& out, FrameKind kind, std::uint64_t id)
{
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<unsigned char>(id >> (8 * i));
    appendFrame(out, kind, bytes, sizeof(bytes));
}

std::uint64_t readId(const char* bytes)
{
    std::uint64_t id = 0;
    for (int i = 0; i < 8; ++i)
        id |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return id;
}

std::int32_t readReason(const char* bytes)
{
    std::uint32_t reason = 0;
    for (int i = 0; i < 4; ++i)
        reason |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
    return static_cast<std::int32_t>(reason);
}

FrameResult takeFrame(const std::vector<char>& in, std::size_t& at, unsigned char& kind, const char*& payload, std::size_t& size)
{
    // Four bytes are enough to read the length. The kind byte is covered by the check after it,
    // because a valid length is at least 1.
    if (in.size() - at < 4)
        return FrameResult::Incomplete;
    const auto* head = reinterpret_cast<const unsigned char*>(in.data() + at);
    const std::uint32_t length = head[0] | (head[1] << 8) | (head[2] << 16) | (static_cast<std::uint32_t>(head[3]) << 24);
    if (length == 0 || length > MaxFrameSize)
        return FrameResult::Bad;
    if (in.size() - at - 4 < length)
        return FrameResult::Incomplete;
    kind = head[4];
    payload = in.data() + at + 5;
    // The payload is the length minus its one kind byte; a frame with an empty payload has length
    // 1.
    size = length - 1;
    // Moves past the 4 length bytes and then `length` more bytes, which already include the kind
    // byte.
    at += 4 + length;
    return FrameResult::Complete;
}

void compact(std::vector<char>& in, std::size_t at)
{
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace kvn::steam::sdk::frames
