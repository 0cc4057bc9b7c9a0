#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "core/PerformanceCounter.hpp"
#include "game/GameBase.hpp"
#include "game/InputManager.hpp"
#include "game/InstanceCreator.hpp"
#include "game/RichPresenceManager.hpp"
#include "gfx/GraphicsManager.hpp"
#include "gfx/video/VideoPlayerManager.hpp"
#include "gui3/Widget.hpp"
#include "script/ScriptManager.hpp"
#include "sfx/AudioPlayer.hpp"

namespace cfg
{
    class Config;
}

namespace kvn::net::http
{
    class AbstractHTTPClient;
}

namespace lua
{
    class WindowBridge;
}

namespace kvn
{
    class AbstractDiscordService;
    class AbstractGameWindow;

    // The game object of the windowed client, and the widget the game is drawn in. It owns every
    // per-game service (byte arrays, compression, resource loading, package compiling, extra
    // instances, graphics, audio, video, input, scripts, performance figures, the game window,
    // rich presence) and builds the list of script bridges that each reset registers.
    //
    // A primary game is the one in the client's main window: only it gets the audio, video and
    // HTTP tables, the resource table with package compiling and storage writes, and Discord. The
    // others are the games of extra instances, each run on its instance's own thread.
    //
    // Order of use: construct; the owner sets the arguments, the resource manager, the widget's
    // size (and, for an instance, the configuration); the client replaces the window; reset()
    // starts the scripts; the widget's update channel fires once per frame; cleanUpOnce();
    // destroy. Everything runs on the game's thread, except requestExit().
    //
    // Per frame, on the widget's update channel: the audio clean-up, update() (instances reaped,
    // Discord, rich presence, performance figures, event 1 to the scripts), the HTTP pump of a
    // primary game, then what subclasses add at priority 0, then the input manager's reset at
    // priority 100.
    class LocalGame : public GameBase, public gui3::Widget
    {
    public:
        // The process's HTTP client when it is usable, else null.
        static net::http::AbstractHTTPClient* defaultHTTPClient();

        // The root must outlive the game. Builds the services and the bridge list and starts no
        // script. The HTTP client serves the `network.http` table of a primary game; without one
        // the game has no such table.
        LocalGame(res::SourceAggregator* rootSource, bool primary,
                  net::http::AbstractHTTPClient* httpClient = defaultHTTPClient());
        // Runs this class's clean-up first when no clean-up ran.
        ~LocalGame() override;

        // The configuration set with setConfig, else the application's.
        cfg::Config* getConfig() override;
        // On the widget's update channel; dropping the subscription leaves the callback there
        // for the widget's life.
        CallbackManager<>::Subscription addUpdateCallback(std::function<void()> callback, std::int32_t priority) override;
        // Logs the text at error level.
        void showError(std::string message) override;
        // A reset in the deferred calls of the current frame; nothing when the widget is in no
        // application (an instance's game).
        void requestReset() override;
        void requestExit() override;
        void deallocateUnusedResources() override;

        // Starts the scripts afresh: dictionaries reloaded, clean-up, memory-usage providers,
        // a new Lua state with every bridge of the list.
        virtual void reset();
        // Closes the instances, unmounts the loader's sources, joins package jobs, sends event 2,
        // then resets the graphics, removes every audio source and frees the byte arrays. Runs
        // every time it is called.
        virtual void cleanUp();
        // cleanUp() unless a clean-up already ran through this call, the closing of the window
        // or the destructor.
        void cleanUpOnce();

        // Sets the exit flag and answers whether it was set before; any thread may call it.
        bool signalExit();
        bool isExitRequested() const { return exitRequested.stop_requested(); }
        // Stopped when the exit flag is set: a wait on it (an instance's frame limiter) ends then.
        std::stop_token getExitToken() const { return exitRequested.get_token(); }
        bool isPrimary() const { return primary; }
        void setConfig(cfg::Config* config) { configOverride = config; }
        void setResourceManager(std::shared_ptr<KVNResourceManager> manager);

        AbstractGameWindow* getWindow() const { return window.get(); }
        // Puts the window in place of the current one; the scripts see it after the next reset.
        // The bridge list then holds exactly one window bridge, the new one, last.
        void setWindow(std::shared_ptr<AbstractGameWindow> window);

        ScriptManager& getScriptManager() { return scripts; }
        GraphicsManager& getGraphicsManager() { return graphics; }
        InstanceCreator& getInstanceCreator() { return instanceCreator; }
        InputManager& getInputManager() { return input; }
        sfx::AudioPlayer& getAudioPlayer() { return audio; }
        PerformanceCounter& getPerformanceCounter() { return performance; }
        RichPresenceManager& getRichPresence() { return richPresence; }
        const std::shared_ptr<lua::WindowBridge>& getWindowBridge() const { return windowBridge; }

        // Draws the graphics manager's draw list.
        void render(sf::RenderTarget& target, sf::RenderStates states) override;

    protected:
        // The per-frame work of the game itself.
        void update();

    private:
        void onKeyPressed(const gui3::KeyEvent& event);
        void updatePerformanceFigures();
        void addMemoryUsageProviders();

        InstanceCreator instanceCreator;
        GraphicsManager graphics;
        sfx::AudioPlayer audio;
        VideoPlayerManager videos;
        InputManager input;
        ScriptManager scripts;
        PerformanceCounter performance;
        cfg::Config* configOverride = nullptr;
        const bool primary;
        // The exit flag: set once, never cleared; waits on its token end when it is set.
        std::stop_source exitRequested;
        std::shared_ptr<AbstractGameWindow> window;
        std::shared_ptr<lua::WindowBridge> windowBridge;
        RichPresenceManager richPresence;
        std::shared_ptr<AbstractDiscordService> discord;
        Logger logger{"LocalGame"};
    };
}
