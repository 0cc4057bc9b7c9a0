#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGame;
    namespace leaderboards
    {
        struct LeaderboardSubmission;
    }
}

namespace lua
{
    // The `leaderboard` table and the script types "Leaderboard", "LeaderboardRange",
    // "LeaderboardAttachment" and "LeaderboardSubmission". Every call asks the game for its current
    // leaderboard provider, so scripts never know which platform (if any) answers. Requests return
    // their object at once; scripts poll its status until the platform has answered.
    class LeaderboardBridge : public AbstractBridge
    {
    public:
        explicit LeaderboardBridge(kvn::AbstractGame* game);

        void registerFunctions(StateHandle& state) override;

        // A submission holding the four values as given.
        static std::shared_ptr<kvn::leaderboards::LeaderboardSubmission> createSubmission(double score,
                                                                                         std::int32_t updateMode,
                                                                                         std::vector<double> details,
                                                                                         std::string data);

    private:
        kvn::AbstractGame* game;
        Logger logger{"LeaderboardBridge"};
    };
}
