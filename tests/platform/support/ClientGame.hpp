#pragma once

// A toolkit application with one interface and a network game in it whose scripts come from
// memory, as the client runs it: for tests of the platform services a game holds.

#include <cstdlib>
#include <memory>
#include <string>

#include "core/cfg/Config.hpp"
#include "core/support/TestGame.hpp"
#include "game/NetworkGame.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/support/TestTree.hpp"
#include "res/SourceAggregator.hpp"
#include "script/lua/Lua.hpp"

namespace platformtest
{
    class ClientGame
    {
    public:
        ClientGame()
        {
            ::setenv("ALSOFT_DRIVERS", "null", 1);
            application.config.setSource(settings);
            application.config.setString("kvn.game.assets.scripts.path", "scripts");
            application.config.setString("kvn.game.assets.scripts.extension", ".lua");
            application.config.setString("kvn.game.assets.scripts.init", "init");
            application.setFramerateLimit(0);
            root->addSource(files, 0, "");
            interface = application.addInterface();
            interface->getRootContainer().setRenderer(&renderer);
        }

        ~ClientGame()
        {
            application.closeAllInterfaces();
            game.reset();
        }

        // Builds the game (without HTTP) in the window and starts scripts that only tick.
        void start(bool primary)
        {
            files->setFile("scripts/init.lua", "bridge.script.setEventFunction(function() end) return true");
            game = std::make_shared<kvn::NetworkGame>(root.get(), primary, nullptr);
            interface->getRootContainer().add(game);
            game->setSize(64, 64);
            game->reset();
        }

        lua::CallResult run(const std::string& code)
        {
            return lua::loadChunk(game->getScriptManager().getState(), code, "test").call();
        }

        gui3test::TestApplication application;
        std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
        std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
        std::shared_ptr<kvn::test::MemorySource> files = std::make_shared<kvn::test::MemorySource>();
        gui3::Renderer renderer;
        gui3::Interface* interface = nullptr;
        std::shared_ptr<kvn::NetworkGame> game;
    };
}
