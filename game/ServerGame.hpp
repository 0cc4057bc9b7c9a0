#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "core/PerformanceCounter.hpp"
#include "game/GameBase.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "script/ScriptManager.hpp"

namespace cfg
{
    class Config;
}

namespace res
{
    class SourceAggregator;
}

namespace kvn
{
    // The game object of the headless server: it owns every per-game service the scripts use
    // (byte arrays, compression dictionaries, resource loader, package compiler, script manager,
    // network handle tables, performance figures) and has no window, graphics, audio, input or
    // platform services. Scripts see exactly these tables: core, script, config, res (with
    // res.storage and res.compiler), array, util, console, perf, debug, network.client,
    // network.server, ipc and zstd.
    //
    // Order of use: construct; setCommandLineArguments; restart once; tick once per server tick
    // while isExitRequested() is false; shutdownOnce; destroy. Everything runs on one thread.
    class ServerGame : public GameBase
    {
    public:
        // Both must outlive the game. Builds the services and the bridge list; starts no script.
        // Compression dictionaries named by "kvn.game.assets.compression.dictionaryPath" are
        // loaded from the resource tree here.
        ServerGame(cfg::Config* config, res::SourceAggregator* rootSource);
        // Finishes queued pool jobs first, then shuts the scripts down unless that already
        // happened.
        ~ServerGame() override;

        cfg::Config* getConfig() override;
        CallbackManager<>::Subscription addUpdateCallback(std::function<void()> callback, std::int32_t priority) override;
        // Logs the text at error level.
        void showError(std::string message) override;
        // The server loop ends before its next tick.
        void requestExit() override;

        // One server tick: performance figures, update callbacks, network clients then servers,
        // then event 1 to the scripts unless a script error is stored. Exceptions other than
        // those of the event call propagate.
        virtual void tick();
        // shutdown(), then every network client and server goes and the scripts start afresh.
        virtual void restart();
        // Removes the loader's mounts, joins package jobs, sends event 2 (when the scripts set
        // an event function) and frees the byte arrays. Errors are logged as
        // "Error during clean-up: {}".
        virtual void shutdown();
        // shutdown() the first time only.
        void shutdownOnce();
        bool isExitRequested() const { return exitRequested; }

        ScriptManager& getScriptManager() { return scripts; }
        NetworkClientManager& getClients() { return clients; }
        NetworkServerManager& getServers() { return servers; }
        PerformanceCounter& getPerformanceCounter() { return performance; }

    private:
        cfg::Config* config;
        ScriptManager scripts;
        CallbackManager<> updateCallbacks;
        NetworkClientManager clients;
        NetworkServerManager servers;
        PerformanceCounter performance;
        bool exitRequested = false;
        Logger logger{"ServerGame"};
    };
}
