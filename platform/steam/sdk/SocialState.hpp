#pragma once

// What one simulated process keeps of the social functions.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kvn::steam::sdk
{

struct SocialState
{
    std::vector<std::string> overlayPages;
    std::vector<std::string> invitations;
    // Session tickets issued and not cancelled; handles count up from 1.
    std::set<std::uint32_t> tickets;
    std::uint32_t nextTicket = 1;
    std::size_t ticketsIssued = 0;
};

} // namespace kvn::steam::sdk
