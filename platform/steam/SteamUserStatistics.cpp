/*
 * Reads and writes the signed-in user's statistics and achievements through Steam's user stats
 * interface, and becomes available once Steam delivers a successful stats answer for this user and
 * this app. The get and set calls go straight to Steam's local copy without checking availability,
 * and upload asks Steam to store that copy.
 */
#include "platform/steam/SteamUserStatistics.hpp"

#include <cstdint>
#include <cstring>

#include "game/Numbers.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::steam
{

namespace
{

constexpr std::int32_t StatsReceivedCallback = 1101;
constexpr std::int32_t StatsReceivedSize = 24;
constexpr std::int32_t StatsResultOK = 1;

} // namespace

SteamUserStatistics::SteamUserStatistics(SteamAPI& core) : core(core)
{
    // A plain callback, not a call result: Steam also delivers the copy without being asked.
    statsReceived = priv::makeCallbackHandle([this](void* data, bool) { onStatsReceived(data); }, StatsReceivedCallback,
                                             StatsReceivedSize);
}

SteamUserStatistics::~SteamUserStatistics() = default;

void SteamUserStatistics::onStatsReceived(const void* data)
{
    if (!data)
        return;
    SteamUserStatsReceived answer;
    std::memcpy(&answer, data, sizeof(answer));
    // Answers for another user, for another app or with a failing result are ignored; available is
    // never set back to false here.
    if (answer.result == StatsResultOK && answer.steamID == SteamAPI::getSteamID() &&
        answer.gameID == static_cast<std::uint64_t>(SteamAPI::getAppID()))
        available = true;
}

void SteamUserStatistics::refresh()
{
    SteamAPI_ISteamUserStats_RequestCurrentStats(SteamAPI_SteamUserStats());
}

void SteamUserStatistics::upload()
{
    SteamAPI_ISteamUserStats_StoreStats(SteamAPI_SteamUserStats());
}

double SteamUserStatistics::getStat(std::string name)
{
    std::int32_t value = 0;
    // A failed read returns 0, the same as a statistic whose value is 0.
    if (!SteamAPI_ISteamUserStats_GetStatInt32(SteamAPI_SteamUserStats(), name.c_str(), &value))
        return 0.0;
    return value;
}

bool SteamUserStatistics::setStat(std::string name, double value)
{
    // For example, 2.9 is stored as 2 and 1e12 as the largest 32-bit value.
    return SteamAPI_ISteamUserStats_SetStatInt32(SteamAPI_SteamUserStats(), name.c_str(), saturatingCast<std::int32_t>(value));
}

bool SteamUserStatistics::isAchieved(std::string name)
{
    bool achieved = false;
    // A failed read is reported as not achieved.
    if (!SteamAPI_ISteamUserStats_GetAchievement(SteamAPI_SteamUserStats(), name.c_str(), &achieved))
        return false;
    return achieved;
}

bool SteamUserStatistics::setAchieved(std::string name, bool achieved)
{
    // false clears the achievement rather than leaving it as it is.
    if (achieved)
        return SteamAPI_ISteamUserStats_SetAchievement(SteamAPI_SteamUserStats(), name.c_str());
    return SteamAPI_ISteamUserStats_ClearAchievement(SteamAPI_SteamUserStats(), name.c_str());
}

void SteamUserStatistics::indicateAchievementProgress(std::string name, double progress, double maximum)
{
    SteamAPI_ISteamUserStats_IndicateAchievementProgress(SteamAPI_SteamUserStats(), name.c_str(),
                                                         saturatingCast<std::int32_t>(progress),
                                                         saturatingCast<std::int32_t>(maximum));
}

} // namespace kvn::steam
