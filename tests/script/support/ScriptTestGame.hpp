#pragma once

// A game for script tests: it owns a ScriptManager with every bridge of this folder, reads its
// settings from a JSON layer the test can change, loads scripts from memory, and drives the
// manager the way the real game objects do (reset with the shutdown event first, ticks that stop
// at the first uncaught error, the shutdown event when it goes).

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "core/Compression.hpp"
#include "core/Logger.hpp"
#include "core/PerformanceCounter.hpp"
#include "core/cfg/Config.hpp"
#include "core/support/TestGame.hpp"
#include "script/ScriptManager.hpp"
#include "script/bridge/CompressionBridge.hpp"
#include "script/bridge/ConfigBridge.hpp"
#include "script/bridge/ConsoleBridge.hpp"
#include "script/bridge/CoreBridge.hpp"
#include "script/bridge/DebugBridge.hpp"
#include "script/bridge/PerformanceBridge.hpp"
#include "script/bridge/ScriptBridge.hpp"
#include "script/lua/Lua.hpp"
#include "support/LogCapture.hpp"

namespace kvn::test
{
    // Resources in memory, some of which also name a file on disk.
    class ScriptSource : public MemorySource
    {
    public:
        void setSystemPath(const std::string& path, std::string systemPath)
        {
            systemPaths[res::normalizePath(path)] = std::move(systemPath);
        }

        std::string getSystemPath(const std::string& path) override
        {
            auto it = systemPaths.find(res::normalizePath(path));
            return it == systemPaths.end() ? std::string() : it->second;
        }

    private:
        std::map<std::string, std::string> systemPaths;
    };

    class ScriptTestGame : public TestGame
    {
    public:
        ScriptTestGame() : settings(std::make_shared<cfg::JSONConfig>()), scripts(std::make_shared<ScriptSource>())
        {
            getConfig()->setSource(settings);
            setSetting("kvn.game.assets.scripts.path", "scripts");
            setSetting("kvn.game.assets.scripts.extension", ".lua");
            setSetting("kvn.game.assets.scripts.init", "init");
            setSetting("kvn.game.assets.scripts.ffiApiPath", "ffi");
            manager.setBridges({std::make_shared<lua::ScriptBridge>(&manager), std::make_shared<lua::CoreBridge>(this),
                                std::make_shared<lua::DebugBridge>(this, &manager),
                                std::make_shared<lua::ConsoleBridge>(), std::make_shared<lua::ConfigBridge>(this),
                                std::make_shared<lua::CompressionBridge>(&compressor),
                                std::make_shared<lua::PerformanceBridge>(&counter)});
        }

        ~ScriptTestGame() override { shutdownEvent(); }

        res::AbstractSource* getResourceSource() override { return scripts.get(); }

        void setSetting(const std::string& name, const std::string& value)
        {
            getConfig()->setString(name, value);
        }

        // A module of the scripts folder: setScript("ui.menu", ...) is scripts/ui/menu.lua.
        void setScript(const std::string& module, const std::string& code)
        {
            std::string path = module;
            std::replace(path.begin(), path.end(), '.', '/');
            scripts->setFile("scripts/" + path + ".lua", code);
        }

        // The game's reset: the shutdown event to the old scripts, then a new state.
        void reset()
        {
            shutdownEvent();
            manager.reset();
        }

        // One frame for the scripts.
        void tick()
        {
            if (!manager.getError().empty())
                return;
            try
            {
                manager.fireEvent(1, lua::Object());
            }
            catch (const std::exception& e)
            {
                manager.setError(e.what());
            }
        }

        // Runs Lua code in the game's current state.
        lua::CallResult run(const std::string& code)
        {
            return lua::loadChunk(manager.getState(), code, "test").call();
        }

        // Adds a bridge after the game's own and starts the scripts with an empty init module.
        void startWith(std::shared_ptr<lua::AbstractBridge> bridge)
        {
            ScriptManager::BridgeList bridges = manager.getBridges();
            bridges.push_back(std::move(bridge));
            manager.setBridges(std::move(bridges));
            setScript("init", "return true");
            reset();
        }

        // Runs Lua code that must not raise; a raise fails the test with its message.
        lua::CallResult runChecked(const std::string& code)
        {
            lua::CallResult result = run(code);
            EXPECT_TRUE(result.valid()) << result.getErrorText();
            return result;
        }

        // A global of the current state converted as a bound function's parameter of type T.
        template <class T> T global(const std::string& path)
        {
            return lua::getGlobalPath(manager.getState(), path).as<T>();
        }

        ScriptSource& source() { return *scripts; }

        std::shared_ptr<cfg::JSONConfig> settings;
        std::shared_ptr<ScriptSource> scripts;
        PerformanceCounter counter;
        DataCompressor compressor;
        ScriptManager manager{this};

    private:
        void shutdownEvent()
        {
            if (!manager.hasEventFunction())
                return;
            try
            {
                manager.fireEvent(2, lua::Object());
            }
            catch (const std::exception&)
            {
            }
        }
    };

    using kvntest::LogCapture;
}
