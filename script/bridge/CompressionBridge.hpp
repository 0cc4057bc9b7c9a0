#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

class DataCompressor;

namespace lua
{
    // The `zstd` table over the game's compressor: frames with an optional dictionary, and their
    // decompression by the dictionary id a frame carries. Failures answer nil and are logged.
    class CompressionBridge : public AbstractBridge
    {
    public:
        explicit CompressionBridge(DataCompressor* compressor);

        void registerFunctions(StateHandle& state) override;

    private:
        std::optional<std::string> compress(const std::string& data, std::uint64_t dictionaryId);
        std::optional<std::string> decompress(const std::string& data);

        DataCompressor* compressor;
        Logger logger{"CompressionBridge"};
    };
}
