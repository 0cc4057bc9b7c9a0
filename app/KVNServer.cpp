/*
 * Runs the headless server: run builds the shell and the server game, then each pass polls the
 * root sources, updates the shell, ticks the game and waits on the frame limiter, until the game
 * asks to exit or the shell to close; shutdownOnce then ends the game.
 */
#include "app/KVNServer.hpp"

#include <utility>

#include "app/KVNApplication.hpp"
#include "core/cfg/Config.hpp"
#include "game/ServerGame.hpp"
#include "res/SourceAggregator.hpp"

namespace
{
    const cfg::TypedKey<double> serverFramerateKey("kvn.game.framerate");
}

KVNServer::KVNServer() = default;

KVNServer::~KVNServer() = default;

sf::Time KVNServer::intervalForRate(double rate)
{
    // Converted to float first: a rate of 60 gives 1000000 / 60 = 16666.67, truncated to 16666
    // microseconds; NaN fails the test below and gives zero.
    const float r = static_cast<float>(rate);
    if (!(r > 0.f))
        return sf::Time::Zero;
    return sf::microseconds(static_cast<sf::Int64>(1000000.f / r));
}

int KVNServer::run(std::vector<std::string> arguments)
{
    application = std::make_unique<KVNApplication>(arguments, true);
    application->init();
    game = std::make_unique<kvn::ServerGame>(&application->getConfig(), application->getRootSources().get());
    game->setCommandLineArguments(arguments);
    // The game must already exist here, because applySettings reaches its resource loader.
    reloadSubscription = application->addConfigReloadCallback([this]() { applySettings(); });
    applySettings();
    game->restart();

    while (!game->isExitRequested())
    {
        if (application->isCloseRequested())
            break;
        application->getRootSources()->poll();
        application->update();
        game->tick();
        limiter.wait();
    }

    logger.info("Shutting down...");
    game->shutdownOnce();
    return 0;
}

void KVNServer::applySettings()
{
    limiter.setInterval(intervalForRate(application->getConfig().getDouble(serverFramerateKey)));
    game->getResourceLoader().setCoalescenceSettings(application->getAutoReloadSettings());
}
