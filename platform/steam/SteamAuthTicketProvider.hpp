#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{

class SteamAPI;

// Authentication session tickets of the signed-in user, which scripts hand to their own servers
// to prove who the user is. Each ticket is kept under its handle from the request until the
// script releases it; it is usable once the platform has confirmed it. Ticket bytes are the
// user's secret: they are handed only to the caller, never logged, and wiped when the ticket is
// released, replaced or forgotten. Owned by the Steam API object; main thread only.
class SteamAuthTicketProvider
{
public:
    explicit SteamAuthTicketProvider(SteamAPI& core);
    virtual ~SteamAuthTicketProvider();
    SteamAuthTicketProvider(const SteamAuthTicketProvider&) = delete;
    SteamAuthTicketProvider& operator=(const SteamAuthTicketProvider&) = delete;

    // A new ticket, pending until the platform answers; its handle, 0 when the platform refused.
    std::uint32_t requestTicket();
    // The ticket's bytes (readable while pending); empty for an unknown handle.
    std::vector<std::uint8_t> getTicket(std::uint32_t handle) const;
    bool isPending(std::uint32_t handle) const;
    bool isValid(std::uint32_t handle) const;
    // Tells the platform to cancel the ticket in every case; true when the ticket was known.
    bool cancelTicket(std::uint32_t handle);

private:
    struct Ticket
    {
        ~Ticket();
        std::vector<std::uint8_t> bytes;
        bool pending = true;
        bool valid = false;
    };

    void onTicketAnswer(const void* data);

    [[maybe_unused]] SteamAPI& core;
    priv::CallbackHandlePtr answerHandle;
    std::unordered_map<std::uint32_t, std::unique_ptr<Ticket>> tickets;
    Logger logger{"SteamAuthTicketProvider"};
};

} // namespace kvn::steam
