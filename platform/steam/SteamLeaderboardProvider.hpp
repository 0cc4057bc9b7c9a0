#pragma once

#include "core/leaderboards/NullLeaderboard.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::leaderboards
{

// The game's Steam leaderboards; owned by the Steam API object. Answers as the null provider
// until the platform side is built.
class SteamLeaderboardProvider : public NullLeaderboardProvider
{
public:
    explicit SteamLeaderboardProvider(kvn::steam::SteamAPI& core) : core(core) {}
    virtual ~SteamLeaderboardProvider() = default;
    SteamLeaderboardProvider(const SteamLeaderboardProvider&) = delete;
    SteamLeaderboardProvider& operator=(const SteamLeaderboardProvider&) = delete;

private:
    [[maybe_unused]] kvn::steam::SteamAPI& core;
};

} // namespace kvn::leaderboards
