#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/CallbackManager.hpp"
#include "core/Clock.hpp"
#include "core/Logger.hpp"

class KVNApplication;

namespace kvn
{
    class ServerGame;
}

// The headless server: one main application shell and one server game, ticked at
// "kvn.game.framerate" ticks per second (0 or less: without waiting) until the scripts ask to
// exit or the shell is asked to close (also by SIGINT/SIGTERM).
class KVNServer
{
public:
    KVNServer();
    virtual ~KVNServer();

    KVNServer(const KVNServer&) = delete;
    KVNServer& operator=(const KVNServer&) = delete;

    // The whole run; the arguments no longer hold the mode switch. Answers 0 when the loop ends.
    // Exceptions (a failed resource mount, a failed tick outside the scripts) are not caught.
    int run(std::vector<std::string> arguments);

    // The tick interval from "kvn.game.framerate" and the auto-reload settings for the game's
    // resource loader; at start and after every reload of the settings.
    void applySettings();

    // Interval of a rate in ticks per second: 1000000 / rate microseconds in single precision,
    // truncated; zero for a rate of 0 or less.
    static sf::Time intervalForRate(double rate);

    KVNApplication* getApplication() const { return application.get(); }
    kvn::ServerGame* getGame() const { return game.get(); }
    const FrameLimiter& getLimiter() const { return limiter; }

private:
    std::unique_ptr<KVNApplication> application;
    std::unique_ptr<kvn::ServerGame> game;
    CallbackManager<>::Subscription reloadSubscription;
    FrameLimiter limiter;
    Logger logger{"KVNServer"};
};
