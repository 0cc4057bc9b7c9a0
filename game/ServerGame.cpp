/*
 * Builds and drives the headless server game. The constructor loads the compression dictionaries
 * and hands the script manager its fixed bridge list. tick() runs the per-frame services before
 * the scripts. restart() and shutdown() tear down the script state and network tables in an order
 * that lets the scripts' shutdown event still use them.
 */
#include "game/ServerGame.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <SFML/System/Clock.hpp>

#include "core/cfg/Config.hpp"
#include "net/bridge/IpcBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "net/bridge/NetworkServerBridge.hpp"
#include "res/SourceAggregator.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "res/bridge/UtilityBridge.hpp"
#include "script/bridge/ArrayBridge.hpp"
#include "script/bridge/CompressionBridge.hpp"
#include "script/bridge/ConfigBridge.hpp"
#include "script/bridge/ConsoleBridge.hpp"
#include "script/bridge/CoreBridge.hpp"
#include "script/bridge/DebugBridge.hpp"
#include "script/bridge/PerformanceBridge.hpp"
#include "script/bridge/ScriptBridge.hpp"
#include "script/lua/Lua.hpp"

namespace kvn
{
    namespace
    {
        const cfg::TypedKey<double> framerateKey("kvn.game.framerate");

        // 1000000 / rate microseconds in single precision, truncated; zero for a rate of 0 or
        // less (no waiting).
        sf::Time targetTimeOf(const cfg::Config& config)
        {
            const float rate = static_cast<float>(config.getDouble(framerateKey));
            // The negated test also sends NaN to the zero, no-wait case.
            if (!(rate > 0.f))
                return sf::Time::Zero;
            // With a rate of 60, 1000000 / 60 = 16666.67, which is truncated to 16666
            // microseconds.
            return sf::microseconds(static_cast<sf::Int64>(1000000.f / rate));
        }
    }

    ServerGame::ServerGame(cfg::Config* config, res::SourceAggregator* rootSource)
        : GameBase(rootSource), config(config), scripts(this)
    {
        compressor.loadDictionaries(*config, *rootSource);

        // Each bridge adds its script table when the scripts start; the bridges hold pointers into
        // this game's own members.
        scripts.setBridges({
            std::make_shared<lua::CoreBridge>(this),
            std::make_shared<lua::ScriptBridge>(&scripts),
            std::make_shared<lua::ConfigBridge>(this),
            std::make_shared<lua::ResourceBridge>(resourceLoader, &packageCompiler, getThreadPool()),
            std::make_shared<lua::ArrayBridge>(&arrayContext),
            std::make_shared<lua::UtilityBridge>(),
            std::make_shared<lua::ConsoleBridge>(),
            std::make_shared<lua::PerformanceBridge>(&performance),
            std::make_shared<lua::DebugBridge>(this, &scripts),
            std::make_shared<lua::NetworkClientBridge>(&clients),
            std::make_shared<lua::NetworkServerBridge>(&servers),
            std::make_shared<lua::IPCBridge>(this),
            std::make_shared<lua::CompressionBridge>(&compressor),
        });
    }

    ServerGame::~ServerGame()
    {
        finishBeforeServicesGo([this] { ServerGame::shutdown(); });
    }

    cfg::Config* ServerGame::getConfig() { return config; }

    CallbackManager<>::Subscription ServerGame::addUpdateCallback(std::function<void()> callback, std::int32_t priority)
    {
        // Registered under group 1, the group that tick() fires.
        return updateCallbacks.addCallback(std::move(callback), 1, priority);
    }

    void ServerGame::showError(std::string message) { logger.error("{}", message); }

    void ServerGame::requestExit() { exitRequested = true; }

    void ServerGame::tick()
    {
        // Read every tick, so a changed framerate setting applies from the next tick on.
        performance.setTargetTime(targetTimeOf(*config));
        performance.countFrame();

        updateCallbacks.fire(1);
        clients.update();
        servers.update();

        tickScripts(scripts, performance);
    }

    void ServerGame::restart()
    {
        // Shutdown comes first so the scripts' shutdown event still finds its network clients and
        // servers; only then are they destroyed and the scripts reset.
        shutdown();
        clients.clear();
        servers.clear();
        scripts.reset();
    }

    void ServerGame::shutdown()
    {
        endScripts(scripts, logger);
        // Byte arrays are freed after the shutdown event, which may still use them.
        arrayContext.clear();
    }

    void ServerGame::shutdownOnce()
    {
        finishOnce([this] { shutdown(); });
    }
}
