/*
 * Exposes the game's compressor to scripts: any std::exception thrown while compressing or
 * decompressing becomes a logged error and an empty result instead of reaching Lua.
 */
#include "script/bridge/CompressionBridge.hpp"

#include <exception>

#include "core/Compression.hpp"

namespace lua
{
    CompressionBridge::CompressionBridge(DataCompressor* compressor) : compressor(compressor) {}

    void CompressionBridge::registerFunctions(StateHandle& state)
    {
        // The lambdas capture the bridge itself, so it must outlive every Lua state holding these
        // functions.
        registerFunction(state, "zstd.compress",
                         [this](std::string data, std::uint64_t dictionaryId) { return compress(data, dictionaryId); });
        registerFunction(state, "zstd.decompress", [this](std::string data) { return decompress(data); });
    }

    std::optional<std::string> CompressionBridge::compress(const std::string& data, std::uint64_t dictionaryId)
    {
        try
        {
            // Exceptions not derived from std::exception pass through this catch and leave the
            // call.
            return compressor->compress(data, dictionaryId);
        }
        catch (const std::exception& e)
        {
            logger.error("Error during compression: {}", e.what());
            return std::nullopt;
        }
    }

    std::optional<std::string> CompressionBridge::decompress(const std::string& data)
    {
        try
        {
            return compressor->decompress(data);
        }
        catch (const std::exception& e)
        {
            logger.error("Error during decompression: {}", e.what());
            return std::nullopt;
        }
    }
}
