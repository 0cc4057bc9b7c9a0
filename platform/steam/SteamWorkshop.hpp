#pragma once

namespace kvn::steam
{

class SteamAPI;

// Access to the game's Workshop items; owned by the Steam API object and run once per frame.
class SteamWorkshop
{
public:
    explicit SteamWorkshop(SteamAPI& core) : core(core) {}
    virtual ~SteamWorkshop() = default;
    SteamWorkshop(const SteamWorkshop&) = delete;
    SteamWorkshop& operator=(const SteamWorkshop&) = delete;

    // Releases finished queries; none are made yet.
    void runFrame() {}

private:
    [[maybe_unused]] SteamAPI& core;
};

} // namespace kvn::steam
