#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <SFML/System/Clock.hpp>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "res/observer/DirectoryObserver.hpp"
#include "res/observer/FileObserver.hpp"

namespace cfg
{
    class Config;
    class ConfigAggregator;
    class JSONConfig;
}

namespace res
{
    class DirectorySource;
    class PackageSource;
    class SourceAggregator;
}

// The shell every running game sits on (the server, the client and each extra game instance):
// the layered settings, the logging settings, crash reporting, the resource tree, the hot reload
// of "config.json" and a close flag.
//
// Settings come from three JSON layers, asked in this order: "-c<key>=<value>" arguments, the
// user settings file (the last "--userconfig=<path>", else "userconfig.json" in the per-user
// settings folder, else "config.cfg" of the working directory) and "config.json" of the working
// directory. Writes go to the user layer, which a main instance saves to the user settings file
// when it is destroyed.
//
// The main instance (one per process) alone touches process-wide state: the crash reporter, the
// redirect of SFML's error stream into the logger "SFML", the logger's file and levels, the
// external asset locator's settings, SIGINT/SIGTERM (each asks the shell to close). A secondary
// instance (an extra game instance on its own thread) loads the same files but writes none.
//
// Order of use: construct; init() once; update() once per frame or tick; destroy. One thread.
class KVNApplication
{
public:
    KVNApplication(std::vector<std::string> arguments, bool mainInstance);
    // A main instance saves the user settings file first.
    virtual ~KVNApplication();

    KVNApplication(const KVNApplication&) = delete;
    KVNApplication& operator=(const KVNApplication&) = delete;

    // Builds and mounts the resource tree: the game directory ("kvn.game.assets.path") at
    // priority 0, external mount points from 50 (when "kvn.game.assets.external.required"),
    // packages ("kvn.game.assets.packages") from 100. Throws Error "Invalid game directory
    // specified" when external assets are required and none can be located.
    void init();
    // Polls the resource tree, reloads the settings when "config.json" changed (then runs the
    // reload callbacks) and flushes the log file now and then.
    void update();

    // The auto-reload settings of the game directory, then the logging settings.
    void applySettings();
    // Main instance only: log file name and the console and file levels.
    void applyLoggingSettings();
    // Read from the settings at every call.
    fs::DirectoryObserver::CoalescenceSettings getAutoReloadSettings();

    // Runs after every reload of the settings, in registration order, until unsubscribed.
    CallbackManager<>::Subscription addConfigReloadCallback(std::function<void()> callback);

    cfg::Config& getConfig();
    std::shared_ptr<res::SourceAggregator> getRootSources() const { return rootSources; }
    std::shared_ptr<res::SourceAggregator> getGameSources() const { return gameSources; }
    const std::vector<std::string>& getArguments() const { return arguments; }
    bool isMainInstance() const { return mainInstance; }

    void requestClose();
    // Also true once the process got SIGINT or SIGTERM (main instance).
    bool isCloseRequested();

    // First load (from the constructor) and every reload; never throws.
    void loadConfig();
    // Main instance: writes the user layer to the user settings file (four-space indented JSON,
    // through a temporary file renamed over the target). A user file that exists but could not
    // be read at the last load is left alone. Never throws.
    void saveUserConfig();
    // The last non-empty "--userconfig=" path, else the per-user "userconfig.json".
    std::string getUserConfigPath() const;

    // The process's crash reporter (main instance).
    static void installCrashReporter();

private:
    std::shared_ptr<res::SourceAggregator> rootSources;
    std::shared_ptr<res::SourceAggregator> gameSources;
    std::shared_ptr<res::PackageSource> packageSource;
    std::shared_ptr<res::DirectorySource> gameDirectorySource;
    std::unique_ptr<cfg::Config> config;
    std::shared_ptr<cfg::ConfigAggregator> configAggregator;
    std::shared_ptr<cfg::JSONConfig> baseLayer;
    std::shared_ptr<cfg::JSONConfig> userLayer;
    std::shared_ptr<cfg::JSONConfig> commandLineLayer;
    std::string userConfigPath;
    bool mainInstance;
    std::atomic<bool> closeRequested{false};
    fs::FileObserver configObserver{""};
    CallbackManager<> reloadCallbacks;
    // The time of the last log flush on flushClock (read only for a positive flush interval),
    // and of the last question about "config.json" on the coarse monotonic clock.
    sf::Clock flushClock;
    sf::Time lastFlush;
    std::int64_t lastConfigCheckMillis = 0;
    std::vector<std::string> arguments;
    // The user settings file exists but its last read failed: saving would replace the user's
    // file with what little the layer holds.
    bool userConfigUnreadable = false;
    Logger logger{"KVNApplication"};
};
