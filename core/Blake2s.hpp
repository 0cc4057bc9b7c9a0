#pragma once

#include <cstddef>

#include <blake2.h>

namespace kvn
{
// A BLAKE2s-256 digest of bytes fed in pieces. libb2 (and the OpenMP runtime it pulls in) is
// opened on first use rather than at start-up: most runs never hash anything.
class Blake2s
{
public:
    static constexpr std::size_t DigestSize = BLAKE2S_OUTBYTES;

    // Starts a digest; valid() is false when libb2 cannot be opened or refused to start.
    Blake2s();
    bool valid() const { return started; }
    void update(const void* bytes, std::size_t size);
    // Writes DigestSize bytes to out; false (nothing usable written) when the digest failed.
    bool finish(char* out);

private:
    blake2s_state state{};
    bool started = false;
};
}
