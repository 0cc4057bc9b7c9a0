#pragma once

#include "core/UserStatistics.hpp"

namespace kvn::steam
{

class SteamAPI;

// The signed-in user's statistics and achievements; owned by the Steam API object. Answers as
// the null statistics until the platform side is built.
class SteamUserStatistics : public NullUserStatistics
{
public:
    explicit SteamUserStatistics(SteamAPI& core) : core(core) {}
    virtual ~SteamUserStatistics() = default;
    SteamUserStatistics(const SteamUserStatistics&) = delete;
    SteamUserStatistics& operator=(const SteamUserStatistics&) = delete;

private:
    [[maybe_unused]] SteamAPI& core;
};

} // namespace kvn::steam
