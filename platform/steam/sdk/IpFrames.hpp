#pragma once

// The stand-in's wire form for IP connections between processes (the loopback socket): a frame is
// a u32 little-endian length (of the kind byte and the payload), the kind byte, then the payload.
// The bytes come from whatever local process connected, so the reader trusts nothing in them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn::steam::sdk::frames
{

// The largest message a connection carries, and so the largest frame.
inline constexpr std::uint32_t MaxMessageSize = 512 * 1024;
inline constexpr std::uint32_t MaxFrameSize = MaxMessageSize + 1;

enum FrameKind : unsigned char
{
    FrameHello = 1,   // client -> host: u64 SteamID of the client
    FrameAccept = 2,  // host -> client: u64 SteamID of the host
    FrameMessage = 3, // the message bytes
    FrameClose = 4    // i32 end reason, then the debug text
};

enum class FrameResult
{
    Incomplete,
    Complete,
    Bad // a length of 0 or above MaxFrameSize: the stream cannot be read on
};

void appendFrame(std::vector<char>& out, FrameKind kind, const void* payload, std::size_t size);
void appendIdFrame(std::vector<char>& out, FrameKind kind, std::uint64_t id);
// Eight bytes, little-endian.
std::uint64_t readId(const char* bytes);
// Four bytes, little-endian: the end reason that opens a close frame.
std::int32_t readReason(const char* bytes);

// Takes the frame that starts at `at` in `in`: on Complete, `kind`, `payload` (pointing into
// `in`) and `size` describe it and `at` moves past it; otherwise nothing changes.
FrameResult takeFrame(const std::vector<char>& in, std::size_t& at, unsigned char& kind, const char*& payload, std::size_t& size);
// Drops the bytes before `at`, the frames already taken.
void compact(std::vector<char>& in, std::size_t at);

} // namespace kvn::steam::sdk::frames
