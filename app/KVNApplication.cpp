/*
 * Runs the shell's life cycle. For a main instance, the constructor hooks process-wide state
 * (crash reporter, close signals, SFML's error stream); for a secondary one, it calls
 * installSignalHandlers. It then loads the settings and applies logging. init builds gameSources
 * inside rootSources and mounts the game directory, external mount points and packages at rising
 * priorities. update polls the resource tree, checks config.json at most every ConfigCheckMillis,
 * reloads and re-applies the settings before firing the reload callbacks, and flushes the log.
 */
#include "app/KVNApplication.hpp"

#include <cstdint>
#include <ctime>
#include <exception>
#include <utility>

#include <SFML/System/Err.hpp>
#include <SFML/System/Time.hpp>

#include "app/CloseSignals.hpp"
#include "app/SFMLErrorHandler.hpp"
#include "core/CrashReporter.hpp"
#include "core/Error.hpp"
#include "core/cfg/Config.hpp"
#include "res/DirectorySource.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/PackageSource.hpp"

namespace
{
    constexpr std::int64_t ConfigCheckMillis = 100;

    std::int64_t coarseMillis()
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        // Whole milliseconds on the coarse clock: 12 s and 345,678,901 ns give 12,000 + 345 =
        // 12,345 ms, with the sub-millisecond rest dropped.
        return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }
    const cfg::TypedKey<std::string> versionKey("kvn.game.version");
    const cfg::TypedKey<std::string> logFileNameKey("kvn.game.debug.logging.file.name");
    const cfg::TypedKey<std::uint64_t> consoleVerbosityKey("kvn.game.debug.logging.console.verbosity");
    const cfg::TypedKey<std::uint64_t> fileVerbosityKey("kvn.game.debug.logging.file.verbosity");
    const cfg::TypedKey<double> flushIntervalKey("kvn.game.debug.logging.file.flushInterval");
    const cfg::TypedKey<std::string> assetsPathKey("kvn.game.assets.path");
    const cfg::TypedKey<bool> externalRequiredKey("kvn.game.assets.external.required");
    const cfg::TypedKey<bool> autoReloadKey("kvn.game.assets.autoReload.enabled");
    const cfg::TypedKey<bool> delayEnabledKey("kvn.game.assets.autoReload.delay.enabled");
    const cfg::TypedKey<bool> delayForceKey("kvn.game.assets.autoReload.delay.force");
    const cfg::TypedKey<double> delayIntervalKey("kvn.game.assets.autoReload.delay.interval");
    const cfg::TypedKey<double> delayMaximumKey("kvn.game.assets.autoReload.delay.maximum");

    const cfg::ListKey& mountPointsKey()
    {
        static const cfg::ListKey key("kvn.game.assets.external.mountPoints");
        return key;
    }

    const cfg::ListKey& packagesKey()
    {
        static const cfg::ListKey key("kvn.game.assets.packages");
        return key;
    }

    // Made while the engine starts, so that its settings are declared before any game runs.
    [[maybe_unused]] const cfg::ListKey& mountPointsKeyAtStart = mountPointsKey();
    [[maybe_unused]] const cfg::ListKey& packagesKeyAtStart = packagesKey();

    // A verbosity setting (0 off .. 6 trace) as a logger level (6 off .. 0 trace). The value is
    // read unsigned and taken as a signed 32-bit number, so "-3" counts as -3.
    int levelFromVerbosity(std::uint64_t setting)
    {
        // Only the low 32 bits count: 4294967293 becomes -3, clamps to 0 and gives level 6; 9
        // clamps to 6 and gives 0; 4 gives 2.
        std::int32_t verbosity = static_cast<std::int32_t>(static_cast<std::uint32_t>(setting));
        if (verbosity < 0)
            verbosity = 0;
        if (verbosity > 6)
            verbosity = 6;
        return 6 - verbosity;
    }

    std::chrono::microseconds secondsSetting(const cfg::Config& config, const cfg::TypedKey<double>& key)
    {
        // The seconds pass through float on the way to microseconds, so 0.25 gives 250000, but
        // precision is float's.
        return std::chrono::microseconds(sf::seconds(static_cast<float>(config.getDouble(key))).asMicroseconds());
    }
}

KVNApplication::KVNApplication(std::vector<std::string> arguments, bool mainInstance)
    : mainInstance(mainInstance), arguments(std::move(arguments))
{
    if (mainInstance)
    {
        installCrashReporter();
        installCloseSignalHandlers();
        // Lives as long as the process: SFML may write to its error stream until the very end.
        static SFMLErrorHandler* errorHandler = new SFMLErrorHandler();
        sf::err().rdbuf(errorHandler);
    }
    else
    {
        installSignalHandlers();
    }

    // Settings load before logging is applied and before the version is read below; loadConfig
    // does not throw, so a bad file still lets construction finish.
    loadConfig();
    applyLoggingSettings();

    if (mainInstance)
        setCrashReportField(CrashReportVersion, crashReportVersionFromSetting(config->getString(versionKey)));
}

KVNApplication::~KVNApplication()
{
    if (mainInstance)
        saveUserConfig();
}

// The qualified call reaches the free function of the same name; unqualified, it would call this
// static member again.
void KVNApplication::installCrashReporter() { ::installCrashReporter(); }

void KVNApplication::init()
{
    // Each call makes fresh aggregators; gameSources is mounted inside rootSources at priority 0
    // under an empty name, so sources added to it later sit under the root too.
    gameSources = std::make_shared<res::SourceAggregator>();
    rootSources = std::make_shared<res::SourceAggregator>();
    rootSources->addSource(gameSources, 0, "");

    const std::string gamePath = config->getString(assetsPathKey);
    // The directory source is made once, kept across init calls, and made only for a non-empty
    // path; one that is not valid is kept but not mounted.
    if (!gameDirectorySource && !gamePath.empty())
        gameDirectorySource = std::make_shared<res::DirectorySource>(gamePath);
    if (gameDirectorySource && gameDirectorySource->isValid())
        gameSources->addSource(gameDirectorySource, 0, "");

    if (config->getBool(externalRequiredKey))
    {
        ExternalAssetPath& locator = ExternalAssetPath::getInstance();
        // Only the main instance configures the process-wide locator and, when no path is set,
        // detects one; a secondary instance reads whatever path it holds.
        if (mainInstance)
        {
            locator.loadConfig(*config);
            if (!locator.hasPath() && !locator.detect())
                throw Error("Invalid game directory specified");
        }
        const std::string externalPath = locator.getPath();
        const cfg::ListKey& mountPoints = mountPointsKey();
        const std::uint64_t count = mountPoints.getLength(*config);
        const bool autoReload = config->getBool(autoReloadKey);
        // Mount point i gets priority 50 + i (the third, i = 2, gets 52) and shows its folder
        // under the external path beneath its target prefix.
        for (std::uint64_t i = 0; i < count; ++i)
        {
            const std::string source = config->getString(mountPoints.getFieldKey(i, "source"));
            const std::string target = config->getString(mountPoints.getFieldKey(i, "target"));
            const bool liveReload = config->getBool(mountPoints.getFieldKey(i, "liveReload"));
            auto directory = std::make_shared<res::DirectorySource>(externalPath + "/" + source);
            // Watched only when both its own liveReload and the global autoReload are on.
            directory->setWatching(liveReload && autoReload);
            gameSources->addSource(std::make_shared<res::SourcePrefixer>(directory, target),
                                   static_cast<std::int32_t>(50 + i), "");
        }
    }

    // A package that fails to open is skipped without using a priority: with three where the
    // second fails, the others get 100 and 101. packageSource ends up holding the last one opened.
    std::int32_t priority = 100;
    for (const std::string& path : packagesKey().getStrings(*config))
    {
        auto reader = std::make_unique<PackageReader>();
        if (!reader->open(path))
            continue;
        packageSource = std::make_shared<res::PackageSource>(std::move(reader));
        gameSources->addSource(packageSource, priority++, "");
    }

    applySettings();
}

void KVNApplication::update()
{
    if (rootSources)
        rootSources->poll();

    // Asking the kernel about "config.json" costs a system call; a person's edit does not need
    // to be seen within the same frame, so it is asked about at most every ConfigCheckMillis,
    // timed on the coarse clock (a few nanoseconds to read, where the precise one costs tens).
    bool configChanged = false;
    const std::int64_t nowMillis = coarseMillis();
    // With the last check at 1000 ms, an update at 1050 skips the kernel and one at 1100 asks it.
    if (nowMillis - lastConfigCheckMillis >= ConfigCheckMillis)
    {
        lastConfigCheckMillis = nowMillis;
        configChanged = configObserver.poll();
    }
    if (configChanged)
    {
        logger.info("Reloading application configuration...");
        // Layers reload first, then the game directory and logging take the new values, and only
        // then do the callbacks run, so they read the new settings.
        loadConfig();
        applySettings();
        reloadCallbacks.fire(1);
    }

    if (mainInstance)
    {
        // A negative interval takes neither branch below, so the log is not flushed here.
        const sf::Time interval = sf::seconds(static_cast<float>(config->getDouble(flushIntervalKey)));
        // A zero interval flushes every update, so only a positive one needs the clock.
        if (interval == sf::Time::Zero)
            Logger::flush();
        else if (interval > sf::Time::Zero)
        {
            const sf::Time now = flushClock.getElapsedTime();
            // The elapsed time must be strictly more than the interval: at 2 s with lastFlush at 5
            // s, an update at 7.0 s waits and one at 7.1 s flushes.
            if (now - lastFlush > interval)
            {
                lastFlush = now;
                Logger::flush();
            }
        }
    }
}

void KVNApplication::applySettings()
{
    if (gameDirectorySource)
    {
        // Watching follows autoReload at every apply, so switching it off in config.json stops the
        // watching at the next reload.
        gameDirectorySource->setWatching(config->getBool(autoReloadKey));
        gameDirectorySource->setCoalescenceSettings(getAutoReloadSettings());
    }
    applyLoggingSettings();
}

void KVNApplication::applyLoggingSettings()
{
    if (!mainInstance)
        return;

    const std::string fileName = config->getString(logFileNameKey);
    if (fileName != Logger::getLogFileName())
    {
        try
        {
            Logger::setLogFile(fileName);
            logger.debug("Logging to file '{}'", fileName);
        }
        catch (const std::exception& e)
        {
            // A log file that cannot be opened must not end the program; the old one stays.
            logger.error("Failed to open log file '{}': {}", fileName, e.what());
        }
    }

    const int consoleLevel = levelFromVerbosity(config->getUInt64(consoleVerbosityKey));
    // Each level is set only when it differs, so a reload that leaves them alone logs nothing.
    if (consoleLevel != Logger::getConsoleLevel())
    {
        Logger::setConsoleLevel(consoleLevel);
        logger.debug("Console logging level has been set to {}", Logger::getLevelName(consoleLevel));
    }

    const int fileLevel = levelFromVerbosity(config->getUInt64(fileVerbosityKey));
    if (fileLevel != Logger::getFileLevel())
    {
        Logger::setFileLevel(fileLevel);
        logger.debug("File logging level has been set to {}", Logger::getLevelName(fileLevel));
    }
}

fs::DirectoryObserver::CoalescenceSettings KVNApplication::getAutoReloadSettings()
{
    fs::DirectoryObserver::CoalescenceSettings settings;
    settings.enabled = config->getBool(delayEnabledKey);
    settings.force = config->getBool(delayForceKey);
    settings.interval = secondsSetting(*config, delayIntervalKey);
    settings.maximum = secondsSetting(*config, delayMaximumKey);
    return settings;
}

CallbackManager<>::Subscription KVNApplication::addConfigReloadCallback(std::function<void()> callback)
{
    return reloadCallbacks.addCallback(std::move(callback), 1, 0);
}

cfg::Config& KVNApplication::getConfig() { return *config; }

void KVNApplication::requestClose() { closeRequested.exchange(true); }

bool KVNApplication::isCloseRequested()
{
    // Only the main instance reads the signal flag, and only until a close is requested, so the
    // message is logged once.
    if (mainInstance && !closeRequested.load())
    {
        if (const int signal = getReceivedCloseSignal())
        {
            closeRequested.exchange(true);
            logger.info("Signal {} received, closing", signal);
        }
    }
    return closeRequested.load();
}
