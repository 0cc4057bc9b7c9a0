#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/CallbackManager.hpp"
#include "game/NetworkGame.hpp"
#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/LobbyQuery.hpp"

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

    // One lobby search kept for the scripts: the query, whether it finished, what it found, and
    // the time after which it is discarded, finished or not.
    struct LobbyQuerySlot
    {
        std::unique_ptr<LobbyQuery> query;
        bool done = false;
        std::vector<LobbyQuery::Result> results;
        sf::Time expiry;
    };

    // The Steam part of the client's main game: the Steam API object (none when Steam is off or
    // did not start), its per-tick pump, the call results the scripts started and the lobby
    // searches they are waiting for. Script bridges ask it whether the platform is there.
    class SteamHolder
    {
    public:
        // How long a lobby search is kept after it started, in seconds.
        static constexpr float LobbyQueryLifetime = 30.f;

        // Subscribes the per-tick work on the game's update channel at priority 0, after what the
        // game subscribed before.
        SteamHolder(AbstractGame* game, std::unique_ptr<SteamAPI> steam);
        ~SteamHolder();

        SteamHolder(const SteamHolder&) = delete;
        SteamHolder& operator=(const SteamHolder&) = delete;

        AbstractGame* getGame() const { return game; }
        bool hasSteamAPI() const { return steam != nullptr; }
        // Throws Error "The Steam API is not available" when there is none.
        SteamAPI& getSteamAPI() const;

        // Writes a Steam Cloud file; false without the platform or when the platform refuses.
        // An asynchronous write keeps its bytes alive until the platform reports it finished.
        bool writeCloudFile(const std::string& name, std::string data, bool asynchronous);

        // Once per tick: the platform's frame, then expired lobby searches go, then finished call
        // results are dropped.
        void tick();

        // Starts a lobby search in the first free slot and answers the slot's number; -1 without
        // the platform.
        int startLobbyQuery(const LobbyQueryFilters& filters);
        // Moves the results of a finished search out and frees its slot; false for a number that
        // is running, expired, free or out of range.
        bool takeLobbyQueryResults(int number, std::vector<LobbyQuery::Result>& out);

        // The lobby-search slots; a slot's number is its place, so emptied slots in the middle
        // stay until the list shrinks from its end.
        std::vector<std::unique_ptr<LobbyQuerySlot>>& getLobbyQuerySlots() { return lobbyQuerySlots; }
        // The time the lobby-search expiries are measured on: the process clock unless replaced.
        sf::Time now() const { return clock(); }
        void setClock(std::function<sf::Time()> replacement) { clock = std::move(replacement); }
        // Owned call results, dropped once done.
        const std::vector<priv::CallbackHandlePtr>& getCallbackHandles() const { return handles; }

    private:
        // Empty slots at the end of the list go.
        void trimLobbyQuerySlots();

        AbstractGame* game;
        CallbackManager<>::Subscription tickSubscription;
        std::unique_ptr<SteamAPI> steam;
        std::vector<priv::CallbackHandlePtr> handles;
        std::vector<std::unique_ptr<LobbyQuerySlot>> lobbyQuerySlots;
        std::function<sf::Time()> clock;
    };
}

namespace kvn
{
    // The game object of the client's main window: a primary network game plus the Steam holder,
    // which owns the Steam API object from now on and pumps it every tick, and the four Steam
    // script tables.
    class SteamGame : public NetworkGame
    {
    public:
        SteamGame(res::SourceAggregator* rootSource, std::unique_ptr<steam::SteamAPI> steam,
                  net::http::AbstractHTTPClient* httpClient = defaultHTTPClient());
        // Runs the clean-up when none ran and empties the client, server and proxy tables, whose
        // lobby connections may refer to the platform objects, before those go.
        ~SteamGame() override;

        // The Steam services while the Steam API object is there, else the base game's null ones.
        leaderboards::AbstractLeaderboardProvider* getLeaderboardProvider() override;
        AbstractUserStatistics* getUserStatistics() override;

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
