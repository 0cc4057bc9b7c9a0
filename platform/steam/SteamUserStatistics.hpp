#pragma once

#include <string>

#include "core/UserStatistics.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

class SteamAPI;

// The signed-in user's statistics (32-bit integers) and achievements, read from and written to
// Steam's local copy. The copy is available once Steam has delivered it for this user and game;
// that happens after refresh(), or when Steam loads it by itself. Owned by the Steam API object;
// main thread only.
class SteamUserStatistics : public AbstractUserStatistics
{
public:
    explicit SteamUserStatistics(SteamAPI& core);
    ~SteamUserStatistics() override;
    SteamUserStatistics(const SteamUserStatistics&) = delete;
    SteamUserStatistics& operator=(const SteamUserStatistics&) = delete;

    bool isAvailable() override { return available; }
    void refresh() override;
    void upload() override;
    // 0 when Steam cannot read the statistic.
    double getStat(std::string name) override;
    // The value is truncated toward zero and held to the 32-bit range.
    bool setStat(std::string name, double value) override;
    bool isAchieved(std::string name) override;
    bool setAchieved(std::string name, bool achieved) override;
    void indicateAchievementProgress(std::string name, double progress, double maximum) override;

private:
    void onStatsReceived(const void* data);

    [[maybe_unused]] SteamAPI& core;
    priv::CallbackHandlePtr statsReceived;
    bool available = false;
};

} // namespace kvn::steam
