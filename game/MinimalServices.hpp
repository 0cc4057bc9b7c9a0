#pragma once

// The least that the client's game objects call on services whose own libraries are not in the
// engine yet: graphics, video, leaderboards, user statistics and the Mumble link. They keep the
// game's construction, clean-up and bridge list in their final shape; each goes as soon as the
// real service and its script table are there.

#include <memory>

#include <SFML/Graphics/Drawable.hpp>

#include "script/lua/AbstractBridge.hpp"

class ArrayContext;

namespace gui3::res
{
    class ResourceManager;
}

namespace kvn
{
    class AbstractGame;
    class ResourceLoader;
}

namespace kvn::minimal
{
    // The game's graphics context: draws an empty draw list.
    class GraphicsManager : public sf::Drawable
    {
    public:
        explicit GraphicsManager(AbstractGame* game) : game(game) {}
        void setArrayContext(ArrayContext* context) { arrayContext = context; }
        void setResourceManager(std::shared_ptr<gui3::res::ResourceManager> manager) { resources = std::move(manager); }
        void reset() {}
        void updateConcurrentFonts() {}

    protected:
        void draw(sf::RenderTarget&, sf::RenderStates) const override {}

    private:
        AbstractGame* game;
        ArrayContext* arrayContext = nullptr;
        std::shared_ptr<gui3::res::ResourceManager> resources;
    };

    // The game's videos by id: none.
    class VideoPlayerManager
    {
    public:
        VideoPlayerManager(GraphicsManager& graphics, ResourceLoader& loader) {}
    };

    // The Mumble positional-audio link: never linked.
    class MumbleLink
    {
    };
}

namespace lua::minimal
{
    // Bridges that register no function yet, one class per script table so that the bridge list
    // reads as it will.
    class GraphicsBridge : public AbstractBridge
    {
    public:
        explicit GraphicsBridge(kvn::minimal::GraphicsManager*) {}
        void registerFunctions(StateHandle&) override {}
    };

    class GraphicsFilterBridge : public AbstractBridge
    {
    public:
        explicit GraphicsFilterBridge(kvn::minimal::GraphicsManager*) {}
        void registerFunctions(StateHandle&) override {}
    };

    class VideoDecoderBridge : public AbstractBridge
    {
    public:
        explicit VideoDecoderBridge(kvn::minimal::VideoPlayerManager*) {}
        void registerFunctions(StateHandle&) override {}
    };

    class LeaderboardBridge : public AbstractBridge
    {
    public:
        explicit LeaderboardBridge(kvn::AbstractGame*) {}
        void registerFunctions(StateHandle&) override {}
    };

    class UserStatsBridge : public AbstractBridge
    {
    public:
        explicit UserStatsBridge(kvn::AbstractGame*) {}
        void registerFunctions(StateHandle&) override {}
    };

    class MumbleLinkBridge : public AbstractBridge
    {
    public:
        explicit MumbleLinkBridge(kvn::minimal::MumbleLink*) {}
        void registerFunctions(StateHandle&) override {}
    };
}
