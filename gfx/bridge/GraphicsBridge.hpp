#pragma once

#include <cstdint>
#include <string>

#include "gfx/GraphicsManager.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace lua
{
    // The `gfx` table: the graphics context index for the exported functions, images and
    // framebuffers by path, pixels into byte arrays, screenshots, PNG conversion, text drawing
    // from a settings table and immediate redraws, each over the game's graphics manager.
    class GraphicsBridge : public AbstractBridge
    {
    public:
        explicit GraphicsBridge(kvn::GraphicsManager* graphics);

        void registerFunctions(StateHandle& state) override;

        // The settings of gfx.drawText read from its table argument (defaults for a value that is
        // no table).
        static kvn::GraphicsManager::TextDrawSettings readTextDrawSettings(const Object& argument);
        // Encoded image bytes enlarged by the smallest whole factor that reaches both minimums,
        // as PNG; empty when they do not decode or need no enlargement.
        static std::string resizeImageInMemory(const std::string& data, std::int32_t minWidth, std::int32_t minHeight);
        // Image bytes (raw RGBA or an encoded format) as PNG; empty when they do not decode.
        static std::string imageToPNG(const std::string& data);

    private:
        kvn::GraphicsManager* graphics;
    };
}
