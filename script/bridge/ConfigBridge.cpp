/*
 * Maps the config table onto the configuration the game currently holds. Setting names are
 * forwarded unchanged, and each getter or setter uses one typed accessor.
 */
#include "script/bridge/ConfigBridge.hpp"

#include <cstdint>
#include <string>

#include "core/AbstractGame.hpp"
#include "core/cfg/Config.hpp"

namespace lua
{
    ConfigBridge::ConfigBridge(kvn::AbstractGame* game) : game(game) {}

    void ConfigBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "config.getString", [this](std::string name) { return getConfig()->getString(name); });
        registerFunction(state, "config.getFloat", [this](std::string name) { return getConfig()->getDouble(name); });
        // The low 32 bits of the unsigned reading, as a signed number.
        registerFunction(state, "config.getInt", [this](std::string name) {
            // Example: a stored 4294967295 reads as -1, 4294967296 reads as 0, and 2147483648
            // reads as -2147483648.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(getConfig()->getUInt64(name)));
        });
        registerFunction(state, "config.getBool", [this](std::string name) { return getConfig()->getBool(name); });
        registerFunction(state, "config.setString",
                         [this](std::string name, std::string value) { getConfig()->setString(name, value); });
        registerFunction(state, "config.setFloat",
                         [this](std::string name, double value) { getConfig()->setDouble(name, value); });
        // setInt writes a signed 32-bit value, while getInt reads back through the unsigned 64-bit
        // accessor.
        registerFunction(state, "config.setInt",
                         [this](std::string name, std::int32_t value) { getConfig()->setInt(name, value); });
        registerFunction(state, "config.setBool", [this](std::string name, bool value) { getConfig()->setBool(name, value); });
        registerFunction(state, "config.unset", [this](std::string name) { getConfig()->unset(name); });
    }

    // The configuration is not cached, so one the game replaces is seen at once; game must outlive
    // the registered functions.
    cfg::Config* ConfigBridge::getConfig() const { return game->getConfig(); }
}
