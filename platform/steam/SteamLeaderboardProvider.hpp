#pragma once

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::leaderboards
{

// The game's Steam leaderboards; owned by the Steam API object.
class SteamLeaderboardProvider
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
