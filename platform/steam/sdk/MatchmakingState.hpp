#pragma once

// Per-process matchmaking state of the stand-in, shared by SdkMatchmaking.cpp and the library
// core only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/steam/sdk/ContextState.hpp"
#include "platform/steam/sdk/SteamMatchmaking.hpp"

struct ISteamMatchmaking
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamFriends
{
    kvn::steam::sdk::ContextState* state;
};

namespace kvn::steam::sdk
{

struct MatchmakingState
{
    explicit MatchmakingState(ContextState* state) : matchmaking{state}, friends{state} {}

    ISteamMatchmaking matchmaking;
    ISteamFriends friends;
    // Filters for the next list request; -1 when not given.
    int resultCountFilter = -1;
    int distanceFilter = -1;
    // The lobbies of the last answered list request.
    std::vector<std::uint64_t> lastList;
    // SteamAPI_RunCallbacks calls so far.
    int frames = 0;
};

// The end of one SteamAPI_RunCallbacks: raises the world's join requests due after this many
// calls, for delivery in the next one.
void runMatchmakingFrame(ContextState& state);

// The matchmaking and friends interfaces of the context for `version`; null for other versions.
void* findMatchmakingInterface(ContextState& state, const std::string& version);
bool isMatchmakingInterface(const std::string& version);

} // namespace kvn::steam::sdk
