#include "platform/steam/SteamGame.hpp"

#include <utility>

#include "core/AbstractGame.hpp"
#include "core/Error.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/bridge/GogBridge.hpp"
#include "platform/steam/SteamAPI.hpp"

namespace kvn::steam
{
    SteamHolder::SteamHolder(AbstractGame* game, std::unique_ptr<SteamAPI> steam) : game(game), steam(std::move(steam))
    {
        tickSubscription = game->addUpdateCallback([this] { tick(); }, 0);
    }

    SteamHolder::~SteamHolder() { tickSubscription.unsubscribe(); }

    SteamAPI& SteamHolder::getSteamAPI() const
    {
        if (!steam)
            throw Error("The Steam API is not available");
        return *steam;
    }

    void SteamHolder::tick()
    {
        if (steam)
            steam->runFrame();
    }
}

namespace kvn
{
    SteamGame::SteamGame(res::SourceAggregator* rootSource, std::unique_ptr<steam::SteamAPI> steam,
                         net::http::AbstractHTTPClient* httpClient)
        : NetworkGame(rootSource, true, httpClient), holder(this, std::move(steam))
    {
    }

    void SteamGame::setGogAPI(std::unique_ptr<gog::GogAPI> api)
    {
        gogAPI = std::move(api);
        auto bridges = getScriptManager().getBridges();
        bridges.push_back(std::make_shared<lua::GogBridge>(gogAPI.get()));
        getScriptManager().setBridges(std::move(bridges));
        // The subscription is not kept: the pump lasts as long as the game's update channel.
        gog::GogAPI* pumped = gogAPI.get();
        addUpdateCallback([pumped] { pumped->processData(); }, 0);
    }

    // Lobby connections in the handle tables may refer to the Steam API object: a game destroyed
    // without its clean-up closes them before the holder goes.
    SteamGame::~SteamGame()
    {
        getNetworkProxyManager().clear();
        getNetworkClientManager().clear();
        getNetworkServerManager().clear();
    }
}
