// The stand-in's session tickets: handles count up from 1 per process, and each ticket is
// answered by plain callback 163 with the result the outcome rule or the world gives.

#include <cstring>
#include <string>

#include <fmt/format.h>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

using kvn::steam::sdk::ContextState;
using kvn::steam::sdk::Outcome;

std::uint32_t SteamAPI_ISteamUser_GetAuthSessionTicket(ISteamUser* self, void* ticket, int maxSize, std::uint32_t* size)
{
    if (size)
        *size = 0;
    ContextState* state = self && self->state->isActive() ? self->state : nullptr;
    if (!state)
        return 0;
    state->record(fmt::format("SteamAPI_ISteamUser_GetAuthSessionTicket({})", maxSize));
    const Outcome outcome = state->ruleFor("GetAuthSessionTicket").outcome;
    const std::uint32_t handle = state->social.nextTicket;
    const std::string bytes = fmt::format("kvn-session:{}:{}:{}", state->steamID, state->appID, handle);
    if (outcome == Outcome::Refuse || !ticket || maxSize < 0 || bytes.size() > static_cast<std::size_t>(maxSize))
        return 0;
    ++state->social.nextTicket;
    std::memcpy(ticket, bytes.data(), bytes.size());
    if (size)
        *size = static_cast<std::uint32_t>(bytes.size());
    state->social.tickets.insert(handle);

    // An explicit outcome rule decides the result; otherwise the world's list of results.
    const std::vector<int>& results = state->world->social.sessionTicketResults;
    const std::size_t issued = state->social.ticketsIssued++;
    int result = issued < results.size() ? results[issued] : 1;
    if (state->rules.count("GetAuthSessionTicket"))
        result = state->ruleFor("GetAuthSessionTicket").result;
    if (outcome != Outcome::NeverAnswer)
    {
        std::vector<unsigned char> answer(8);
        std::memcpy(answer.data(), &handle, 4);
        std::memcpy(answer.data() + 4, &result, 4);
        kvn::steam::sdk::PendingEvent event;
        event.callbackId = 163;
        event.data = std::move(answer);
        state->raise(std::move(event));
    }
    return handle;
}

void SteamAPI_ISteamUser_CancelAuthTicket(ISteamUser* self, std::uint32_t ticket)
{
    ContextState* state = self && self->state->isActive() ? self->state : nullptr;
    if (!state)
        return;
    state->record(fmt::format("SteamAPI_ISteamUser_CancelAuthTicket({})", ticket));
    state->social.tickets.erase(ticket);
}
