#pragma once

// Other users the world simulates, read from the world description:
//   "bots": [{"user": "7656..."}],
//   "personaChanges": [{"user": "7656...", "after": 3, "name": "Robert", "flags": 1}]
// A bot is a user of "users" that no process signs in as: it is a member of the lobbies the
// world gives it, takes relayed connections on virtual ports 1 and 3 and peer-to-peer sessions
// from anyone, and sends every message and packet back to whoever sent it. Bots act at the end of
// each SteamAPI_RunCallbacks of a running process, so their answers arrive one frame later.
// A persona change renames "user" (when "name" is given) and reaches each running process as
// callback 304 with "flags" (default 1: name changed) in the SteamAPI_RunCallbacks after its
// "after"-th one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <rapidjson/fwd.h>

namespace kvn::steam::sdk
{

struct ScheduledPersonaChange
{
    std::uint64_t user = 0;
    int after = 0;
    std::optional<std::string> name;
    std::int32_t flags = 1;
};

struct WorldBots
{
    std::vector<std::uint64_t> bots;
    std::vector<ScheduledPersonaChange> personaChanges;
};

// Reads both keys from the world document; false with the reason in `error`. Bots must be users
// read before.
struct WorldDescription;
bool readBots(const rapidjson::Value& document, const WorldDescription& world, WorldBots& bots, std::string* error);

} // namespace kvn::steam::sdk
