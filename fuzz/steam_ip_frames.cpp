// The Steam stand-in's IP frames as the receiving side reads them: bytes that any local process
// sent to the loopback socket, arriving in pieces. Every complete frame must lie inside what
// arrived and be written back byte for byte by the frame writer; a bad length ends the stream.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.hpp"
#include "platform/steam/sdk/IpFrames.hpp"

using namespace kvn::steam::sdk::frames;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::vector<char> in;
    std::vector<char> rewritten;
    std::size_t fed = 0;
    const std::size_t piece = 1 + size / 5;
    while (fed < size)
    {
        const std::size_t n = std::min(piece, size - fed);
        in.insert(in.end(), data + fed, data + fed + n);
        fed += n;
        std::size_t at = 0;
        unsigned char kind = 0;
        const char* payload = nullptr;
        std::size_t length = 0;
        FrameResult result;
        while ((result = takeFrame(in, at, kind, payload, length)) == FrameResult::Complete)
        {
            if (payload < in.data() || payload + length > in.data() + in.size() || length > MaxMessageSize)
                std::abort();
            appendFrame(rewritten, static_cast<FrameKind>(kind), payload, length);
        }
        if (result == FrameResult::Bad)
            return 0;
        compact(in, at);
    }
    // What was taken, written again, is the input without its unfinished tail. (Nothing taken
    // leaves no bytes to compare, and memcmp may not be handed the null pointer an empty buffer
    // holds.)
    if (rewritten.size() + in.size() != size ||
        (!rewritten.empty() && std::memcmp(rewritten.data(), data, rewritten.size()) != 0))
        std::abort();
    return 0;
}
