#include "game/ServerGame.hpp"

#include <exception>
#include <memory>
#include <utility>

#include <SFML/System/Clock.hpp>

#include "core/cfg/Config.hpp"
#include "net/bridge/IpcBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "net/bridge/NetworkServerBridge.hpp"
#include "res/ExternalAssetPath.hpp"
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
            if (!(rate > 0.f))
                return sf::Time::Zero;
            return sf::microseconds(static_cast<sf::Int64>(1000000.f / rate));
        }
    }

    ServerGame::ServerGame(cfg::Config* config, res::SourceAggregator* rootSource)
        : config(config), compressor(*config, *rootSource), resourceLoader(rootSource), scripts(this)
    {
        resourceLoader.setArrayContext(&arrayContext);
        resourceLoader.setExternalAssetPath(ExternalAssetPath::getInstance().getPath());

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
        // Jobs still queued (asynchronous storage writes among them) reach services that go with
        // this object; they finish first. The shutdown event may queue more, so drain again.
        getThreadPool()->drain();
        shutdownOnce();
        getThreadPool()->drain();
    }

    cfg::Config* ServerGame::getConfig() { return config; }

    res::AbstractSource* ServerGame::getResourceSource() { return resourceLoader.getSource(); }

    const std::vector<std::string>& ServerGame::getCommandLineArguments() { return arguments; }

    CallbackManager<>::Subscription ServerGame::addUpdateCallback(std::function<void()> callback, std::int32_t priority)
    {
        return updateCallbacks.addCallback(std::move(callback), 1, priority);
    }

    void ServerGame::showError(std::string message) { logger.error("{}", message); }

    void ServerGame::requestExit() { exitRequested = true; }

    void ServerGame::setCommandLineArguments(std::vector<std::string> newArguments)
    {
        arguments = std::move(newArguments);
    }

    void ServerGame::tick()
    {
        performance.setTargetTime(targetTimeOf(*config));
        performance.countFrame();

        updateCallbacks.fire(1);
        clients.update();
        servers.update();

        if (!scripts.getError().empty())
            return;
        sf::Clock clock;
        try
        {
            scripts.fireEvent(1, lua::Object());
        }
        catch (const std::exception& e)
        {
            scripts.setError(e.what());
            return;
        }
        performance.setTickTime(clock.getElapsedTime());
    }

    void ServerGame::restart()
    {
        shutdown();
        clients.clear();
        servers.clear();
        scripts.reset();
    }

    void ServerGame::shutdown()
    {
        try
        {
            resourceLoader.removeAllSources();
            packageCompiler.joinAll();
            if (scripts.hasEventFunction())
                scripts.fireEvent(2, lua::Object());
        }
        catch (const std::exception& e)
        {
            logger.error("Error during clean-up: {}", e.what());
        }
        arrayContext.clear();
    }

    void ServerGame::shutdownOnce()
    {
        if (shutDown)
            return;
        shutdown();
        shutDown = true;
    }
}
