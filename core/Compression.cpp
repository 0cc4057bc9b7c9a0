/*
 * Compresses and decompresses byte buffers in two formats: zstd frames without the magic number,
 * each tagged with a dictionary id, and zlib streams prefixed with a 4-byte little-endian
 * uncompressed size. ZstdCompressor and ZstdDecompressor each own a library context and one reused
 * output buffer. Every call resets the session, attaches the dictionary found by id (id 0 maps to
 * null, which means none), then streams output to a sink in pieces no larger than that buffer. The
 * string and vector forms collect those pieces and throw on failure. DataCompressor loads the same
 * dictionary files into both directions, so ids written by one are found by the other. The define
 * must come before zstd.h to expose the advanced calls and the magicless format.
 */
#define ZSTD_STATIC_LINKING_ONLY
#include "core/Compression.hpp"

#include <cstring>
#include <stdexcept>

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"

namespace
{
const cfg::TypedKey<std::string> dictionaryPathKey("kvn.game.assets.compression.dictionaryPath");

// Body of every collecting sink; it works for both std::string and std::vector<char>.
template <typename Container> void appendTo(Container& out, const char* data, std::size_t size)
{
    out.insert(out.end(), data, data + size);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// ZstdCompressor

ZstdCompressor::ZstdCompressor()
{
    context = ZSTD_createCCtx();
    if (!context)
        throw std::runtime_error("Compression context creation failed");
    // The library's recommended output size; the sink gets a pointer into this buffer, which is
    // overwritten by the next piece.
    outBuffer.resize(ZSTD_CStreamOutSize());
    // A rejected parameter is only logged and the constructor goes on. The settings drop the
    // content size and magic number and keep the dictionary id, which is what
    // ZstdDecompressor::decompress reads to choose its dictionary.
    const auto set = [this](ZSTD_cParameter parameter, int value) {
        const std::size_t result = ZSTD_CCtx_setParameter(context, parameter, value);
        if (ZSTD_isError(result))
            logger.error("Error during compression: {}", ZSTD_getErrorName(result));
    };
    set(ZSTD_c_compressionLevel, level);
    set(ZSTD_c_contentSizeFlag, 0);
    set(ZSTD_c_dictIDFlag, 1);
    set(ZSTD_c_format, ZSTD_f_zstd1_magicless);
    // Reserves id 0: compress with id 0 attaches a null dictionary, and addDictionary can never
    // register 0 because it is already present.
    dictionaries.emplace(0, nullptr);
}

ZstdCompressor::~ZstdCompressor()
{
    // Frees each dictionary, including the null entry, which the library accepts.
    clearDictionaries();
    ZSTD_freeCCtx(context);
}

std::uint32_t ZstdCompressor::addDictionary(const void* data, std::size_t size)
{
    // The dictionary is digested at this compressor's level and keeps its own copy of the data, so
    // the caller's buffer may be reused afterwards.
    ZSTD_CDict* dictionary = ZSTD_createCDict(data, size, level);
    if (!dictionary)
    {
        logger.error("Invalid dictionary data");
        return 0;
    }
    // Raw content without a zstd dictionary header yields id 0, which collides with the reserved
    // entry and is reported as "Invalid".
    const std::uint32_t id = ZSTD_getDictID_fromCDict(dictionary);
    if (dictionaries.count(id) != 0)
    {
        logger.warn("{} dictID {}", id == 0 ? "Invalid" : "Duplicate", id);
        ZSTD_freeCDict(dictionary);
        return 0;
    }
    dictionaries.emplace(id, dictionary);
    return id;
}

bool ZstdCompressor::compress(const void* data, std::size_t size, const CompressionSink& sink,
                              std::uint64_t dictionaryId)
{
    // Checked before narrowing, so an id such as 0x100000001 is refused instead of truncating to 1
    // and picking dictionary 1.
    const auto found = dictionaryId > 0xFFFFFFFFull ? dictionaries.end()
                                                      : dictionaries.find(static_cast<std::uint32_t>(dictionaryId));
    if (found == dictionaries.end())
    {
        logger.error("Compression failed: unknown dictionary ID {}", dictionaryId);
        return false;
    }
    // Drops any half-written frame left by an earlier failed call but keeps the parameters set in
    // the constructor.
    std::size_t result = ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
    if (!ZSTD_isError(result))
        result = ZSTD_CCtx_refCDict(context, found->second);
    if (ZSTD_isError(result))
    {
        logger.error("Error during compression: {}", ZSTD_getErrorName(result));
        return false;
    }
    ZSTD_inBuffer in{data, size, 0};
    while (true)
    {
        ZSTD_outBuffer out{outBuffer.data(), outBuffer.size(), 0};
        // With ZSTD_e_end the return value counts bytes still to flush; 0 means the frame is
        // complete. Empty input still produces a complete empty frame.
        const std::size_t remaining = ZSTD_compressStream2(context, &out, &in, ZSTD_e_end);
        if (ZSTD_isError(remaining))
        {
            logger.error("Error during compression: {}", ZSTD_getErrorName(remaining));
            return false;
        }
        if (out.pos > 0)
            sink(outBuffer.data(), out.pos);
        if (remaining == 0)
            return true;
    }
}

std::string ZstdCompressor::compress(const void* data, std::size_t size, std::uint64_t dictionaryId)
{
    std::string result;
    if (!compress(data, size, [&](const char* piece, std::size_t n) { appendTo(result, piece, n); }, dictionaryId))
        throw std::runtime_error("Failed to compress data");
    return result;
}

// Builds into a local and moves it in, so out is left untouched when this throws.
void ZstdCompressor::compress(const void* data, std::size_t size, std::uint64_t dictionaryId, std::vector<char>& out)
{
    std::vector<char> result;
    if (!compress(data, size, [&](const char* piece, std::size_t n) { appendTo(result, piece, n); }, dictionaryId))
        throw std::runtime_error("Failed to compress data");
    out = std::move(result);
}

void ZstdCompressor::clearDictionaries()
{
    for (auto& entry : dictionaries)
        ZSTD_freeCDict(entry.second);
    dictionaries.clear();
    dictionaries.emplace(0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// ZstdDecompressor

ZstdDecompressor::ZstdDecompressor()
{
    context = ZSTD_createDCtx();
    if (!context)
        throw std::runtime_error("Decompression context creation failed");
    outBuffer.resize(ZSTD_DStreamOutSize());
    // Must match the compressor's magicless format, or no frame it writes would parse.
    const std::size_t result = ZSTD_DCtx_setParameter(context, ZSTD_d_format, ZSTD_f_zstd1_magicless);
    if (ZSTD_isError(result))
        logger.error("Error during decompression: {}", ZSTD_getErrorName(result));
    dictionaries.emplace(0, nullptr);
}

ZstdDecompressor::~ZstdDecompressor()
{
    clearDictionaries();
    ZSTD_freeDCtx(context);
}

std::uint32_t ZstdDecompressor::addDictionary(const void* data, std::size_t size)
{
    ZSTD_DDict* dictionary = ZSTD_createDDict(data, size);
    if (!dictionary)
    {
        logger.error("Invalid dictionary data");
        return 0;
    }
    const std::uint32_t id = ZSTD_getDictID_fromDDict(dictionary);
    if (dictionaries.count(id) != 0)
    {
        logger.warn("{} dictID {}", id == 0 ? "Invalid" : "Duplicate", id);
        ZSTD_freeDDict(dictionary);
        return 0;
    }
    dictionaries.emplace(id, dictionary);
    return id;
}

bool ZstdDecompressor::decompress(const void* data, std::size_t size, const CompressionSink& sink)
{
    // Empty input is refused before the library sees it.
    if (size == 0)
        return false;
    std::size_t result = ZSTD_DCtx_reset(context, ZSTD_reset_session_only);
    ZSTD_frameHeader header;
    std::memset(&header, 0, sizeof(header));
    if (!ZSTD_isError(result))
    {
        // Returns 0 once the header is parsed, a positive byte count when more input is needed, or
        // an error code.
        result = ZSTD_getFrameHeader_advanced(&header, data, size, ZSTD_f_zstd1_magicless);
        // Too short for a whole header: decode as a frame without dictionary (and fail there).
        if (!ZSTD_isError(result) && result > 0)
            std::memset(&header, 0, sizeof(header));
    }
    if (ZSTD_isError(result))
    {
        logger.error("Error during decompression: {}", ZSTD_getErrorName(result));
        return false;
    }
    // A frame without a dictionary has dictID 0 and finds the reserved null entry.
    const auto found = dictionaries.find(header.dictID);
    if (found == dictionaries.end())
    {
        logger.error("Decompression failed: unknown dictionary ID {}", header.dictID);
        return false;
    }
    // Attaching null detaches whatever dictionary the previous frame used.
    result = ZSTD_DCtx_refDDict(context, found->second);
    if (ZSTD_isError(result))
    {
        logger.error("Error during decompression: {}", ZSTD_getErrorName(result));
        return false;
    }
    ZSTD_inBuffer in{data, size, 0};
    while (true)
    {
        ZSTD_outBuffer out{outBuffer.data(), outBuffer.size(), 0};
        // Returns 0 once a frame is fully decoded and flushed; the loop stops there, which is why
        // bytes after the first frame are ignored.
        const std::size_t remaining = ZSTD_decompressStream(context, &out, &in);
        if (ZSTD_isError(remaining))
        {
            logger.error("Error during decompression: {}", ZSTD_getErrorName(remaining));
            return false;
        }
        if (out.pos > 0)
            sink(outBuffer.data(), out.pos);
        if (remaining == 0)
            return true;
        // All input used, nothing produced and the frame still open: it was cut short.
        if (in.pos == in.size && out.pos == 0)
        {
            logger.error("Error during decompression: {}", ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
            return false;
        }
    }
}

std::string ZstdDecompressor::decompress(const void* data, std::size_t size)
{
    std::string result;
    if (!decompress(data, size, [&](const char* piece, std::size_t n) { appendTo(result, piece, n); }))
        throw std::runtime_error("Failed to decompress data");
    return result;
}

// Like the compressor, out changes only when decoding succeeded.
void ZstdDecompressor::decompress(const void* data, std::size_t size, std::vector<char>& out)
{
    std::vector<char> result;
    if (!decompress(data, size, [&](const char* piece, std::size_t n) { appendTo(result, piece, n); }))
        throw std::runtime_error("Failed to decompress data");
    out = std::move(result);
}

void ZstdDecompressor::clearDictionaries()
{
    for (auto& entry : dictionaries)
        ZSTD_freeDDict(entry.second);
    dictionaries.clear();
    dictionaries.emplace(0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// DataCompressor

DataCompressor::DataCompressor() = default;

DataCompressor::DataCompressor(const cfg::Config& config, res::AbstractSource& source)
{
    loadDictionaries(config, source);
}

void DataCompressor::loadDictionaries(const cfg::Config& config, res::AbstractSource& source)
{
    // An empty value turns dictionary loading off.
    const std::string path = config.getString(dictionaryPathKey);
    if (path.empty())
    {
        logger.debug("Skipping ZSTD dictionaries due to empty load path");
        return;
    }
    logger.debug("Loading ZSTD dictionaries from '{}'", path);
    // The returned paths are passed straight to load.
    const std::vector<std::string> files = source.list(path, res::FILES | res::FULL_PATH);
    std::vector<char> buffer;
    for (const std::string& file : files)
    {
        // One buffer serves every file; both dictionary builders keep their own copies, so
        // overwriting it on the next file is harmless.
        if (!source.load(file, buffer))
        {
            logger.warn("Failed to open dictionary file '{}'", file);
            continue;
        }
        logger.debug("Loading ZSTD dictionary from '{}'...", file);
        // Both directions read the id from the same file content, so a dictionary that loads in
        // both has the same id in each.
        if (compressor.addDictionary(buffer.data(), buffer.size()) == 0)
            logger.warn("Failed to load dictionary file '{}' for compression", file);
        if (decompressor.addDictionary(buffer.data(), buffer.size()) == 0)
            logger.warn("Failed to load dictionary file '{}' for decompression", file);
    }
}

void DataCompressor::clearDictionaries()
{
    compressor.clearDictionaries();
    decompressor.clearDictionaries();
}

std::string DataCompressor::compress(const std::string& data, std::uint64_t dictionaryId)
{
    // No dictionary is loaded by the default constructor, so only id 0 works until
    // loadDictionaries runs.
    return compressor.compress(data.data(), data.size(), dictionaryId);
}

std::string DataCompressor::decompress(const std::string& data)
{
    return decompressor.decompress(data.data(), data.size());
}

// ---------------------------------------------------------------------------------------------
// zlib compressed buffers

namespace
{
// Above this the size header and the worst-case room (n + 16 + n / 10) stop fitting 32 bits.
constexpr std::uint64_t maxZlibInput = 3904515709ull;
// Deflate cannot expand data by more than about 1032:1, so a stated size beyond this bound
// cannot be produced by the stream that follows it.
constexpr std::uint64_t zlibExpansion = 1032;
// Keeps tiny inputs usable: a 4-byte header with an empty stream may state up to 64 bytes (1032 *
// 0 + 64).
constexpr std::uint64_t zlibSlack = 64;

template <typename Container> bool zlibCompressInto(const void* data, std::size_t size, Container& out, int level)
{
    if (size > maxZlibInput)
        return false;
    const std::uint32_t n = static_cast<std::uint32_t>(size);
    // For example, n = 1000 gives capacity 1116: 4 header bytes and 1112 bytes of room for zlib.
    const std::uint32_t capacity = n + 16 + n / 10;
    Container result(capacity, 0);
    // Written one byte at a time, so the header is little-endian on any host.
    for (int i = 0; i < 4; ++i)
        result[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    static const Bytef empty = 0;
    uLongf room = capacity - 4;
    // Points zlib at a real byte even when an empty container's data() is null.
    const Bytef* source = size > 0 ? static_cast<const Bytef*>(data) : &empty;
    // compress2 turns room into the bytes actually written; any non-OK result, such as a level
    // outside zlib's range, leaves out unchanged.
    if (compress2(reinterpret_cast<Bytef*>(result.data()) + 4, &room, source, size, level) != Z_OK)
        return false;
    result.resize(4 + room);
    // The result lives in its own container until this move, so the in-place forms can read their
    // input from the same object they overwrite.
    out = std::move(result);
    return true;
}

template <typename Container> bool zlibDecompressInto(const void* data, std::size_t size, Container& out)
{
    if (size < 4)
        return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    const std::uint32_t n = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
    // size is at least 4 here, so size - 4 cannot wrap. For example, 104 input bytes carry 100
    // stream bytes, which allow at most 1032 * 100 + 64 = 103264 stated bytes.
    if (n > zlibExpansion * (size - 4) + zlibSlack)
        return false;
    Container result(n, 0);
    uLongf produced = n;
    // A stream that inflates past n is not Z_OK, and one that stops short leaves produced below n;
    // both fail.
    if (uncompress(reinterpret_cast<Bytef*>(result.data()), &produced, bytes + 4, size - 4) != Z_OK || produced != n)
        return false;
    out = std::move(result);
    return true;
}
} // namespace

bool zlibCompress(std::string& data, std::int32_t level)
{
    // Input and output are the same string, which is safe because zlibCompressInto builds into a
    // separate container first.
    return zlibCompressInto(data.data(), data.size(), data, level);
}

bool zlibCompress(std::vector<char>& data, std::int32_t level)
{
    return zlibCompressInto(data.data(), data.size(), data, level);
}

bool zlibCompress(const void* data, std::size_t size, std::string& out, std::int32_t level)
{
    return zlibCompressInto(data, size, out, level);
}

bool zlibCompress(const void* data, std::size_t size, std::vector<char>& out, std::int32_t level)
{
    return zlibCompressInto(data, size, out, level);
}

bool zlibDecompress(std::string& data)
{
    // As with compression, data is replaced only after the whole stream has inflated to its stated
    // size.
    return zlibDecompressInto(data.data(), data.size(), data);
}

bool zlibDecompress(std::vector<char>& data)
{
    return zlibDecompressInto(data.data(), data.size(), data);
}

bool zlibDecompress(const void* data, std::size_t size, std::string& out)
{
    return zlibDecompressInto(data, size, out);
}

bool zlibDecompress(const void* data, std::size_t size, std::vector<char>& out)
{
    // Also called for caller-owned memory; out is written only on success.
    return zlibDecompressInto(data, size, out);
}
