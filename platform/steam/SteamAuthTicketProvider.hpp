#pragma once

namespace kvn::steam
{

class SteamAPI;

// Authentication session tickets of the signed-in user; owned by the Steam API object.
class SteamAuthTicketProvider
{
public:
    explicit SteamAuthTicketProvider(SteamAPI& core) : core(core) {}
    virtual ~SteamAuthTicketProvider() = default;
    SteamAuthTicketProvider(const SteamAuthTicketProvider&) = delete;
    SteamAuthTicketProvider& operator=(const SteamAuthTicketProvider&) = delete;

private:
    [[maybe_unused]] SteamAPI& core;
};

} // namespace kvn::steam
