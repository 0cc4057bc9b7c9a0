#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class NetworkClientManager;
    class NetworkServerManager;
}

namespace kvn::steam
{
    class JoinRequestHandler;
    class SteamHolder;
}

namespace lua
{
    // The Steam lobby functions under `network.client`, `network.server`, `steam.lobby` and
    // `steam.ping`; the lobby clients and servers they make go into the game's handle tables.
    // Without Steam the lobby and ping functions answer neutral values and touch nothing; only
    // the functions that create clients or servers report the missing platform.
    class SteamNetworkBridge : public AbstractBridge
    {
    public:
        SteamNetworkBridge(kvn::steam::SteamHolder* holder, kvn::NetworkClientManager* clients,
                           kvn::NetworkServerManager* servers);
        ~SteamNetworkBridge() override;

        void registerFunctions(StateHandle& state) override;

    private:
        bool available() const;
        Object pollJoinRequest(lua_State* L);
        int connectSteam(const std::string& lobby, bool peering, std::int32_t method);
        std::string getLobbyOwnerSteamID(int handle) const;
        std::string getClientLobbyID(int handle) const;
        int hostSteam(std::int32_t type, std::uint32_t maxMembers);
        std::string getServerLobbyID(int handle) const;
        int startQuery(const Object& options);
        Object pollQueryResult(lua_State* L, int index);
        void setJoinable(const std::string& lobby, bool joinable);
        void setVisibility(const std::string& lobby, bool visible);
        void setMetaData(const std::string& lobby, const std::string& key, const std::string& value);
        void unsetMetaData(const std::string& lobby, const std::string& key);
        Object getMetaData(lua_State* L, const std::string& lobby, const Object& key) const;

        kvn::steam::SteamHolder* holder;
        kvn::NetworkClientManager* clients;
        kvn::NetworkServerManager* servers;
        // Made by the first join-request poll while Steam runs; kept across script resets.
        std::unique_ptr<kvn::steam::JoinRequestHandler> joinRequests;
        Logger logger{"SteamNetworkBridge"};
    };
}
