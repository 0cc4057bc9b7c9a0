#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CallbackManager.hpp"
#include "core/ThreadPool.hpp"

namespace cfg
{
    class Config;
}

namespace res
{
    class AbstractSource;
}

namespace kvn
{
    namespace leaderboards
    {
        class AbstractLeaderboardProvider;
    }
    class AbstractUserStatistics;

    // One running game as every per-game service and script bridge sees it. Services get a plain
    // pointer to it and ask it again at every use for its configuration and resource source.
    //
    // The game's worker pool is part of this base, so it starts before any service of the game
    // object and is joined after all of them are gone. The most-derived game object calls
    // getThreadPool()->drain() first in its destructor, so queued jobs still find the services
    // they reach.
    class AbstractGame
    {
    public:
        // Starts the game's worker pool (default thread count).
        AbstractGame();
        virtual ~AbstractGame();

        AbstractGame(const AbstractGame&) = delete;
        AbstractGame& operator=(const AbstractGame&) = delete;

        // The game's settings; never null.
        virtual cfg::Config* getConfig() = 0;
        // The root of the game's resource tree.
        virtual res::AbstractSource* getResourceSource() = 0;
        // Never null; the base answers the shared null provider (status 3, empty results).
        virtual leaderboards::AbstractLeaderboardProvider* getLeaderboardProvider();
        // Never null; the base answers the shared null statistics.
        virtual AbstractUserStatistics* getUserStatistics();
        // The base answers an empty list.
        virtual const std::vector<std::string>& getCommandLineArguments();
        // Runs the callback once per frame (or server tick) in ascending priority, equal
        // priorities in registration order, until the subscription is unsubscribed or the game
        // goes.
        virtual CallbackManager<>::Subscription addUpdateCallback(std::function<void()> callback, std::int32_t priority) = 0;
        virtual void showError(std::string message) = 0;
        // The base does nothing.
        virtual void requestReset();
        virtual void requestExit() = 0;
        // Releases cached resources nothing else holds; the base does nothing.
        virtual void deallocateUnusedResources();

        ThreadPool* getThreadPool() { return &threadPool; }

    private:
        ThreadPool threadPool;
    };
}
