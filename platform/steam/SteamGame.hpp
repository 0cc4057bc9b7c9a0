#pragma once

#include <memory>

#include "core/CallbackManager.hpp"
#include "game/NetworkGame.hpp"

namespace kvn
{
    class AbstractGame;
}

namespace kvn::gog
{
    class GogAPI;
}

namespace kvn::steam
{
    class SteamAPI;

    // The Steam part of the client's main game: the Steam API object (none when Steam is off or
    // did not start) and its per-tick pump. Script bridges ask it whether the platform is there.
    class SteamHolder
    {
    public:
        // Subscribes the per-tick work on the game's update channel at priority 0, after what the
        // game subscribed before.
        SteamHolder(AbstractGame* game, std::unique_ptr<SteamAPI> steam);
        ~SteamHolder();

        SteamHolder(const SteamHolder&) = delete;
        SteamHolder& operator=(const SteamHolder&) = delete;

        bool hasSteamAPI() const { return steam != nullptr; }
        // Throws Error "The Steam API is not available" when there is none.
        SteamAPI& getSteamAPI() const;

        // Once per tick: the platform's callbacks when it is there.
        void tick();

    private:
        AbstractGame* game;
        CallbackManager<>::Subscription tickSubscription;
        std::unique_ptr<SteamAPI> steam;
    };
}

namespace kvn
{
    // The game object of the client's main window: a primary network game plus the Steam holder,
    // which owns the Steam API object from now on and pumps it every tick.
    class SteamGame : public NetworkGame
    {
    public:
        SteamGame(res::SourceAggregator* rootSource, std::unique_ptr<steam::SteamAPI> steam,
                  net::http::AbstractHTTPClient* httpClient = defaultHTTPClient());
        ~SteamGame() override;

        steam::SteamHolder& getSteamHolder() { return holder; }

        // Takes over the Galaxy API object (at most once): adds the `gog` table to the bridges
        // and pumps the object every tick.
        void setGogAPI(std::unique_ptr<gog::GogAPI> api);

    private:
        steam::SteamHolder holder;
        // Declared after the holder: it goes first.
        std::unique_ptr<gog::GogAPI> gogAPI;
    };
}
