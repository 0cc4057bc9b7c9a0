#pragma once

namespace kvn::steam
{

class SteamAPI;

// Steam Input: controllers and their actions. Created by the Steam API object right after Steam
// started (unless switched off for the run) and run once per frame after the callbacks.
class SteamInput
{
public:
    explicit SteamInput(SteamAPI& core);
    virtual ~SteamInput() = default;
    SteamInput(const SteamInput&) = delete;
    SteamInput& operator=(const SteamInput&) = delete;

    void runFrame();

private:
    [[maybe_unused]] SteamAPI& core;
};

} // namespace kvn::steam
