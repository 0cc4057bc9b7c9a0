/*
 * Exposes the game's user statistics object to Lua as userStats functions. Every function asks the
 * game for that object when called instead of caching it at registration, so it works on whatever
 * object the game returns at that moment. Reads hand the object's answer straight back. Writes,
 * refresh and upload pass their arguments through unchanged.
 */
#include "script/bridge/UserStatsBridge.hpp"

#include <string>

#include "core/AbstractGame.hpp"
#include "core/UserStatistics.hpp"

namespace lua
{
    UserStatsBridge::UserStatsBridge(kvn::AbstractGame* game) : game(game) {}

    void UserStatsBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "userStats.isAvailable", [this]() { return game->getUserStatistics()->isAvailable(); });
        registerFunction(state, "userStats.get",
                         [this](std::string name) { return game->getUserStatistics()->getStat(name); });
        registerFunction(state, "userStats.set", [this](std::string name, double value) {
            game->getUserStatistics()->setStat(name, value);
        });
        registerFunction(state, "userStats.increase", [this](std::string name, double value) {
            // Goes through the free function kvn::increaseStat instead of reading and writing the
            // stat here.
            kvn::increaseStat(*game->getUserStatistics(), name, value);
        });
        registerFunction(state, "userStats.isAchieved",
                         [this](std::string name) { return game->getUserStatistics()->isAchieved(name); });
        registerFunction(state, "userStats.achieve",
                         [this](std::string name) { return game->getUserStatistics()->setAchieved(name, true); });
        registerFunction(state, "userStats.unachieve",
                         [this](std::string name) { return game->getUserStatistics()->setAchieved(name, false); });
        registerFunction(state, "userStats.achieveProgress", [this](std::string name, double current, double max) {
            game->getUserStatistics()->indicateAchievementProgress(name, current, max);
        });
        registerFunction(state, "userStats.refresh", [this]() { game->getUserStatistics()->refresh(); });
        registerFunction(state, "userStats.upload", [this]() { game->getUserStatistics()->upload(); });
    }
}
