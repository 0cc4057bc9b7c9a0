/*
 * Registers the Galaxy parts of the network client and server tables and the gog.lobby table.
 * connect and host build a Galaxy lobby client or server, hand it to the client or server manager
 * and return that manager's handle, with -1 on failure; the getters look a handle up again and
 * dynamic_cast it to the Galaxy type, answering empty text when it is something else. Join
 * requests come from a handler made on the first poll. startQuery replaces the single held lobby
 * query, and pollQueryResult answers nil until that query is done.
 */
#include "platform/gog/bridge/GogNetworkBridge.hpp"

#include <exception>

#include "game/Numbers.hpp"
#include "net/MultiServer.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/GogJoinRequestHandler.hpp"
#include "platform/gog/GogLobbyQuery.hpp"
#include "platform/gog/Identity.hpp"
#include "platform/gog/net/GogLobbyClient.hpp"
#include "platform/gog/net/GogLobbyServer.hpp"

namespace lua
{
    namespace
    {
        // Lobby identities skip leading blanks first, so " 42" reads as 42.
        std::uint64_t lobbyOf(std::string_view text) { return kvn::gog::readIdentity(text, true); }
        galaxy::api::IMatchmaking* matchmaking() { return galaxy::api::Matchmaking(); }
    }

    GogNetworkBridge::GogNetworkBridge(kvn::gog::GogAPI* api, kvn::NetworkClientManager* clients,
                                       kvn::NetworkServerManager* servers)
        : api(api), clients(clients), servers(servers)
    {
    }

    GogNetworkBridge::~GogNetworkBridge() = default;

    void GogNetworkBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "network.client.pollGalaxyJoinRequest",
                         [this](ThisState L) { return pollJoinRequest(L); });
        registerFunction(state, "network.client.connectGalaxy", [this](std::string lobby) { return connect(lobby); });
        registerFunction(state, "network.client.getLobbyOwnerGalaxyID",
                         [this](int handle) { return getLobbyOwner(handle); });
        registerFunction(state, "network.client.getLobbyGalaxyID", [this](int handle) { return getClientLobby(handle); });
        registerFunction(state, "network.server.hostGalaxy",
                         [this](int lobbyType, int maxMembers) { return host(lobbyType, maxMembers); });
        registerFunction(state, "network.server.getLobbyGalaxyID", [this](int handle) { return getServerLobby(handle); });
        // Uses the same "-connect-lobby-" text as user::inviteFriendToLobby; without the friends
        // interface nothing happens.
        registerFunction(state, "gog.lobby.openInvitationOverlay", [](std::string lobby) {
            if (galaxy::api::IFriends* friends = galaxy::api::Friends())
                friends->ShowOverlayInviteDialog(("-connect-lobby-" + lobby).c_str());
        });
        registerFunction(state, "gog.lobby.query", [this](ThisState L) { startQuery(L); });
        registerFunction(state, "gog.lobby.pollQueryResult", [this](ThisState L) { return pollQueryResult(L); });
        // Each lobby setter does nothing when matchmaking is missing, and gives scripts no result.
        registerFunction(state, "gog.lobby.setJoinable", [](std::string_view lobby, bool joinable) {
            if (galaxy::api::IMatchmaking* m = matchmaking())
                m->SetLobbyJoinable(lobbyOf(lobby), joinable);
        });
        registerFunction(state, "gog.lobby.setVisibility", [](std::string_view lobby, bool visible) {
            if (galaxy::api::IMatchmaking* m = matchmaking())
                m->SetLobbyType(lobbyOf(lobby), kvn::net::gog::GogLobbyServer::toGalaxyLobbyType(visible ? 1 : 0));
        });
        registerFunction(state, "gog.lobby.setMetaData", [](std::string_view lobby, std::string key, std::string value) {
            if (galaxy::api::IMatchmaking* m = matchmaking())
                m->SetLobbyData(lobbyOf(lobby), key.c_str(), value.c_str());
        });
        registerFunction(state, "gog.lobby.unsetMetaData", [](std::string_view lobby, std::string key) {
            if (galaxy::api::IMatchmaking* m = matchmaking())
                m->DeleteLobbyData(lobbyOf(lobby), key.c_str());
        });
    }

    Object GogNetworkBridge::pollJoinRequest(lua_State* L)
    {
        // Listening starts with the first poll.
        if (!joinRequests && galaxy::api::Friends())
            joinRequests = std::make_unique<kvn::gog::GogJoinRequestHandler>(api);
        kvn::gog::GogJoinRequestHandler::Request request;
        // A false poll means no request is waiting; scripts get nil.
        if (!joinRequests || !joinRequests->poll(request))
            return Object();
        Table result = Table::create(L, 0, 2);
        // A lobby request carries the lobby ID as decimal text; any other request carries its raw
        // text under "richPresence".
        if (request.type == kvn::gog::GogJoinRequestHandler::Lobby)
        {
            result.rawSet("type", "lobby");
            result.rawSet("data", std::to_string(request.lobbyID));
        }
        else
        {
            result.rawSet("type", "richPresence");
            result.rawSet("data", request.text);
        }
        return result;
    }

    int GogNetworkBridge::connect(const std::string& lobby)
    {
        // Both interfaces are checked before building a client, so a missing one gives -1 without
        // any attempt.
        if (!galaxy::api::Matchmaking() || !galaxy::api::Networking())
            return -1;
        try
        {
            // The manager takes ownership of the client, and its handle is what scripts keep.
            return clients->add(std::make_unique<kvn::net::gog::GogLobbyClient>(api, lobbyOf(lobby)));
        }
        catch (const std::exception& error)
        {
            // A client that fails to build is logged as a warning and gives -1 instead of an error
            // in the script.
            logger.warn("Error connecting to Gog lobby: {}", error.what());
            return -1;
        }
    }

    int GogNetworkBridge::host(int lobbyType, int maxMembers)
    {
        if (!galaxy::api::Matchmaking() || !galaxy::api::Networking())
            return -1;
        try
        {
            return servers->add(
                std::make_unique<kvn::net::gog::GogLobbyServer>(api, lobbyType, static_cast<std::uint32_t>(maxMembers)));
        }
        catch (const std::exception& error)
        {
            logger.error("{}", error.what());
            return -1;
        }
    }

    std::string GogNetworkBridge::getLobbyOwner(int handle)
    {
        // contains is checked before get; a handle that is not a Galaxy lobby client casts to null
        // and gives empty text.
        auto* client = clients->contains(handle) ? dynamic_cast<kvn::net::gog::GogLobbyClient*>(clients->get(handle))
                                                 : nullptr;
        return client ? std::to_string(client->getLobbyOwner()) : std::string();
    }

    std::string GogNetworkBridge::getClientLobby(int handle)
    {
        auto* client = clients->contains(handle) ? dynamic_cast<kvn::net::gog::GogLobbyClient*>(clients->get(handle))
                                                 : nullptr;
        return client ? std::to_string(client->getLobbyID()) : std::string();
    }

    std::string GogNetworkBridge::getServerLobby(int handle)
    {
        if (!servers->contains(handle))
            return {};
        kvn::net::AbstractServer* server = servers->get(handle);
        // A multi-server holds its Galaxy part under "galaxy"; when there is none, the pointer is
        // null and the answer is empty text.
        if (auto* multi = dynamic_cast<kvn::net::MultiServer*>(server))
        {
            std::shared_ptr<kvn::net::AbstractServer> galaxy = multi->getServer("galaxy");
            server = galaxy.get();
        }
        auto* lobbyServer = dynamic_cast<kvn::net::gog::GogLobbyServer*>(server);
        return lobbyServer ? std::to_string(lobbyServer->getLobbyID()) : std::string();
    }

    void GogNetworkBridge::startQuery(lua_State* L)
    {
        // The default matches the query's own limit of 50.
        std::int64_t limit = 50;
        // The options table is read only when it is the last argument.
        const int last = lua_gettop(L);
        if (last > 0 && lua_istable(L, last))
        {
            lua_getfield(L, last, "resultLimit");
            // Numbers, and texts that read as numbers, cut to a whole number.
            if (lua_isnumber(L, -1))
                limit = kvn::saturatingCast<std::int64_t>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
        // The new query replaces the old one; once the old one is destroyed its pending answers
        // never reach it.
        query = std::make_shared<kvn::gog::GogLobbyQuery>(api);
        query->setResultLimit(limit);
        query->start();
    }

    Object GogNetworkBridge::pollQueryResult(lua_State* L)
    {
        // Nil before any query and while one is running; a finished query answers the same list on
        // every poll.
        if (!query || !query->isDone())
            return Object();
        const auto& results = query->getResults();
        Table list = Table::create(L, static_cast<int>(results.size()), 0);
        int index = 1;
        for (const kvn::gog::GogLobbyQuery::Lobby& lobby : results)
        {
            Table entry = Table::create(L, 0, 6);
            entry.rawSet("id", std::to_string(lobby.id));
            entry.rawSet("players", static_cast<double>(lobby.players));
            entry.rawSet("maxPlayers", static_cast<double>(lobby.maxPlayers));
            // Galaxy's query does not tell friends' lobbies apart, so this is always false.
            entry.rawSet("friend", false);
            // The data table's hash part is sized for every key of the lobby.
            Table data = Table::create(L, 0, static_cast<int>(lobby.data.size()));
            for (const auto& [key, value] : lobby.data)
                data.rawSet(key, value);
            entry.rawSet("data", data);
            // Without the networking interface the ping is -1 ms, so the entry gets no ping field.
            if (lobby.ping >= sf::Time::Zero)
                entry.rawSet("ping", static_cast<double>(lobby.ping.asMilliseconds()));
            list.rawSet(index++, entry);
        }
        return list;
    }
}
