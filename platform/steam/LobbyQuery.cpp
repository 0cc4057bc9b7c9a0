/*
 * Runs one lobby search in two parts at once: a lobby list request answered through a call-result
 * handle, and a data request for each friend lobby answered through the lobby data callback. Both
 * answers feed addResult, which drops empty lobbies and keeps one result per lobby; a friend
 * lobby's data replaces a list entry. finishIfComplete hands the merged list to the callback once
 * the list has arrived and no friend lobby is still pending. setFilters must come before start,
 * because the filters go out with the request.
 */
#include "platform/steam/LobbyQuery.hpp"

#include <algorithm>
#include <cstring>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

namespace
{

constexpr int ImmediateFriends = 4;
constexpr std::uint64_t AppIdMask = 0xFFFFFF;
constexpr int KeyBufferSize = 255;
constexpr int ValueBufferSize = 8192;

} // namespace

LobbyQuery::LobbyQuery(SteamAPI& steam) : steam(steam) {}

void LobbyQuery::setFilters(const LobbyQueryFilters& filters)
{
    resultLimit = filters.resultLimit;
    distanceFilter = filters.distanceFilter;
}

void LobbyQuery::start(ResultCallback resultCallback)
{
    if (started)
        return;
    started = true;
    callback = std::move(resultCallback);

    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(matchmaking, resultLimit);
    SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(matchmaking, distanceFilter);
    const SteamCallHandle call = SteamAPI_ISteamMatchmaking_RequestLobbyList(matchmaking);
    // A refused request (handle 0) is registered as it is: it never answers, and the owner's
    // expiry ends the search.
    listHandle = priv::makeCallResultHandle([this](void* data, bool ioFailure) { onLobbyList(data, ioFailure); },
                                            SteamLobbyListCallResult, sizeof(SteamLobbyList), call);
    steam.addPendingHandle(listHandle);

    ISteamFriends* friends = SteamAPI_SteamFriends();
    const int friendCount = SteamAPI_ISteamFriends_GetFriendCount(friends, ImmediateFriends);
    // A negative friend count stops here with no data callback, so the search finishes on the list
    // alone.
    if (friendCount < 0)
        return;
    dataHandle = priv::makeCallbackHandle([this](void* data, bool) { onLobbyData(data); }, SteamLobbyDataUpdateCallback,
                                          sizeof(SteamLobbyDataUpdate));
    for (int i = 0; i < friendCount; ++i)
        addFriendLobby(SteamAPI_ISteamFriends_GetFriendByIndex(friends, i, ImmediateFriends));
    // The user's own lobby is looked up like a friend's.
    addFriendLobby(SteamAPI::getSteamID());
}

void LobbyQuery::addFriendLobby(std::uint64_t user)
{
    SteamFriendGameInfo game{};
    // Skips users whose game cannot be read, who are in no lobby, or whose game ID, masked with
    // AppIdMask, is not this app.
    if (!SteamAPI_ISteamFriends_GetFriendGamePlayed(SteamAPI_SteamFriends(), user, &game) || game.lobbySteamID == 0 ||
        (game.gameID & AppIdMask) != SteamAPI::getAppID())
        return;
    // Each lobby is requested only once, even when several friends are in it.
    if (pendingLobbies.insert(game.lobbySteamID).second)
        SteamAPI_ISteamMatchmaking_RequestLobbyData(SteamAPI_SteamMatchmaking(), game.lobbySteamID);
}

void LobbyQuery::onLobbyList(const void* data, bool ioFailure)
{
    if (!ioFailure)
    {
        SteamLobbyList list;
        std::memcpy(&list, data, sizeof(list));
        ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
        for (std::uint32_t i = 0; i < list.lobbiesMatching; ++i)
            addResult(makeResult(SteamAPI_ISteamMatchmaking_GetLobbyByIndex(matchmaking, static_cast<int>(i))), false);
    }
    // Set on failure too, so an I/O failure ends the search with the friend lobbies only.
    listReceived = true;
    finishIfComplete();
}

void LobbyQuery::onLobbyData(const void* data)
{
    SteamLobbyDataUpdate update;
    std::memcpy(&update, data, sizeof(update));
    // Only answers to this query's own requests count; a failed answer still leaves the pending
    // set, so the search can finish without that lobby.
    if (pendingLobbies.erase(update.lobbySteamID) > 0 && update.success != 0)
    {
        Result result = makeResult(update.lobbySteamID);
        result.isFriend = true;
        addResult(std::move(result), true);
    }
    finishIfComplete();
}

LobbyQuery::Result LobbyQuery::makeResult(std::uint64_t lobby)
{
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    Result result;
    result.lobby = lobby;
    result.members = SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(matchmaking, lobby);
    result.limit = SteamAPI_ISteamMatchmaking_GetLobbyMemberLimit(matchmaking, lobby);
    result.data = readLobbyData(lobby);
    logger.trace("Found lobby {} with {}/{} players", lobby, result.members, result.limit);
    return result;
}

void LobbyQuery::addResult(Result result, bool override)
{
    // A member count of 0 marks an empty lobby, which is dropped.
    if (result.members == 0)
    {
        logger.trace("Lobby {} is empty, skipping...", result.lobby);
        return;
    }
    logger.trace("Trying to add lobby {} to results list", result.lobby);
    if (knownLobbies.insert(result.lobby).second)
    {
        logger.trace("Added lobby {} to results list", result.lobby);
        results.push_back(std::move(result));
        return;
    }
    if (!override)
    {
        logger.trace("Lobby {} already exists, skipping...", result.lobby);
        return;
    }
    logger.trace("Lobby {} already exists, overriding...", result.lobby);
    // Overriding keeps the lobby at its first position in the list.
    const auto it = std::find_if(results.begin(), results.end(), [&](const Result& r) { return r.lobby == result.lobby; });
    if (it != results.end())
        *it = std::move(result);
}

void LobbyQuery::finishIfComplete()
{
    if (!listReceived || !pendingLobbies.empty())
        return;
    // Cleared so that later lobby data updates cannot run the callback again.
    listReceived = false;
    std::vector<Result> finished = std::move(results);
    // Puts the moved-from vector into a known empty state.
    results.clear();
    if (callback)
        callback(std::move(finished));
}

std::map<std::string, std::string> LobbyQuery::readLobbyData(std::uint64_t lobby)
{
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    std::map<std::string, std::string> data;
    std::vector<char> key(KeyBufferSize);
    std::vector<char> value(ValueBufferSize);
    // The pair count is asked for again on each pass of the loop.
    for (int i = 0; i < SteamAPI_ISteamMatchmaking_GetLobbyDataCount(matchmaking, lobby); ++i)
    {
        // A pair that cannot be read leaves nothing in the buffers worth keeping.
        if (!SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, lobby, i, key.data(), KeyBufferSize, value.data(),
                                                           ValueBufferSize))
            continue;
        // Texts end at their first zero byte, or at the buffer's end when they filled it.
        std::string keyText(key.data(), ::strnlen(key.data(), key.size()));
        data[std::move(keyText)] = std::string(value.data(), ::strnlen(value.data(), value.size()));
    }
    return data;
}

} // namespace kvn::steam
