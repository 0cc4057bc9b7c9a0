/*
 * Runs one lobby search in two stages. start sends a result-count filter and the list request;
 * OnLobbyList records each listed lobby in pending and asks for its data; each data answer,
 * success or failure, removes that lobby from pending, and a success also adds a Lobby to results.
 * isDone needs both the list answer and an empty pending set. When matchmaking or networking is
 * missing, start marks the list done at once, so the query finishes immediately with no results.
 */
#include "platform/gog/GogLobbyQuery.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace kvn::gog
{
    namespace
    {
        // The buffer sizes handed to GetLobbyDataByIndex for each key and each value.
        constexpr std::uint32_t KeyBuffer = 1024;
        constexpr std::uint32_t ValueBuffer = 4096;

        // The text up to its first zero byte or the end of its buffer.
        std::string bufferText(const std::vector<char>& buffer)
        {
            // Without a zero byte the whole buffer becomes the text.
            const auto end = std::find(buffer.begin(), buffer.end(), '\0');
            return std::string(buffer.begin(), end);
        }
    }

    GogLobbyQuery::GogLobbyQuery(GogAPI* api)
        : Listener<galaxy::api::ILobbyListListener>(api, false),
          Listener<galaxy::api::ILobbyDataRetrieveListener>(api, false), logger("GogLobbyQuery")
    {
    }

    void GogLobbyQuery::start()
    {
        // Only the first call sends anything, so a second call cannot add a second list request to
        // the same pending set.
        if (started)
            return;
        started = true;
        galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
        if (!matchmaking || !galaxy::api::Networking())
        {
            // With pending still empty, this alone makes isDone true.
            listDone = true;
            return;
        }
        // The filter takes an unsigned count: a negative limit asks for none.
        const auto limit = static_cast<std::uint32_t>(
            std::clamp<std::int64_t>(resultLimit, 0, std::numeric_limits<std::uint32_t>::max()));
        // The filter is set before the list request it limits.
        matchmaking->AddRequestLobbyListResultCountFilter(limit);
        matchmaking->RequestLobbyList(true, Listener<galaxy::api::ILobbyListListener>::asListener());
    }

    void GogLobbyQuery::OnLobbyList(std::uint32_t lobbyCount, galaxy::api::LobbyListResult result)
    {
        galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
        // A failed list or a missing matchmaking interface adds nothing to pending, yet listDone
        // is still set, so the query ends with empty results.
        if (result == galaxy::api::LOBBY_LIST_RESULT_SUCCESS && matchmaking)
            for (std::uint32_t i = 0; i < lobbyCount; ++i)
            {
                const std::uint64_t lobby = matchmaking->GetLobbyByIndex(i);
                // pending is a set, so a lobby listed twice counts once and its first answer
                // clears it.
                pending.insert(lobby);
                matchmaking->RequestLobbyData(lobby, Listener<galaxy::api::ILobbyDataRetrieveListener>::asListener());
                logger.trace("Found lobby {}", lobby);
            }
        listDone = true;
    }

    void GogLobbyQuery::OnLobbyDataRetrieveSuccess(galaxy::api::GalaxyID lobbyID)
    {
        galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
        galaxy::api::INetworking* networking = galaxy::api::Networking();
        Lobby lobby;
        lobby.id = lobbyID;
        // Each missing interface leaves its count at 0.
        lobby.players = matchmaking ? matchmaking->GetNumLobbyMembers(lobbyID) : 0;
        lobby.maxPlayers = matchmaking ? matchmaking->GetMaxNumLobbyMembers(lobbyID) : 0;
        lobby.ping = sf::milliseconds(networking ? networking->GetPingWith(lobbyID) : -1);
        if (matchmaking)
        {
            std::vector<char> key(KeyBuffer), value(ValueBuffer);
            // The data count is asked again on every pass rather than read once.
            for (std::uint32_t j = 0; j < matchmaking->GetLobbyDataCount(lobbyID); ++j)
            {
                // Zeroing before each read makes bufferText stop at this entry's text instead of
                // running into leftovers from a longer earlier entry.
                std::fill(key.begin(), key.end(), '\0');
                std::fill(value.begin(), value.end(), '\0');
                // A failed read drops only that entry; the other entries are still read.
                if (!matchmaking->GetLobbyDataByIndex(lobbyID, j, key.data(), KeyBuffer, value.data(), ValueBuffer))
                    continue;
                // When two entries share a key, the later one replaces the earlier.
                lobby.data[bufferText(key)] = bufferText(value);
            }
        }
        logger.trace("Found lobby {} with {}/{} players", lobbyID, lobby.players, lobby.maxPlayers);
        // isDone looks only at pending, so clearing it is what counts this lobby as answered.
        pending.erase(lobbyID);
        results.push_back(std::move(lobby));
    }

    void GogLobbyQuery::OnLobbyDataRetrieveFailure(galaxy::api::GalaxyID lobbyID, int)
    {
        logger.debug("Failed to retrieve data for lobby {}", lobbyID);
        // A failed lobby leaves pending without a result, so it does not hold the query open.
        pending.erase(lobbyID);
    }
}
