/*
 * Extends the local game with network clients, servers, proxies, IPC and, for a primary game, the
 * Mumble table. It pumps the three network services each frame, appends their bridges to the list
 * the base constructor built, and clears them after the base clean-up.
 */
#include "game/NetworkGame.hpp"

#include <memory>
#include <utility>

#include "net/bridge/IpcBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "net/bridge/NetworkProxyBridge.hpp"
#include "net/bridge/NetworkServerBridge.hpp"

namespace kvn
{
    NetworkGame::NetworkGame(res::SourceAggregator* rootSource, bool primary, net::http::AbstractHTTPClient* httpClient)
        : LocalGame(rootSource, primary, httpClient), proxies(clients, servers), mumbleLink(createMumbleService())
    {
        // The handle is dropped: the pump lives as long as the widget. Registered after the
        // game's own update, it runs right after it within priority 0.
        addUpdateCallback(
            [this] {
                // Clients and servers are updated before the proxies, which are built over both of
                // them.
                clients.update();
                servers.update();
                proxies.update();
            },
            0);

        ScriptManager::BridgeList bridges = getScriptManager().getBridges();
        bridges.push_back(std::make_shared<lua::NetworkClientBridge>(&clients));
        bridges.push_back(std::make_shared<lua::NetworkServerBridge>(&servers));
        bridges.push_back(std::make_shared<lua::NetworkProxyBridge>(&proxies));
        bridges.push_back(std::make_shared<lua::IPCBridge>(this));
        // createMumbleService never returns null, so this call is always valid; every network game
        // owns a link, but only a primary one registers its table.
        if (primary)
            bridges.push_back(mumbleLink->createBridge());
        getScriptManager().setBridges(std::move(bridges));
    }

    NetworkGame::~NetworkGame()
    {
        // The qualified call runs this class's clean-up, which also runs LocalGame's; the base
        // destructor then finds that a clean-up already ran.
        finishBeforeServicesGo([this] { NetworkGame::cleanUp(); });
    }

    void NetworkGame::cleanUp()
    {
        // The base clean-up comes first, so the instances are closed and the scripts ended before
        // the network services they used are cleared.
        LocalGame::cleanUp();
        clients.clear();
        servers.clear();
        proxies.clear();
    }
}
