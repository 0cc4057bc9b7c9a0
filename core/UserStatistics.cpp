#include "core/UserStatistics.hpp"

namespace kvn
{
    bool NullUserStatistics::isAvailable() { return false; }
    void NullUserStatistics::refresh() {}
    void NullUserStatistics::upload() {}
    double NullUserStatistics::getStat(std::string) { return 0.0; }
    bool NullUserStatistics::setStat(std::string, double) { return false; }
    bool NullUserStatistics::isAchieved(std::string) { return false; }
    bool NullUserStatistics::setAchieved(std::string, bool) { return false; }
    void NullUserStatistics::indicateAchievementProgress(std::string, double, double) {}

    NullUserStatistics* getNullUserStatistics()
    {
        static NullUserStatistics instance;
        return &instance;
    }
}
