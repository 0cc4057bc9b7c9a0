#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/leaderboards/Leaderboard.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::leaderboards
{

class SteamLeaderboard;

// The game's Steam leaderboards; owned by the Steam API object. Leaderboards found by name are
// cached: a name is asked of Steam again only after its last find failed or found nothing.
class SteamLeaderboardProvider : public AbstractLeaderboardProvider
{
public:
    explicit SteamLeaderboardProvider(kvn::steam::SteamAPI& core);
    ~SteamLeaderboardProvider() override;
    SteamLeaderboardProvider(const SteamLeaderboardProvider&) = delete;
    SteamLeaderboardProvider& operator=(const SteamLeaderboardProvider&) = delete;

    Status getStatus() override { return Ready; }
    std::shared_ptr<AbstractLeaderboard> find(const std::string& name) override;
    // Always a new request and a new object; the cache is left alone.
    std::shared_ptr<AbstractLeaderboard> findOrCreate(LeaderboardAttributes attributes) override;

private:
    kvn::steam::SteamAPI& core;
    std::unordered_map<std::string, std::shared_ptr<SteamLeaderboard>> cache;
};

} // namespace kvn::leaderboards
