// Decompression of outside data: zlib buffers (a 32-bit size, then the stream) and zstd frames
// in the magicless format. zstd output has no limit (valid data can be that large), so it is
// taken through a sink that keeps nothing.

#include <string>
#include <vector>

#include "core/Compression.hpp"
#include "fuzz/FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    std::vector<char> out;
    zlibDecompress(data, size, out);

    static ZstdDecompressor decompressor;
    std::size_t produced = 0;
    decompressor.decompress(data, size, [&](const char*, std::size_t n) { produced += n; });
    return 0;
}
