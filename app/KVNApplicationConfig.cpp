// The settings layers of KVNApplication and the user settings file.

#include <exception>
#include <string>

#include "app/KVNApplication.hpp"
#include "core/DataStream.hpp"
#include "core/Error.hpp"
#include "core/FileUtils.hpp"
#include "core/Strings.hpp"
#include "core/cfg/Config.hpp"
#include "res/storage/LocalStorage.hpp"

namespace
{
    const std::string baseConfigFile = "config.json";
    const std::string legacyUserConfigFile = "config.cfg";
    const std::string userConfigFileName = "userconfig.json";
    const std::string userConfigArgument = "--userconfig=";
    const std::string overrideArgument = "-c";
    // The per-user settings folder of the engine.
    constexpr int userStorageLocation = 2;

    enum class ReadResult
    {
        Loaded,
        NotOpened
    };

    // Loads the whole file into the layer; throws what the layer's parser throws.
    ReadResult loadFile(const std::string& path, cfg::JSONConfig& layer)
    {
        DataStream stream;
        if (!stream.openFile(path))
            return ReadResult::NotOpened;
        std::string text;
        if (!stream.readAll(text))
            throw Error("Failed to read " + path);
        layer.loadText(text);
        return ReadResult::Loaded;
    }
}

void KVNApplication::loadConfig()
{
    try
    {
        if (!config)
        {
            config = std::make_unique<cfg::Config>();
            config->setDenseMode(true);
        }
        if (!configAggregator)
            configAggregator = std::make_shared<cfg::ConfigAggregator>();
        if (!baseLayer)
        {
            configObserver.setFile(baseConfigFile);
            baseLayer = std::make_shared<cfg::JSONConfig>();
            configAggregator->addSource(baseLayer, -1);
        }
        if (!userLayer)
        {
            for (const std::string& argument : arguments)
                if (startsWith(argument, userConfigArgument))
                    userConfigPath = argument.substr(userConfigArgument.size());
            userLayer = std::make_shared<cfg::JSONConfig>();
            configAggregator->addSource(userLayer, -2);
            configAggregator->setWritableSource(userLayer.get());
        }
        if (!commandLineLayer)
        {
            commandLineLayer = std::make_shared<cfg::JSONConfig>();
            commandLineLayer->loadText("{}");
            for (const std::string& argument : arguments)
            {
                if (!startsWith(argument, overrideArgument))
                    continue;
                const std::size_t equals = argument.find('=', overrideArgument.size());
                if (equals == std::string::npos)
                    continue;
                const std::string key = argument.substr(overrideArgument.size(), equals - overrideArgument.size());
                if (key.empty())
                {
                    // The empty name is the whole document: "-c=x" would wipe every override.
                    logger.warn("Ignoring command-line setting '{}': no setting name", argument);
                    continue;
                }
                try
                {
                    commandLineLayer->set(key, cfg::Value(cfg::Value::String, argument.substr(equals + 1)));
                }
                catch (const std::exception& e)
                {
                    // A key that is no setting name (say "-c=1") must not stop the start.
                    logger.warn("Ignoring command-line setting '{}': {}", argument, e.what());
                }
            }
            configAggregator->addSource(commandLineLayer, -3);
        }
        if (!config->getSource())
            config->setSource(configAggregator);
    }
    catch (const std::exception& e)
    {
        logger.error("Error setting up the configuration: {}", e.what());
    }

    config->clearCache();

    try
    {
        if (loadFile(baseConfigFile, *baseLayer) == ReadResult::NotOpened)
            throw Error("Failed to open " + baseConfigFile);
    }
    catch (const std::exception& e)
    {
        logger.error("Error loading config file '{}': {}", baseConfigFile, e.what());
    }

    std::string candidate;
    try
    {
        const std::string userFile = getUserConfigPath();
        candidate = userFile;
        ReadResult result = loadFile(userFile, *userLayer);
        if (result == ReadResult::NotOpened && fs::exists(userFile))
        {
            // There but unreadable (permissions, a directory): never replace it at exit.
            userConfigUnreadable = true;
            logger.error("Error loading config file '{}': {}", userFile, "Failed to open " + userFile);
        }
        else
        {
            userConfigUnreadable = false;
        }
        if (result == ReadResult::NotOpened)
        {
            candidate = legacyUserConfigFile;
            result = loadFile(legacyUserConfigFile, *userLayer);
        }
        if (result == ReadResult::NotOpened && !userConfigUnreadable)
            logger.info("Config file '{}' does not exist; it will be created upon closing", userFile);
    }
    catch (const std::exception& e)
    {
        userConfigUnreadable = true;
        logger.error("Error loading config file '{}': {}", candidate, e.what());
    }
}

void KVNApplication::saveUserConfig()
{
    if (!mainInstance)
        return;
    if (!userLayer)
    {
        logger.warn("User configuration was not initialized. Settings will not be saved!");
        return;
    }
    try
    {
        const std::string path = getUserConfigPath();
        if (userConfigUnreadable)
        {
            logger.warn("User configuration could not be read; '{}' is left as it is and settings will not be saved",
                        path);
            return;
        }
        // A layer that holds nothing (no file was read, or the file held null) is written as an
        // empty object: someone opening the file to add a setting finds where it goes.
        const bool empty = userLayer->get("[type]") == cfg::Value(cfg::Value::Integer, "0");
        const std::string text = empty ? std::string("{}") : userLayer->toText(false);
        // Unchanged settings leave the file alone: replacing a file frees the old one's blocks,
        // which the file system may trim synchronously, and that wait lands on every exit.
        if (fs::isFile(path) && fs::readFile(path, text.size() + 1) == text)
            return;
        fs::LocalStorage::get(userStorageLocation).createDirectory("", true);
        if (!fs::writeFile(path, text))
            logger.warn("Failed to write user configuration file '{}'", path);
    }
    catch (const std::exception& e)
    {
        logger.error("Failed to save user configuration: {}", e.what());
    }
}

std::string KVNApplication::getUserConfigPath() const
{
    if (!userConfigPath.empty())
        return userConfigPath;
    return fs::LocalStorage::get(userStorageLocation).resolvePath(userConfigFileName);
}
