#pragma once

// The stand-in's simulated users, shared by SdkBots.cpp and the library core only.

#include <cstdint>

namespace kvn::steam::sdk
{

struct ContextState;

// Per process: whether it is a bot, and how many SteamAPI_RunCallbacks it has seen.
struct BotsState
{
    bool bot = false;
    int frames = 0;
};

// The end of one SteamAPI_RunCallbacks of a running process: starts the world's bots when
// needed, raises the persona changes due after this many calls, then lets every bot answer
// what reached it.
void runBotsFrame(ContextState& state);
// Ends every bot (their connections end as if their process went away); the next frame starts
// the bots of the world then in use.
void retireBots();
bool isBot(const ContextState& state);
// The name a persona change gave the user; null while it has none.
const char* renamedPersona(const ContextState& state, std::uint64_t user);

} // namespace kvn::steam::sdk
