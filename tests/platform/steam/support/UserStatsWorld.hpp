#pragma once

// A Steam world with statistics and leaderboards for the statistics and leaderboard tests, and a
// running Steam API object over it.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/World.hpp"
#include "SteamTestSupport.hpp"

namespace kvntest
{

// A user above 2^53 and one the world does not know (no persona name).
inline constexpr std::uint64_t BigUser = 18014398509481985ull;
inline constexpr std::uint64_t Stranger = 76561197960265731ull;

inline std::string userStatsWorldText()
{
    std::string seventy;
    for (int i = 1; i <= 70; ++i)
        seventy += (i > 1 ? "," : "") + std::to_string(i);
    return R"({
  "app": 4242,
  "apps": [{"id": 4242, "name": "kvn test"}, {"id": 480}],
  "users": [{"id": "76561197960265729", "name": "Alice"}, {"id": "76561197960265730", "name": "Bob"},
            {"id": "18014398509481985", "name": "Big"}],
  "friends": {"76561197960265729": ["76561197960265730"]},
  "userStats": {
    "stats": [{"name": "kills", "max": 5}, {"name": "score"}, {"name": "other", "app": 480}],
    "achievements": ["first", {"name": "second"}],
    "values": [{"user": "76561197960265729", "stats": {"kills": 3}, "achieved": ["second"]}],
    "leaderboards": [
      {"name": "daily", "sort": 2, "display": 2, "entries": [
        {"user": "76561197960265730", "score": 50, "details": [1, -2], "file": "Bob's replay"},
        {"user": "18014398509481985", "score": 70, "details": [)" +
           seventy + R"(]},
        {"user": "76561197960265729", "score": 10},
        {"user": "76561197960265731", "score": 5, "file": ""}]},
      {"name": "fastest", "sort": 1, "display": 3}
    ]
  }
})";
}

// The world installed, one simulated process entered and its Steam API object running.
class UserStatsSteam
{
public:
    UserStatsSteam()
    {
        std::string error;
        auto world = kvn::steam::sdk::parseWorld(userStatsWorldText(), &error);
        EXPECT_TRUE(world) << error;
        kvn::steam::sdk::installWorld(std::move(world));
        api = kvn::steam::SteamAPI::create(0, false);
        EXPECT_TRUE(api);
    }
    ~UserStatsSteam() { api.reset(); }

    kvn::steam::sdk::Context& sdk() { return environment.sdk(); }
    bool journalHas(const std::string& entry) const
    {
        const auto& journal = environment.process.context.getJournal();
        return std::find(journal.begin(), journal.end(), entry) != journal.end();
    }
    void frames(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            api->runFrame();
    }

    SteamEnvironment environment;
    std::unique_ptr<kvn::steam::SteamAPI> api;
};

} // namespace kvntest
