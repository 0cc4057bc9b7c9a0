#pragma once

// The world's lobbies, friendships and the games users play, read from the world description:
//   "lobbies": [{"id": "109775241021923456", "app": 4242, "owner": "7656...", "members": ["7656..."],
//                "memberLimit": 4, "type": 2, "distance": 1, "data": {"name": "A"},
//                "joinable": true, "dataAnswer": "answer" | "fail" | "never"}],
//   "friends": {"7656...": ["7656...", ...]},      // immediate friends of each user
//   "playing": [{"user": "7656...", "game": 4242, "lobby": "1097..."}],
//   "joinRequests": [{"user": "7656...", "after": 3, "from": "7656...", "lobby": "1097..."},
//                    {"after": 5, "from": "7656...", "connect": "+connect 1"}]
// A join request reaches the signed-in user (every user when "user" is left out) in the
// SteamAPI_RunCallbacks after the "after"-th one: an accepted invitation to "lobby", or with
// "connect" a join through the friends list.
// "data" keeps repeated keys in order. A lobby's "type" 0 is private and never listed;
// "distance" (0 close .. 3 worldwide) is compared with a list request's distance filter;
// "dataAnswer" says how its data requests are answered.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/fwd.h>


namespace kvn::steam::sdk
{

enum class LobbyDataAnswer
{
    Answer,
    Fail,
    Never
};

struct LobbyInfo
{
    std::uint64_t lobbyID = 0;
    std::uint32_t appID = 0;
    std::uint64_t owner = 0;
    std::vector<std::uint64_t> members;
    int memberLimit = 0;
    int type = 2;
    int distance = 1;
    bool joinable = true;
    std::vector<std::pair<std::string, std::string>> data;
    LobbyDataAnswer dataAnswer = LobbyDataAnswer::Answer;
};

struct PlayingInfo
{
    std::uint64_t user = 0;
    std::uint64_t gameID = 0;
    std::uint64_t lobby = 0;
};

struct ScheduledJoinRequest
{
    std::uint64_t user = 0; // 0: whoever is signed in
    int after = 0;
    std::uint64_t from = 0;
    std::uint64_t lobby = 0;
    std::optional<std::string> connect;
};

struct WorldMatchmaking
{
    std::vector<LobbyInfo> lobbies;
    std::map<std::uint64_t, std::vector<std::uint64_t>> friends;
    std::vector<PlayingInfo> playing;
    std::vector<ScheduledJoinRequest> joinRequests;
};

// Reads the three keys from the world document; false with the reason in `error`.
bool readMatchmaking(const rapidjson::Value& document, WorldMatchmaking& world, std::string* error);

} // namespace kvn::steam::sdk
