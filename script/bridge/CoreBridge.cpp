/*
 * Forwards the core table's calls to the game, except logging, which builds a logger under the
 * name the script passes and writes one line through it.
 */
#include "script/bridge/CoreBridge.hpp"

#include <cstdint>

#include "core/AbstractGame.hpp"

namespace lua
{
    CoreBridge::CoreBridge(kvn::AbstractGame* game) : game(game) {}

    void CoreBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "core.getCommandLineArguments", [this]() { return getCommandLineArguments(); });
        registerFunction(state, "core.deallocateUnusedResources", [this]() { game->deallocateUnusedResources(); });
        registerFunction(state, "core.reset", [this]() { game->requestReset(); });
        registerFunction(state, "core.exit", [this]() { game->requestExit(); });
        registerFunction(state, "core.showError", [this](std::string text) { game->showError(std::move(text)); });
        registerFunction(state, "core.log", [](int level, std::string loggerName, std::string text) {
            log(level, loggerName, text);
        });
    }

    std::map<double, std::string> CoreBridge::getCommandLineArguments() const
    {
        std::map<double, std::string> arguments;
        // Keys count up from 0 as doubles: three arguments give keys 0, 1 and 2, in their original
        // order.
        double index = 0;
        for (const std::string& argument : game->getCommandLineArguments())
            arguments.emplace(index++, argument);
        return arguments;
    }

    void CoreBridge::log(int level, const std::string& loggerName, const std::string& text)
    {
        Logger named(loggerName);
        // The cast turns a negative level into a huge unsigned number, so -1 becomes 4294967295
        // and is dropped just like 6; only 0 to Logger::Critical pass.
        if (static_cast<std::uint32_t>(level) <= Logger::Critical)
            named.log(level, text);
    }
}
