#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class GraphicsManager;
}

namespace lua
{
    // The `gfx.filter` table: image filters over raw RGBA images in the game's byte arrays. Each
    // function takes one table with "input" and "output" image descriptions ({id, width, height,
    // x1, y1, x2, y2}) and the filter's own keys, and returns nothing.
    class GraphicsFilterBridge : public AbstractBridge
    {
    public:
        explicit GraphicsFilterBridge(kvn::GraphicsManager* graphics);

        void registerFunctions(StateHandle& state) override;

    private:
        kvn::GraphicsManager* graphics;
    };
}
