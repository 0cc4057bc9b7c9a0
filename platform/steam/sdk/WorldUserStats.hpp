#pragma once

// The statistics, achievements and leaderboards of a stand-in Steam world, read from the world
// description's member "userStats":
//   "userStats": {
//     "stats": [{"name": "kills", "max": 5}],          // 32-bit statistics; writes above max are refused
//     "achievements": ["first_blood"],
//     "values": [{"user": "765...", "stats": {"kills": 3}, "achieved": ["first_blood"]}],
//     "answers": [{"user": "765...", "game": 480, "result": 2}],
//     "leaderboards": [{"name": "daily", "sort": 2, "display": 1,
//                       "entries": [{"user": "765...", "score": 10, "details": [1, 2], "file": "bytes"}]}]
//   }
// Every object may name its "app"; without one it belongs to the world's default app. "answers"
// are the statistics-received callbacks that a user's successive stats requests get, in order
// (each field left out takes the requesting user's value and result 1); later requests get the
// plain answer. Sort methods: 0 none, 1 ascending, 2 descending; display types 0 to 3. An
// entry's "file" is the content of a file its user shared and attached.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvn::steam::sdk
{

struct StatDefinition
{
    std::uint32_t app = 0; // 0: the world's default app
    std::string name;
    std::optional<std::int32_t> max;
};

struct AchievementDefinition
{
    std::uint32_t app = 0;
    std::string name;
};

struct UserStatValues
{
    std::uint32_t app = 0;
    std::uint64_t user = 0;
    std::map<std::string, std::int32_t> stats;
    std::vector<std::string> achieved;
};

struct StatsAnswer
{
    std::optional<std::uint64_t> user;
    std::optional<std::uint64_t> game;
    std::int32_t result = 1;
};

struct SeededEntry
{
    std::uint64_t user = 0;
    std::int32_t score = 0;
    std::vector<std::int32_t> details;
    std::optional<std::string> file;
};

struct SeededLeaderboard
{
    std::uint32_t app = 0;
    std::string name;
    std::int32_t sortMethod = 2;
    std::int32_t displayType = 1;
    std::vector<SeededEntry> entries;
};

struct WorldUserStats
{
    std::vector<StatDefinition> stats;
    std::vector<AchievementDefinition> achievements;
    std::vector<UserStatValues> values;
    std::vector<StatsAnswer> answers;
    std::vector<SeededLeaderboard> leaderboards;
};

} // namespace kvn::steam::sdk
