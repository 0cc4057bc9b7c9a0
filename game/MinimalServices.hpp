#pragma once

// The least that the client's game objects call on services whose own libraries are not in the
// engine yet: the Mumble link. It keeps the
// game's construction, clean-up and bridge list in their final shape; it goes as soon as the
// real service and its script table are there.

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class GraphicsManager;
    class ResourceLoader;
}

namespace kvn::minimal
{
    // The Mumble positional-audio link: never linked.
    class MumbleLink
    {
    };
}

namespace lua::minimal
{
    // Bridges that register no function yet, one class per script table so that the bridge list
    // reads as it will.
    class MumbleLinkBridge : public AbstractBridge
    {
    public:
        explicit MumbleLinkBridge(kvn::minimal::MumbleLink*) {}
        void registerFunctions(StateHandle&) override {}
    };
}
