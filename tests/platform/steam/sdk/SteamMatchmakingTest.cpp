#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

using namespace kvn::steam::sdk;

namespace
{

TEST(SteamMatchmakingTest, WorldLobbiesFriendsAndGames)
{
    std::string error;
    const auto world = parseWorld(R"({"users": [{"id": 1}, {"id": 2}], "friends": {"1": ["2", 3]},
        "playing": [{"user": "2", "game": 4242, "lobby": "900"}, {"user": 3, "game": "480"}],
        "lobbies": [{"id": "900", "app": 4242, "owner": 2, "members": [2, "1"], "memberLimit": 4, "type": 1,
                     "distance": 0, "data": {"k": "a", "k": "b"}, "dataAnswer": "never"}, {"id": 901}]})",
                                  &error);
    ASSERT_TRUE(world) << error;
    const WorldMatchmaking& m = world->matchmaking;
    EXPECT_EQ(m.friends.at(1), (std::vector<std::uint64_t>{2, 3}));
    ASSERT_EQ(m.playing.size(), 2u);
    EXPECT_EQ(m.playing[0].lobby, 900u);
    EXPECT_EQ(m.playing[1].lobby, 0u);
    ASSERT_EQ(m.lobbies.size(), 2u);
    const LobbyInfo& lobby = m.lobbies[0];
    EXPECT_EQ(lobby.members, (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(lobby.memberLimit, 4);
    EXPECT_EQ(lobby.type, 1);
    EXPECT_EQ(lobby.distance, 0);
    // Repeated keys stay, in order: reading them is the caller's business.
    EXPECT_EQ(lobby.data, (std::vector<std::pair<std::string, std::string>>{{"k", "a"}, {"k", "b"}}));
    EXPECT_EQ(lobby.dataAnswer, LobbyDataAnswer::Never);
    EXPECT_EQ(m.lobbies[1].type, 2);
    EXPECT_EQ(m.lobbies[1].dataAnswer, LobbyDataAnswer::Answer);

    const char* refused[] = {
        R"({"lobbies": {}})",
        R"({"lobbies": [{"app": 4242}]})",
        R"({"lobbies": [{"id": 0}]})",
        R"({"lobbies": [{"id": 5, "members": "2"}]})",
        R"({"lobbies": [{"id": 5, "memberLimit": "4"}]})",
        R"({"lobbies": [{"id": 5, "data": {"k": 1}}]})",
        R"({"lobbies": [{"id": 5, "dataAnswer": "later"}]})",
        R"({"friends": {"x": []}})",
        R"({"friends": {"1": [true]}})",
        R"({"playing": [{"user": 1}]})",
        R"({"playing": [{"user": 1, "game": 2, "lobby": "x"}]})",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        error.clear();
        EXPECT_FALSE(parseWorld(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

// The data of one lobby as the flat calls read it: texts cut to their buffers, terminated only
// when they fit, and nothing written past a buffer.
TEST(SteamMatchmakingTest, LobbyDataCopiesAreCutToTheirBuffers)
{
    kvntest::SteamEnvironment steam;
    WorldDescription world = kvntest::testWorld();
    LobbyInfo lobby;
    lobby.lobbyID = 900;
    lobby.appID = kvntest::TestAppID;
    lobby.members = {kvntest::Bob};
    lobby.data = {{"abcd", "value"}};
    world.matchmaking.lobbies = {lobby};
    installWorld(world);
    ASSERT_TRUE(SteamAPI_Init());
    ISteamMatchmaking* matchmaking = SteamAPI_SteamMatchmaking();
    ASSERT_TRUE(matchmaking);

    struct Case
    {
        int keySize;
        std::string key; // what the buffer holds, up to the guard bytes
    };
    for (const Case& c : {Case{8, std::string("abcd\0###", 8)}, Case{5, std::string("abcd\0", 5)}, Case{4, "abcd"},
                          Case{2, "ab"}})
    {
        SCOPED_TRACE(c.keySize);
        std::string key(static_cast<std::size_t>(c.keySize) + 2, '#');
        char value[16];
        ASSERT_TRUE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 0, key.data(), c.keySize, value,
                                                                   sizeof(value)));
        EXPECT_EQ(key.substr(0, static_cast<std::size_t>(c.keySize)), c.key.substr(0, static_cast<std::size_t>(c.keySize)));
        EXPECT_EQ(key.substr(static_cast<std::size_t>(c.keySize)), "##");
        EXPECT_STREQ(value, "value");
    }
    char key[8], value[8];
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 1, key, 8, value, 8));
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 901, 0, key, 8, value, 8));
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 0, key, 0, value, 8));
}

} // namespace
