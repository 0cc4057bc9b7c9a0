/*
 * Finds the game's Steam leaderboards, reusing one object per name until its find has failed or
 * found nothing, while findOrCreate always sends a new request.
 */
#include "platform/steam/SteamLeaderboardProvider.hpp"

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLeaderboard.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::leaderboards
{

SteamLeaderboardProvider::SteamLeaderboardProvider(kvn::steam::SteamAPI& core) : core(core) {}

SteamLeaderboardProvider::~SteamLeaderboardProvider() = default;

std::shared_ptr<AbstractLeaderboard> SteamLeaderboardProvider::find(const std::string& name)
{
    // A pending or ready leaderboard is shared by every caller of the same name; a Failed or
    // NotAvailable one is replaced by a fresh request, which overwrites the cache entry.
    const auto cached = cache.find(name);
    if (cached != cache.end() && cached->second->getStatus() != Failed && cached->second->getStatus() != NotAvailable)
        return cached->second;
    auto leaderboard =
        SteamLeaderboard::forRequest(core, SteamAPI_ISteamUserStats_FindLeaderboard(SteamAPI_SteamUserStats(), name.c_str()));
    cache[name] = leaderboard;
    return leaderboard;
}

std::shared_ptr<AbstractLeaderboard> SteamLeaderboardProvider::findOrCreate(LeaderboardAttributes attributes)
{
    // Its result is not stored in the cache, so a later find by the same name sends its own
    // request.
    return SteamLeaderboard::forRequest(
        core, SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(SteamAPI_SteamUserStats(), attributes.name.c_str(),
                                                               toSteamSortMethod(attributes.sortMode),
                                                               toSteamDisplayType(attributes.displayMode)));
}

} // namespace kvn::leaderboards
