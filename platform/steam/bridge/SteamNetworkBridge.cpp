/*
 * Binds Steam lobby hosting, joining, searching and metadata to Lua by delegating to free
 * functions and classes of the Steam layer. Clients and servers it creates are stored in the
 * shared client and server managers, and scripts hold the integer handles those managers return.
 * Each lobby or ping call first checks available(), which asks the holder for its Steam API every
 * time. Handle-based lookups find the stored object and cast it to the Steam type. Lobby ids pass
 * through Lua as decimal text and are parsed back with parseSteamID. The join-request handler is
 * the only object the bridge owns, and it is created lazily on the first poll.
 */
#include "platform/steam/bridge/SteamNetworkBridge.hpp"

#include <cmath>

#include "core/Error.hpp"
#include <limits>

#include "net/MultiServer.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "platform/steam/JoinRequestHandler.hpp"
#include "platform/steam/LobbyClient.hpp"
#include "platform/steam/LobbyQuery.hpp"
#include "platform/steam/LobbyServer.hpp"
#include "platform/steam/PeeringLobbyClient.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamLobbyServices.hpp"
#include "platform/steam/SteamUserServices.hpp"

namespace lua
{
    namespace s = kvn::steam;

    namespace
    {
        // Passed unchanged as the last constructor argument of every LobbyServer that hostSteam
        // builds.
        constexpr std::int32_t EveryTransport = 15;

        // A number field of the options, cut to an integer that fits; the default otherwise. Read
        // as scripts index (metamethods apply), so userdata and inherited fields count.
        std::int32_t readLimit(const Table& options, const char* field, std::int32_t fallback)
        {
            // A missing field or NaN keeps the fallback. Otherwise the value is truncated toward
            // zero and clamped: 12.9 gives 12, -3.7 gives -3 and 1e12 gives 2147483647.
            const std::optional<double> value = options.get<std::optional<double>>(field);
            if (!value || std::isnan(*value))
                return fallback;
            const double cut = std::trunc(*value);
            // Comparing as doubles before the cast keeps out-of-range values away from
            // static_cast, where converting them to an integer would be undefined behaviour.
            if (cut <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
                return std::numeric_limits<std::int32_t>::min();
            if (cut >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
                return std::numeric_limits<std::int32_t>::max();
            return static_cast<std::int32_t>(cut);
        }
    }

    SteamNetworkBridge::SteamNetworkBridge(kvn::steam::SteamHolder* holder, kvn::NetworkClientManager* clients,
                                           kvn::NetworkServerManager* servers)
        : holder(holder), clients(clients), servers(servers)
    {
    }

    SteamNetworkBridge::~SteamNetworkBridge() = default;

    void SteamNetworkBridge::registerFunctions(StateHandle& state)
    {
        // ThisState hands the lambda the calling lua_State, so result tables are built on the
        // calling script's own stack.
        registerFunction(state, "network.client.pollSteamJoinRequest", [this](ThisState L) { return pollJoinRequest(L); });
        // A method of 0 is replaced by 2 inside connectSteam for plain lobby clients; peering
        // clients do not use method at all.
        registerFunction(state, "network.client.connectSteam", [this](std::string lobby, bool peering, std::int32_t method) {
            return connectSteam(lobby, peering, method);
        });
        registerFunction(state, "network.client.getLobbyOwnerSteamID", [this](int handle) { return getLobbyOwnerSteamID(handle); });
        registerFunction(state, "network.client.getSteamLobbyID", [this](int handle) { return getClientLobbyID(handle); });
        registerFunction(state, "network.server.hostSteam", [this](std::int32_t type, std::uint32_t maxMembers) {
            return hostSteam(type, maxMembers);
        });
        registerFunction(state, "network.server.getSteamLobbyID", [this](int handle) { return getServerLobbyID(handle); });
        // An id that parses to 0 is skipped, as is any call while Steam is missing.
        registerFunction(state, "steam.lobby.openInvitationOverlay", [this](std::string lobby) {
            const std::uint64_t id = s::parseSteamID(lobby);
            if (available() && id != 0)
                s::openLobbyInvitationOverlay(id);
        });
        registerFunction(state, "steam.lobby.query", [this](Object options) { return startQuery(options); });
        registerFunction(state, "steam.lobby.pollQueryResult", [this](ThisState L, int index) { return pollQueryResult(L, index); });
        registerFunction(state, "steam.lobby.setJoinable", [this](std::string lobby, bool joinable) { setJoinable(lobby, joinable); });
        registerFunction(state, "steam.lobby.setVisibility", [this](std::string lobby, bool visible) { setVisibility(lobby, visible); });
        registerFunction(state, "steam.lobby.setMetaData", [this](std::string lobby, std::string key, std::string value) {
            setMetaData(lobby, key, value);
        });
        registerFunction(state, "steam.lobby.unsetMetaData", [this](std::string lobby, std::string key) { unsetMetaData(lobby, key); });
        registerFunction(state, "steam.lobby.getMetaData", [this](ThisState L, std::string lobby, Object key) {
            return getMetaData(L, lobby, key);
        });
        registerFunction(state, "steam.ping.getLocation", [this]() { return available() ? s::getPingLocation() : std::string(); });
        registerFunction(state, "steam.ping.estimatePingTo", [this](std::string location) {
            // -1000 is the neutral answer without Steam; any other value comes from
            // estimatePingTo.
            return available() ? s::estimatePingTo(location) : -1000;
        });
        registerFunction(state, "steam.initAuthentication", [this]() { return available() && s::initAuthentication(); });
    }

    bool SteamNetworkBridge::available() const { return holder->hasSteamAPI(); }

    Object SteamNetworkBridge::pollJoinRequest(lua_State* L)
    {
        // The handler is created only once Steam is available and is then kept. Polls before that
        // answer nil, and later polls reuse the same handler.
        if (!joinRequests && available())
            joinRequests = std::make_unique<s::JoinRequestHandler>();
        s::JoinRequest request;
        if (!joinRequests || !joinRequests->poll(request))
            return Object();
        Table table = Table::create(L, 0, 2);
        // Type 1 reports the lobby id as decimal text under "lobby". Every other type is reported
        // as "richPresence" with the connect string as its data.
        if (request.type == 1)
        {
            table.rawSet("type", "lobby");
            table.rawSet("data", std::to_string(request.lobby));
        }
        else
        {
            table.rawSet("type", "richPresence");
            table.rawSet("data", request.connectString);
        }
        return table;
    }

    int SteamNetworkBridge::connectSteam(const std::string& lobby, bool peering, std::int32_t method)
    {
        try
        {
            // Any Error or std::exception from parsing the id, reaching the Steam API or building
            // the client is logged as a warning, and the script gets handle -1.
            const std::uint64_t id = s::parseSteamID(lobby);
            s::SteamAPI& core = holder->getSteamAPI();
            if (peering)
                return clients->add(std::make_unique<kvn::net::steam::PeeringLobbyClient>(&core, id));
            // The manager's returned handle is what the script keeps for the owner and lobby-id
            // lookups below.
            return clients->add(std::make_unique<kvn::net::steam::LobbyClient>(&core, id, method == 0 ? 2 : method));
        }
        catch (const Error& e)
        {
            logger.warn("Error connecting to Steam lobby: {}", e.getMessage());
            return -1;
        }
        catch (const std::exception& e)
        {
            logger.warn("Error connecting to Steam lobby: {}", e.what());
            return -1;
        }
    }

    std::string SteamNetworkBridge::getLobbyOwnerSteamID(int handle) const
    {
        // contains is checked first, so an unknown handle never reaches get. dynamic_cast then
        // yields null for any client that is not a LobbyClient, and both cases answer empty text.
        const auto* client = dynamic_cast<kvn::net::steam::LobbyClient*>(clients->contains(handle) ? clients->get(handle) : nullptr);
        return client ? std::to_string(client->getOwnerSteamID()) : std::string();
    }

    std::string SteamNetworkBridge::getClientLobbyID(int handle) const
    {
        const auto* client = dynamic_cast<kvn::net::steam::LobbyClient*>(clients->contains(handle) ? clients->get(handle) : nullptr);
        return client ? std::to_string(client->getLobbyID()) : std::string();
    }

    int SteamNetworkBridge::hostSteam(std::int32_t type, std::uint32_t maxMembers)
    {
        try
        {
            s::SteamAPI& core = holder->getSteamAPI();
            // Failures here are logged at error level, unlike connectSteam's warnings, and the
            // script again gets -1.
            return servers->add(std::make_unique<kvn::net::steam::LobbyServer>(&core, type, maxMembers, EveryTransport));
        }
        catch (const Error& e)
        {
            logger.error("{}", e.getMessage());
            return -1;
        }
        catch (const std::exception& e)
        {
            logger.error("{}", e.what());
            return -1;
        }
    }

    std::string SteamNetworkBridge::getServerLobbyID(int handle) const
    {
        kvn::net::AbstractServer* server = servers->contains(handle) ? servers->get(handle) : nullptr;
        // A MultiServer is unwrapped to its "steam" member first, so a server hosted on several
        // transports still reports its lobby. A plain LobbyServer is used directly, and anything
        // else answers empty text.
        if (auto* multi = dynamic_cast<kvn::net::MultiServer*>(server))
            server = multi->getServer("steam").get();
        const auto* lobbyServer = dynamic_cast<kvn::net::steam::LobbyServer*>(server);
        return lobbyServer ? std::to_string(lobbyServer->getLobbyID()) : std::string();
    }

    int SteamNetworkBridge::startQuery(const Object& options)
    {
        s::LobbyQueryFilters filters;
        // Only tables and userdata are read; any other value, including nil, leaves every filter
        // at its default. For example, {distanceLimit = 2.5} sets distanceFilter to 2 and keeps
        // the default result limit.
        if (options.getType() == LUA_TTABLE || options.getType() == LUA_TUSERDATA)
        {
            const Table table(options);
            filters.distanceFilter = readLimit(table, "distanceLimit", filters.distanceFilter);
            filters.resultLimit = readLimit(table, "resultLimit", filters.resultLimit);
        }
        // The returned index is what scripts pass to pollQueryResult to fetch this query's
        // results.
        return holder->startLobbyQuery(filters);
    }

    Object SteamNetworkBridge::pollQueryResult(lua_State* L, int index)
    {
        std::vector<s::LobbyQuery::Result> results;
        // Answers nil whenever the holder hands back no results for this index.
        if (!holder->takeLobbyQueryResults(index, results))
            return Object();
        // The array part is presized to the result count, and lobbies are stored at 1, 2, 3… in
        // the order received.
        Table list = Table::create(L, static_cast<int>(results.size()), 0);
        int position = 1;
        for (s::LobbyQuery::Result& result : results)
        {
            Table lobby = Table::create(L, 0, 5);
            lobby.rawSet("id", std::to_string(result.lobby));
            lobby.rawSet("players", result.members);
            lobby.rawSet("maxPlayers", result.limit);
            lobby.rawSet("friend", result.isFriend);
            // data is moved out because results is local and dropped after the loop.
            lobby.rawSet("data", std::move(result.data));
            list.rawSet(position++, lobby);
        }
        return list;
    }

    void SteamNetworkBridge::setJoinable(const std::string& lobby, bool joinable)
    {
        if (!available())
            return;
        // Only the lock state is logged, not the lobby id.
        logger.debug("{} lobby", joinable ? "Unlocking" : "Locking");
        s::setLobbyJoinable(s::parseSteamID(lobby), joinable);
    }

    void SteamNetworkBridge::setVisibility(const std::string& lobby, bool visible)
    {
        if (available())
            s::setLobbyVisibility(s::parseSteamID(lobby), visible);
    }

    void SteamNetworkBridge::setMetaData(const std::string& lobby, const std::string& key, const std::string& value)
    {
        if (!available())
            return;
        logger.trace("Setting lobby metadata key '{}' to '{}'", key, value);
        s::setLobbyData(s::parseSteamID(lobby), key, value);
    }

    void SteamNetworkBridge::unsetMetaData(const std::string& lobby, const std::string& key)
    {
        if (!available())
            return;
        logger.trace("Unsetting lobby metadata key '{}'", key);
        s::deleteLobbyData(s::parseSteamID(lobby), key);
    }

    Object SteamNetworkBridge::getMetaData(lua_State* L, const std::string& lobby, const Object& key) const
    {
        if (!available())
            return Object();
        const std::uint64_t id = s::parseSteamID(lobby);
        // A string key answers that single value, or nil if getLobbyData finds none. Any other
        // key, nil included, answers a fresh table of every key and value that readLobbyData
        // returns for the lobby.
        if (key.getType() == LUA_TSTRING)
        {
            const std::optional<std::string> value = s::getLobbyData(id, key.as<std::string>());
            return value ? makeObject(L, *value) : Object();
        }
        Table table = Table::create(L);
        for (const auto& [k, v] : s::LobbyQuery::readLobbyData(id))
            table.rawSet(k, v);
        return table;
    }
}
