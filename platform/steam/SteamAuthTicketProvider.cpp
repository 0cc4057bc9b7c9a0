/*
 * Obtains authentication session tickets from the platform and keeps them in a map keyed by the
 * platform's handle. requestTicket stores the bytes at once and marks them pending. The answer
 * callback registered in the constructor later marks the matching ticket valid or failed. Each
 * ticket zeroes its bytes when it is destroyed, whether by cancellation, replacement or the
 * provider's destruction.
 */
#include "platform/steam/SteamAuthTicketProvider.hpp"

#include <algorithm>
#include <cstring>
#include <string.h>

namespace kvn::steam
{

namespace
{

constexpr std::int32_t GetAuthSessionTicketResponse = 163;
constexpr std::int32_t GetAuthSessionTicketResponseSize = 8;
constexpr int TicketBufferSize = 2048;
constexpr std::int32_t TicketResultOK = 1;

// explicit_bzero is used so the zeroing is not optimised away; an empty vector is skipped.
void wipe(std::vector<std::uint8_t>& bytes)
{
    if (!bytes.empty())
        ::explicit_bzero(bytes.data(), bytes.size());
}

} // namespace

SteamAuthTicketProvider::Ticket::~Ticket() { wipe(bytes); }

SteamAuthTicketProvider::SteamAuthTicketProvider(SteamAPI& core) : core(core)
{
    // answerHandle is a member, so the registration ends with the provider whose onTicketAnswer it
    // calls.
    answerHandle = priv::makeCallbackHandle([this](void* data, bool) { onTicketAnswer(data); }, GetAuthSessionTicketResponse,
                                            GetAuthSessionTicketResponseSize);
}

// The remaining tickets are forgotten (and wiped) without being cancelled.
SteamAuthTicketProvider::~SteamAuthTicketProvider() = default;

std::uint32_t SteamAuthTicketProvider::requestTicket()
{
    auto ticket = std::make_unique<Ticket>();
    ticket->bytes.resize(TicketBufferSize);
    std::uint32_t size = 0;
    const std::uint32_t handle =
        SteamAPI_ISteamUser_GetAuthSessionTicket(SteamAPI_SteamUser(), ticket->bytes.data(), TicketBufferSize, &size);
    // A zero handle means the platform refused; the unused ticket is destroyed, and its buffer
    // wiped, on return.
    if (handle == 0)
        return 0;
    // Shrinking keeps the capacity; the cut-off tail is wiped first so no copy of it lingers.
    const std::size_t kept = std::min<std::uint32_t>(size, TicketBufferSize);
    // Example: with a reported size of 234, bytes 234 to 2047 are zeroed and the vector then
    // shrinks to 234.
    std::fill(ticket->bytes.begin() + static_cast<std::ptrdiff_t>(kept), ticket->bytes.end(), 0);
    ticket->bytes.resize(kept);
    // If the handle is already in the map, the old ticket's destructor wipes its bytes.
    tickets[handle] = std::move(ticket);
    return handle;
}

std::vector<std::uint8_t> SteamAuthTicketProvider::getTicket(std::uint32_t handle) const
{
    const auto it = tickets.find(handle);
    return it == tickets.end() ? std::vector<std::uint8_t>() : it->second->bytes;
}

bool SteamAuthTicketProvider::isPending(std::uint32_t handle) const
{
    const auto it = tickets.find(handle);
    return it != tickets.end() && it->second->pending;
}

bool SteamAuthTicketProvider::isValid(std::uint32_t handle) const
{
    const auto it = tickets.find(handle);
    return it != tickets.end() && it->second->valid;
}

bool SteamAuthTicketProvider::cancelTicket(std::uint32_t handle)
{
    // The return value only reports whether a ticket was stored here.
    SteamAPI_ISteamUser_CancelAuthTicket(SteamAPI_SteamUser(), handle);
    return tickets.erase(handle) > 0;
}

void SteamAuthTicketProvider::onTicketAnswer(const void* data)
{
    std::uint32_t handle = 0;
    std::int32_t result = 0;
    // The answer holds a 4-byte handle followed by a 4-byte result code. An answer for an unknown
    // handle, such as a cancelled ticket, is ignored.
    std::memcpy(&handle, data, sizeof(handle));
    std::memcpy(&result, static_cast<const unsigned char*>(data) + sizeof(handle), sizeof(result));
    const auto it = tickets.find(handle);
    if (it == tickets.end())
        return;
    Ticket& ticket = *it->second;
    ticket.pending = false;
    // A failed ticket stays stored, neither pending nor valid, until it is cancelled.
    if (result != TicketResultOK)
    {
        ticket.valid = false;
        logger.error("Failed to retrieve auth session ticket ({})", result);
        return;
    }
    ticket.valid = true;
}

} // namespace kvn::steam
