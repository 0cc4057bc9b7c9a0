#pragma once

#include <memory>
#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class NetworkClientManager;
    class NetworkServerManager;
}

namespace kvn::gog
{
    class GogAPI;
    class GogJoinRequestHandler;
    class GogLobbyQuery;
}

namespace lua
{
    // Galaxy lobbies for scripts: joining and hosting through the game's client and server
    // tables, join requests, the invitation overlay, lobby search and lobby settings. The join
    // request handler and the latest search live as long as the bridge, across script resets.
    class GogNetworkBridge : public AbstractBridge
    {
    public:
        GogNetworkBridge(kvn::gog::GogAPI* api, kvn::NetworkClientManager* clients, kvn::NetworkServerManager* servers);
        ~GogNetworkBridge() override;

        void registerFunctions(StateHandle& state) override;

    private:
        Object pollJoinRequest(lua_State* L);
        int connect(const std::string& lobby);
        int host(int lobbyType, int maxMembers);
        std::string getLobbyOwner(int handle);
        std::string getClientLobby(int handle);
        std::string getServerLobby(int handle);
        void startQuery(lua_State* L);
        Object pollQueryResult(lua_State* L);

        kvn::gog::GogAPI* api;
        kvn::NetworkClientManager* clients;
        kvn::NetworkServerManager* servers;
        std::unique_ptr<kvn::gog::GogJoinRequestHandler> joinRequests;
        std::shared_ptr<kvn::gog::GogLobbyQuery> query;
        Logger logger{"GogNetworkBridge"};
    };
}
