#pragma once

#include <functional>
#include <memory>

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    // The Mumble positional-audio link every network game owns, as the game sees it. The link's
    // library sits above the game objects, so the client application installs a factory for it;
    // without one a game gets the null link, whose `mumble` table has no functions.
    class AbstractMumbleService
    {
    public:
        virtual ~AbstractMumbleService() = default;
        // The `mumble` table over this link; the game keeps the service as long as the bridge.
        virtual std::shared_ptr<lua::AbstractBridge> createBridge() = 0;
    };

    class NullMumbleService : public AbstractMumbleService
    {
    public:
        // A bridge that registers nothing.
        class Bridge : public lua::AbstractBridge
        {
        public:
            void registerFunctions(lua::StateHandle&) override {}
        };

        std::shared_ptr<lua::AbstractBridge> createBridge() override { return std::make_shared<Bridge>(); }
    };

    using MumbleServiceFactory = std::function<std::unique_ptr<AbstractMumbleService>()>;

    // Process-wide; installed by the client application before it builds a game (games on
    // instance threads ask for it too). An empty factory removes it.
    void setMumbleServiceFactory(MumbleServiceFactory factory);
    // The installed factory's service; the null one when none is installed or it makes none.
    std::unique_ptr<AbstractMumbleService> createMumbleService();
}
