/*
 * Gives the platform-less statistics object its do-nothing answers, keeps one shared instance of
 * it, and provides a helper that raises a statistic through any statistics object.
 */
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

    void increaseStat(AbstractUserStatistics& statistics, const std::string& name, double value)
    {
        const double current = statistics.getStat(name);
        // The negated test also returns when either number is NaN. For example, current 10 and
        // value 10 writes nothing; current 10 and value 12 tries 12, and if the platform refuses
        // it, writes 11.
        if (!(value > current))
            return;
        if (!statistics.setStat(name, value))
            statistics.setStat(name, current + 1.0);
    }
}
