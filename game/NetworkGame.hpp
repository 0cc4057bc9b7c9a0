#pragma once

#include "game/LocalGame.hpp"
#include "game/MumbleService.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkProxyManager.hpp"
#include "net/NetworkServerManager.hpp"

namespace kvn
{
    // A client game with networking: it also owns the game's tables of message clients, servers
    // and proxies and the Mumble link, pumps the tables once per frame right after the game's
    // own update and adds the `network.client`, `network.server`, `network.proxy` and `ipc`
    // tables (and `mumble` in the primary game). Every clean-up, the one at each reset included,
    // destroys every client, server and proxy after the shutdown event, so no handle survives a
    // reset.
    class NetworkGame : public LocalGame
    {
    public:
        NetworkGame(res::SourceAggregator* rootSource, bool primary,
                    net::http::AbstractHTTPClient* httpClient = defaultHTTPClient());
        // Runs the whole clean-up first when none ran, while the tables the scripts may still
        // reach in their shutdown event are there.
        ~NetworkGame() override;

        // The game's clean-up, then every client, server and proxy goes.
        void cleanUp() override;

        NetworkClientManager& getNetworkClientManager() { return clients; }
        NetworkServerManager& getNetworkServerManager() { return servers; }
        NetworkProxyManager& getNetworkProxyManager() { return proxies; }

    private:
        NetworkClientManager clients;
        NetworkServerManager servers;
        NetworkProxyManager proxies;
        std::unique_ptr<AbstractMumbleService> mumbleLink;
    };
}
