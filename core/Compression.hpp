#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tsl/robin_map.h>

#include "core/Logger.hpp"

struct ZSTD_CCtx_s;
struct ZSTD_CDict_s;
struct ZSTD_DCtx_s;
struct ZSTD_DDict_s;

namespace cfg
{
class Config;
}
namespace res
{
class AbstractSource;
}

// Receives each piece of output as it is produced.
using CompressionSink = std::function<void(const char* data, std::size_t size)>;

// zstd frames in the magicless format, level 3, carrying the dictionary id and no content size.
// Dictionary id 0 always means "no dictionary". Every library error is logged and answered
// with false (the throwing forms turn it into a runtime error).
class ZstdCompressor
{
public:
    ZstdCompressor();
    ~ZstdCompressor();
    ZstdCompressor(const ZstdCompressor&) = delete;
    ZstdCompressor& operator=(const ZstdCompressor&) = delete;

    // Builds a dictionary and adds it under its own id; 0 when nothing was added (bad data,
    // raw content without an id, or an id already present).
    std::uint32_t addDictionary(const void* data, std::size_t size);
    // One complete frame, handed to the sink piece by piece.
    bool compress(const void* data, std::size_t size, const CompressionSink& sink, std::uint64_t dictionaryId);
    // The frame as a whole; throws std::runtime_error("Failed to compress data").
    std::string compress(const void* data, std::size_t size, std::uint64_t dictionaryId);
    void compress(const void* data, std::size_t size, std::uint64_t dictionaryId, std::vector<char>& out);
    void clearDictionaries();

private:
    ZSTD_CCtx_s* context = nullptr;
    tsl::robin_map<std::uint32_t, ZSTD_CDict_s*> dictionaries;
    int level = 3;
    std::vector<char> outBuffer;
    Logger logger{"ZstdCompressor"};
};

class ZstdDecompressor
{
public:
    ZstdDecompressor();
    ~ZstdDecompressor();
    ZstdDecompressor(const ZstdDecompressor&) = delete;
    ZstdDecompressor& operator=(const ZstdDecompressor&) = delete;

    std::uint32_t addDictionary(const void* data, std::size_t size);
    // Decodes the first frame of the input (later bytes are ignored); a truncated frame fails.
    bool decompress(const void* data, std::size_t size, const CompressionSink& sink);
    // Throws std::runtime_error("Failed to decompress data").
    std::string decompress(const void* data, std::size_t size);
    void decompress(const void* data, std::size_t size, std::vector<char>& out);
    void clearDictionaries();

private:
    ZSTD_DCtx_s* context = nullptr;
    tsl::robin_map<std::uint32_t, ZSTD_DDict_s*> dictionaries;
    std::vector<char> outBuffer;
    Logger logger{"ZstdDecompressor"};
};

// A game's zstd compressor and decompressor sharing one set of dictionaries, loaded from the
// resource folder named by "kvn.game.assets.compression.dictionaryPath".
class DataCompressor
{
public:
    DataCompressor();
    DataCompressor(const cfg::Config& config, res::AbstractSource& source);

    // Adds every plain file directly inside the dictionary folder to both directions. Bad files
    // are logged and skipped; nothing is cleared first.
    void loadDictionaries(const cfg::Config& config, res::AbstractSource& source);
    void clearDictionaries();

    // Both throw std::runtime_error on failure.
    std::string compress(const std::string& data, std::uint64_t dictionaryId);
    std::string decompress(const std::string& data);

private:
    ZstdCompressor compressor;
    ZstdDecompressor decompressor;
    Logger logger{"DataCompressor"};
};

// Compressed buffers: a 32-bit little-endian uncompressed size followed by a zlib stream.
// The in-place forms replace data on success and leave it unchanged on failure.
bool zlibCompress(std::string& data, std::int32_t level);
bool zlibCompress(std::vector<char>& data, std::int32_t level);
bool zlibCompress(const void* data, std::size_t size, std::string& out, std::int32_t level);
bool zlibCompress(const void* data, std::size_t size, std::vector<char>& out, std::int32_t level);

// Succeeds only when the stream inflates to exactly the stated size. A stated size that the
// input could not possibly produce is refused before anything is allocated.
bool zlibDecompress(std::string& data);
bool zlibDecompress(std::vector<char>& data);
bool zlibDecompress(const void* data, std::size_t size, std::string& out);
bool zlibDecompress(const void* data, std::size_t size, std::vector<char>& out);
