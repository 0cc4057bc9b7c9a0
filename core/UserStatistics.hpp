#pragma once

#include <string>

namespace kvn
{
    // The user's statistics and achievements on a platform (Steam, GOG Galaxy).
    class AbstractUserStatistics
    {
    public:
        virtual ~AbstractUserStatistics() = default;
        // True once the platform has delivered the user's statistics.
        virtual bool isAvailable() = 0;
        // Asks the platform for the current statistics.
        virtual void refresh() = 0;
        // Sends changed statistics and achievements to the platform.
        virtual void upload() = 0;
        virtual double getStat(std::string name) = 0;
        // Returns whether the value was accepted.
        virtual bool setStat(std::string name, double value) = 0;
        virtual bool isAchieved(std::string name) = 0;
        // True sets, false clears; returns whether the change was accepted.
        virtual bool setAchieved(std::string name, bool achieved) = 0;
        virtual void indicateAchievementProgress(std::string name, double progress, double maximum) = 0;
    };

    // What answers without a platform: not available, 0.0 and false; the rest does nothing.
    // Holds no state and may be used from any thread.
    class NullUserStatistics : public AbstractUserStatistics
    {
    public:
        bool isAvailable() override;
        void refresh() override;
        void upload() override;
        double getStat(std::string name) override;
        bool setStat(std::string name, double value) override;
        bool isAchieved(std::string name) override;
        bool setAchieved(std::string name, bool achieved) override;
        void indicateAchievementProgress(std::string name, double progress, double maximum) override;
    };

    // The shared instance, made on first use.
    NullUserStatistics* getNullUserStatistics();

    // Raises a statistic to value; never lowers it. When the platform refuses the value (a
    // statistic may only grow in steps, for example), the statistic goes up by one instead.
    void increaseStat(AbstractUserStatistics& statistics, const std::string& name, double value);
}
