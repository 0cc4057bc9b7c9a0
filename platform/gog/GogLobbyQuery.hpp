#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/Logger.hpp"
#include "platform/gog/GogAPI.hpp"

namespace kvn::gog
{
    // One search for Galaxy lobbies: the lobby list, then each listed lobby's data; done once
    // every listed lobby has answered. A query answers once; a new search is a new query, and
    // destroying one means later answers never reach it. There is no time limit.
    class GogLobbyQuery : public Listener<galaxy::api::ILobbyListListener>,
                          public Listener<galaxy::api::ILobbyDataRetrieveListener>
    {
    public:
        struct Lobby
        {
            std::uint64_t id = 0;
            std::uint32_t players = 0;
            std::uint32_t maxPlayers = 0;
            // -1 ms without the networking interface.
            sf::Time ping;
            std::map<std::string, std::string> data;
        };

        explicit GogLobbyQuery(GogAPI* api);

        void setResultLimit(std::int64_t limit) { resultLimit = limit; }
        void start();
        bool isDone() const { return listDone && pending.empty(); }
        const std::vector<Lobby>& getResults() const { return results; }

    private:
        void OnLobbyList(std::uint32_t lobbyCount, galaxy::api::LobbyListResult result) override;
        void OnLobbyDataRetrieveSuccess(galaxy::api::GalaxyID lobbyID) override;
        void OnLobbyDataRetrieveFailure(galaxy::api::GalaxyID lobbyID, int reason) override;

        bool started = false;
        bool listDone = false;
        std::int64_t resultLimit = 50;
        std::set<std::uint64_t> pending;
        std::vector<Lobby> results;
        Logger logger;
    };
}
