/*
 * Supplies AbstractGame's optional hooks: the shared null leaderboard provider and null
 * statistics, an empty argument list, and a reset and a resource release that do nothing.
 */
#include "core/AbstractGame.hpp"

#include "core/UserStatistics.hpp"
#include "core/leaderboards/NullLeaderboard.hpp"

namespace kvn
{
    AbstractGame::AbstractGame() = default;

    AbstractGame::~AbstractGame() = default;

    leaderboards::AbstractLeaderboardProvider* AbstractGame::getLeaderboardProvider()
    {
        return leaderboards::getNullLeaderboardProvider();
    }

    AbstractUserStatistics* AbstractGame::getUserStatistics()
    {
        return getNullUserStatistics();
    }

    const std::vector<std::string>& AbstractGame::getCommandLineArguments()
    {
        // A function-local static, so the returned reference stays valid for the program's life.
        static const std::vector<std::string> none;
        return none;
    }

    void AbstractGame::requestReset() {}

    void AbstractGame::deallocateUnusedResources() {}
}
