#pragma once

#include <string>

#include "core/UserStatistics.hpp"
#include "platform/gog/GogAPI.hpp"

namespace kvn::gog
{
    // The signed-in user's Galaxy statistics (32-bit integers) and achievements. Galaxy keeps a
    // local copy: refresh loads it, reads and writes use it, upload stores it. Available once a
    // refresh has been answered; the Galaxy API object asks again every 30 seconds until then.
    // Without the statistics interface reads answer 0 and false and writes false (nothing stored).
    class GogUserStatistics : public AbstractUserStatistics,
                              public Listener<galaxy::api::IUserStatsAndAchievementsRetrieveListener>
    {
    public:
        explicit GogUserStatistics(GogAPI* api);

        bool isAvailable() override { return available; }
        void refresh() override;
        void upload() override;
        double getStat(std::string name) override;
        // The value truncated toward zero and held to the 32-bit range (NaN gives 0).
        bool setStat(std::string name, double value) override;
        bool isAchieved(std::string name) override;
        bool setAchieved(std::string name, bool achieved) override;
        // Galaxy has no progress notice: ignored.
        void indicateAchievementProgress(std::string name, double progress, double maximum) override;

    private:
        void OnUserStatsAndAchievementsRetrieveSuccess(galaxy::api::GalaxyID userID) override;
        void OnUserStatsAndAchievementsRetrieveFailure(galaxy::api::GalaxyID userID, int reason) override;

        bool available = false;
    };
}
