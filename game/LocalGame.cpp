/*
 * Builds a game's per-game services and its script bridge list, then drives them. Each frame,
 * update() reaps extra instances, polls Discord and rich presence, records performance figures and
 * ticks the scripts. reset() reloads the compression dictionaries, tears the old session down and
 * starts the scripts again, while cleanUp() tears the services down in a fixed order. A primary
 * game gets extra bridges (resources with package compiling, audio, video, HTTP) and Discord; any
 * other game gets a resource bridge over the loader alone. The window bridge is also kept in its
 * own member so that setWindow can find it in the list and swap it out.
 */
#include "game/LocalGame.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <SFML/System/Clock.hpp>

#include "core/cfg/Config.hpp"
#include "game/DiscordService.hpp"
#include "game/GameWindow.hpp"
#include "game/bridge/InputBridge.hpp"
#include "game/bridge/InstanceBridge.hpp"
#include "game/bridge/RichPresenceBridge.hpp"
#include "game/bridge/WindowBridge.hpp"
#include "gfx/bridge/GraphicsBridge.hpp"
#include "gfx/bridge/GraphicsFilterBridge.hpp"
#include "gfx/bridge/VideoDecoderBridge.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "gui3/Application.hpp"
#include "gui3/Events.hpp"
#include "gui3/Key.hpp"
#include "net/bridge/HttpBridge.hpp"
#include "net/http/CurlHTTPClient.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "res/bridge/UtilityBridge.hpp"
#include "script/bridge/ArrayBridge.hpp"
#include "script/bridge/CompressionBridge.hpp"
#include "script/bridge/ConfigBridge.hpp"
#include "script/bridge/CoreBridge.hpp"
#include "script/bridge/DebugBridge.hpp"
#include "script/bridge/LeaderboardBridge.hpp"
#include "script/bridge/PerformanceBridge.hpp"
#include "script/bridge/ScriptBridge.hpp"
#include "script/bridge/UserStatsBridge.hpp"
#include "sfx/bridge/AudioBridge.hpp"

namespace kvn
{
    namespace
    {
        // When the first key is true in the configuration, pressing the key named by the second
        // resets the game at once (see onKeyPressed).
        const cfg::TypedKey<bool> resetKeyEnabled("kvn.game.debug.reset.enabled");
        const cfg::TypedKey<std::string> resetKeyName("kvn.game.debug.reset.key");

        // The application's resource manager when it is the engine's own.
        KVNResourceManager* engineResourcesOf(gui3::Application* application)
        {
            // Null for a null application, and also when the application's resource manager is of
            // another type; callers then skip the texture and data work.
            return application ? dynamic_cast<KVNResourceManager*>(&application->getResourceManager()) : nullptr;
        }

        // Wraps a byte-count getter as a memory-usage provider that ignores its argument and
        // reports one entry with an empty name.
        PerformanceCounter::MemoryUsageProvider oneEntry(std::function<std::uint64_t()> bytes)
        {
            return [bytes = std::move(bytes)](std::uint64_t) {
                return std::vector<PerformanceCounter::MemoryUsageEntry>{{std::string(), bytes()}};
            };
        }
    }

    net::http::AbstractHTTPClient* LocalGame::defaultHTTPClient()
    {
        net::http::CurlHTTPClient& client = net::http::CurlHTTPClient::getInstance();
        // Null when the client reports itself unavailable; a primary game built with that default
        // then gets no HTTP bridge.
        return client.isAvailable() ? &client : nullptr;
    }

    // Members are built in their declaration order, so graphics exists before videos takes its
    // address, and resourceLoader, from GameBase, exists before either.
    LocalGame::LocalGame(res::SourceAggregator* rootSource, bool primary, net::http::AbstractHTTPClient* httpClient)
        : GameBase(rootSource), instanceCreator(this), graphics(this), audio(*this), videos(&graphics, &resourceLoader),
          input(this), scripts(this), primary(primary)
    {
        setSeparateRendering(true);
        graphics.setWidget(this);
        graphics.setArrayContext(&arrayContext);
        graphics.setPrimary(primary);

        // Their handles are dropped: these listeners live as long as the widget.
        addKeyListener([this](const gui3::KeyEvent& event) { onKeyPressed(event); }, gui3::KeyEvent::Pressed, 0);
        // The game's own per-frame work, at priority 0; it is registered before any subclass's
        // callback at that priority, so it runs ahead of them.
        addUpdateListener([this] { update(); }, 0);
        // Closing the window runs the clean-up through the same once-only guard that cleanUpOnce
        // and the destructor use.
        addStateListener([this](const gui3::StateEvent&) { cleanUpOnce(); }, gui3::StateEvent::InterfaceClosing, 0);

        // Bridges every game gets; the whole list is handed to the script manager only at the end
        // of the constructor.
        ScriptManager::BridgeList bridges = {
            std::make_shared<lua::CoreBridge>(this),
            std::make_shared<lua::ScriptBridge>(&scripts),
            std::make_shared<lua::ConfigBridge>(this),
            std::make_shared<lua::InputBridge>(&input),
            std::make_shared<lua::GraphicsBridge>(&graphics),
            std::make_shared<lua::GraphicsFilterBridge>(&graphics),
            std::make_shared<lua::ArrayBridge>(&arrayContext),
            std::make_shared<lua::UtilityBridge>(),
            std::make_shared<lua::PerformanceBridge>(&performance),
            std::make_shared<lua::DebugBridge>(this, &scripts),
            std::make_shared<lua::CompressionBridge>(&compressor),
            std::make_shared<lua::LeaderboardBridge>(this),
            std::make_shared<lua::UserStatsBridge>(this),
            std::make_shared<lua::RichPresenceBridge>(&richPresence),
            std::make_shared<lua::InstanceBridge>(&instanceCreator),
        };
        // Only a primary game's resource table gets the package compiler and the thread pool, and
        // only a primary game gets the audio and video tables.
        if (primary)
        {
            bridges.push_back(std::make_shared<lua::ResourceBridge>(resourceLoader, &packageCompiler, getThreadPool()));
            bridges.push_back(std::make_shared<lua::AudioBridge>(&audio));
            bridges.push_back(std::make_shared<lua::VideoDecoderBridge>(&videos));
            // Its request pump joins the widget's update channel here, right after update().
            if (httpClient)
                bridges.push_back(std::make_shared<lua::NetworkHTTPBridge>(this, httpClient));
        }
        else
        {
            // An instance's resource table is built over the loader alone.
            bridges.push_back(std::make_shared<lua::ResourceBridge>(resourceLoader));
        }
        // A virtual window until the client calls setWindow; its bridge is kept in windowBridge so
        // that setWindow can remove exactly this entry from the list.
        window = std::make_shared<VirtualGameWindow>(this);
        // A paste reads the clipboard of whichever window the game has at the time.
        input.setClipboardReader([this] { return window ? window->getClipboard() : std::string(); });
        windowBridge = std::make_shared<lua::WindowBridge>(window);
        bridges.push_back(windowBridge);

        if (primary)
        {
            // createDiscordService may give null; no rich-presence provider is added then, and
            // update() skips the callbacks.
            discord = createDiscordService();
            if (discord)
                richPresence.addProvider(discord->getRichPresence());
        }

        // Set last so that the list holds every bridge; NetworkGame reads this list back and
        // appends its own bridges after it.
        scripts.setBridges(std::move(bridges));
    }

    LocalGame::~LocalGame()
    {
        // This class's own clean-up: a subclass's members are gone by now.
        finishBeforeServicesGo([this] { LocalGame::cleanUp(); });
    }

    cfg::Config* LocalGame::getConfig() { return configOverride ? configOverride : &gui3::Widget::getConfig(); }

    CallbackManager<>::Subscription LocalGame::addUpdateCallback(std::function<void()> callback, std::int32_t priority)
    {
        return addUpdateListener(std::move(callback), priority);
    }

    void LocalGame::showError(std::string message) { logger.error("{}", message); }

    void LocalGame::requestReset()
    {
        // The widget's own deferred call: cancelled should the game go first.
        if (getApplication())
            invokeLater([this] { reset(); }, 0);
    }

    void LocalGame::requestExit() { signalExit(); }

    // request_stop returns true only for the call that actually sets the flag, so the first call
    // returns false and every later call returns true.
    bool LocalGame::signalExit() { return !exitRequested.request_stop(); }

    void LocalGame::deallocateUnusedResources()
    {
        // Does nothing without an application or when its resource manager is not the engine's.
        if (KVNResourceManager* resources = engineResourcesOf(getApplication()))
            resources->deallocateUnusedResources();
    }

    void LocalGame::setResourceManager(std::shared_ptr<KVNResourceManager> manager)
    {
        graphics.setResourceManager(std::move(manager));
    }

    // Works on a copy of the list. The new bridge is appended, then the old one is erased by
    // pointer comparison and the copy is handed back; erase removes nothing when the old bridge is
    // not in the list.
    void LocalGame::setWindow(std::shared_ptr<AbstractGameWindow> next)
    {
        window = std::move(next);
        auto bridge = std::make_shared<lua::WindowBridge>(window);
        ScriptManager::BridgeList bridges = scripts.getBridges();
        bridges.push_back(bridge);
        const std::shared_ptr<lua::AbstractBridge> old = windowBridge;
        bridges.erase(std::remove(bridges.begin(), bridges.end(), old), bridges.end());
        scripts.setBridges(std::move(bridges));
        windowBridge = std::move(bridge);
    }

    // The dictionaries are reloaded from the current configuration and resource source before the
    // old session is torn down. The memory providers are then added, and only after that does
    // scripts.reset() start a new Lua state.
    void LocalGame::reset()
    {
        compressor.clearDictionaries();
        compressor.loadDictionaries(*getConfig(), *getResourceSource());
        cleanUp();
        addMemoryUsageProviders();
        scripts.reset();
    }

    void LocalGame::addMemoryUsageProviders()
    {
        performance.addMemoryUsageProvider("Arrays", oneEntry([this] {
            // The total is signed; zero or a negative total is reported as 0 bytes.
            const std::int64_t size = arrayContext.getTotalSize();
            return size > 0 ? static_cast<std::uint64_t>(size) : 0;
        }));
        performance.addMemoryUsageProvider("Sounds", oneEntry([this] { return audio.getMemoryUsage(); }));
        // An instance's game has no application, so it reports only arrays and sounds.
        if (KVNResourceManager* resources = engineResourcesOf(getApplication()))
        {
            performance.addMemoryUsageProvider("Textures", oneEntry([resources] { return resources->getTextureMemoryUsage(); }));
            performance.addMemoryUsageProvider("Data", oneEntry([resources] { return resources->getDataMemoryUsage(); }));
        }
    }

    void LocalGame::cleanUp()
    {
        // Instances are closed and their threads joined first; the scripts then end before the
        // graphics, audio and arrays they reach through bridges are cleared.
        instanceCreator.closeAll();
        endScripts(scripts, logger);
        graphics.reset();
        audio.removeAllSources();
        arrayContext.clear();
    }

    void LocalGame::cleanUpOnce()
    {
        // The InterfaceClosing listener calls this same method, so closing the window and an
        // explicit call share one guard.
        finishOnce([this] { cleanUp(); });
    }

    void LocalGame::update()
    {
        // Reaping runs before the scripts tick, so scripts see an instance that ended last frame
        // as no longer open, and can read its unread messages under its id.
        instanceCreator.reap();
        if (discord)
            discord->runCallbacks();
        richPresence.poll();
        updatePerformanceFigures();
        // The scripts tick after this frame has been counted and its timing figures set.
        tickScripts(scripts, performance);
        // An instance's fonts hand their glyph requests to the main thread once per tick.
        if (!primary)
            graphics.updateConcurrentFonts();
    }

    void LocalGame::updatePerformanceFigures()
    {
        if (gui3::Application* application = getApplication())
        {
            const std::int32_t limit = application->getFramerateLimit();
            // A limit of 0 means no target time; a limit of 60 gives 1000000 / 60 = 16666
            // microseconds after integer division.
            performance.setTargetTime(limit == 0 ? sf::Time::Zero : sf::microseconds(1000000 / limit));
            performance.setSleepTime(application->getIdleTime());
            performance.setTotalFrameTime(application->getFrameTime());
        }
        else
        {
            // Without an application (an instance's game) the target is fixed at 60 frames per
            // second, that is 16666 microseconds, and the idle and frame times are zero.
            performance.setTargetTime(sf::microseconds(1000000 / 60));
            performance.setSleepTime(sf::Time::Zero);
            performance.setTotalFrameTime(sf::Time::Zero);
        }
        performance.countFrame();
    }

    void LocalGame::render(sf::RenderTarget& target, sf::RenderStates states)
    {
        // The render time covers only drawing the graphics manager's draw list, timed by a clock
        // started just before the draw.
        sf::Clock clock;
        target.draw(graphics, states);
        performance.setRenderTime(clock.getElapsedTime());
    }

    void LocalGame::onKeyPressed(const gui3::KeyEvent& event)
    {
        const cfg::Config* config = getConfig();
        // The configuration is read at every key press, so enabling or rebinding the reset key
        // takes effect at once.
        if (!config->getBool(resetKeyEnabled))
            return;
        if (gui3::Key::fromName(config->getString(resetKeyName)) == event.key)
            reset();
    }
}
