/*
 * Each method fetches the statistics interface on every call. refresh sends the load request with
 * this object as listener, and only a success answer sets available; a failure, or a refresh
 * without the interface, leaves it false. Reads and writes act on Galaxy's local copy whether or
 * not available is set, and upload asks Galaxy to store that copy.
 */
#include "platform/gog/GogUserStatistics.hpp"

#include <cstdint>

#include "game/Numbers.hpp"

namespace kvn::gog
{
    GogUserStatistics::GogUserStatistics(GogAPI* api) : Listener(api, false) {}

    void GogUserStatistics::refresh()
    {
        // Without the interface nothing is sent, so no answer arrives and available stays false.
        if (galaxy::api::IStats* stats = galaxy::api::Stats())
            stats->RequestUserStatsAndAchievements(0, asListener());
    }

    void GogUserStatistics::upload()
    {
        if (galaxy::api::IStats* stats = galaxy::api::Stats())
            stats->StoreStatsAndAchievements();
    }

    double GogUserStatistics::getStat(std::string name)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        // Every 32-bit integer fits exactly in a double, so widening loses nothing.
        return stats ? static_cast<double>(stats->GetStatInt(name.c_str(), 0)) : 0.0;
    }

    bool GogUserStatistics::setStat(std::string name, double value)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
            return false;
        // For example -7.9 stores -7, and 3e10 stores 2147483647.
        stats->SetStatInt(name.c_str(), saturatingCast<std::int32_t>(value));
        return true;
    }

    bool GogUserStatistics::isAchieved(std::string name)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
            return false;
        bool unlocked = false;
        std::uint32_t unlockTime = 0;
        // Only the unlocked flag is returned; the unlock time is read and dropped.
        stats->GetAchievement(name.c_str(), unlocked, unlockTime, 0);
        return unlocked;
    }

    bool GogUserStatistics::setAchieved(std::string name, bool achieved)
    {
        galaxy::api::IStats* stats = galaxy::api::Stats();
        if (!stats)
            return false;
        if (achieved)
            stats->SetAchievement(name.c_str());
        else
            stats->ClearAchievement(name.c_str());
        // True means the change reached the local copy; it is stored only by upload.
        return true;
    }

    // The arguments are ignored, so calling this has no effect.
    void GogUserStatistics::indicateAchievementProgress(std::string, double, double) {}

    void GogUserStatistics::OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID) { available = true; }

    // A failure leaves available false.
    void GogUserStatistics::OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID, int) {}
}
