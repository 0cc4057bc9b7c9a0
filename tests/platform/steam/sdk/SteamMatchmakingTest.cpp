#include <cstdint>
#include <cstring>
#include <utility>

#include <fmt/format.h>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

using namespace kvn::steam::sdk;

namespace
{

// Ids parse from numbers or strings ("2", 3 and "900" all work). A playing entry without lobby
// gets 0. A lobby with only an id takes the defaults checked on lobbies[1]: type 2 and dataAnswer
// Answer.
TEST(SteamMatchmakingTest, WorldLobbiesFriendsAndGames)
{
    std::string error;
    const auto world = parseWorld(R"({"users": [{"id": 1}, {"id": 2}], "friends": {"1": ["2", 3]},
        "playing": [{"user": "2", "game": 4242, "lobby": "900"}, {"user": 3, "game": "480"}],
        "lobbies": [{"id": "900", "app": 4242, "owner": 2, "members": [2, "1"], "memberLimit": 4, "type": 1,
                     "distance": 0, "data": {"k": "a", "k": "b"}, "dataAnswer": "never"}, {"id": 901}],
        "joinRequests": [{"after": 2, "from": 1, "lobby": "900"}, {"user": 2, "after": 3, "connect": "+c"}]})",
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
    ASSERT_EQ(m.joinRequests.size(), 2u);
    EXPECT_EQ(m.joinRequests[0].lobby, 900u);
    EXPECT_FALSE(m.joinRequests[0].connect);
    EXPECT_EQ(m.joinRequests[1].user, 2u);
    EXPECT_EQ(m.joinRequests[1].connect, "+c");

    // Each text breaks one rule: a container of the wrong kind, a lobby without id or with id 0, a
    // string where a number or list is wanted, a number or bool where text or an id is wanted, an
    // unknown dataAnswer word, or a needed field left out. Parsing must fail and leave a message.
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
        R"({"joinRequests": [{"lobby": 1}]})",
        R"({"joinRequests": [{"after": 1, "connect": 5}]})",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        // Cleared each round, so a message left by an earlier text cannot satisfy the check below.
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
    // Key "abcd" needs 5 bytes with its terminator. At 8 the copy writes "abcd\0" and leaves the
    // last three '#' as they were. At 5 it just fits. At 4 and 2 it is cut with no terminator.
    for (const Case& c : {Case{8, std::string("abcd\0###", 8)}, Case{5, std::string("abcd\0", 5)}, Case{4, "abcd"},
                          Case{2, "ab"}})
    {
        SCOPED_TRACE(c.keySize);
        // Two guard bytes past the stated size catch any write beyond the buffer.
        std::string key(static_cast<std::size_t>(c.keySize) + 2, '#');
        char value[16];
        ASSERT_TRUE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 0, key.data(), c.keySize, value,
                                                                   sizeof(value)));
        EXPECT_EQ(key.substr(0, static_cast<std::size_t>(c.keySize)), c.key.substr(0, static_cast<std::size_t>(c.keySize)));
        EXPECT_EQ(key.substr(static_cast<std::size_t>(c.keySize)), "##");
        EXPECT_STREQ(value, "value");
    }
    char key[8], value[8];
    // Index 1 is past the lobby's single pair, 901 is no lobby, and a zero-sized key buffer is
    // refused even for a valid pair.
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 1, key, 8, value, 8));
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 901, 0, key, 8, value, 8));
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_GetLobbyDataByIndex(matchmaking, 900, 0, key, 0, value, 8));
}

// What one simulated process hears about lobbies: "enter <lobby> <response>", "created <result>",
// "change <lobby> <user> <flags>" and "data <lobby>".
class LobbyEars
{
public:
    // Registers the two broadcast callbacks at once. Each handler copies the untyped payload into
    // a local struct before reading its fields.
    LobbyEars()
    {
        using kvn::steam::priv::makeCallbackHandle;
        handles.push_back(makeCallbackHandle(
            [this](void* data, bool) {
                SteamLobbyChatUpdate u;
                std::memcpy(&u, data, sizeof(u));
                heard.push_back(fmt::format("change {} {} {}", u.lobbySteamID, u.changedSteamID, u.stateChange));
            },
            SteamLobbyChatUpdateCallback, sizeof(SteamLobbyChatUpdate)));
        handles.push_back(makeCallbackHandle(
            [this](void* data, bool) {
                SteamLobbyDataUpdate u;
                std::memcpy(&u, data, sizeof(u));
                heard.push_back(fmt::format("data {}", u.lobbySteamID));
            },
            SteamLobbyDataUpdateCallback, sizeof(SteamLobbyDataUpdate)));
    }
    // CreateLobby runs first, as an argument, and its call handle ties this handler to that one
    // call. A set io flag is recorded as a trailing " io".
    void create(int type, int members)
    {
        handles.push_back(kvn::steam::priv::makeCallResultHandle(
            [this](void* data, bool io) {
                SteamLobbyCreated c;
                std::memcpy(&c, data, sizeof(c));
                created = c.lobbySteamID;
                heard.push_back(fmt::format("created {}{}", c.result, io ? " io" : ""));
            },
            SteamLobbyCreatedCallResult, sizeof(SteamLobbyCreated),
            SteamAPI_ISteamMatchmaking_CreateLobby(SteamAPI_SteamMatchmaking(), type, members)));
    }
    void join(std::uint64_t lobby)
    {
        handles.push_back(kvn::steam::priv::makeCallResultHandle(
            [this](void* data, bool) {
                SteamLobbyEnter e;
                std::memcpy(&e, data, sizeof(e));
                heard.push_back(fmt::format("enter {} {}", e.lobbySteamID, e.response));
            },
            SteamLobbyEnterCallResult, sizeof(SteamLobbyEnter), SteamAPI_ISteamMatchmaking_JoinLobby(SteamAPI_SteamMatchmaking(), lobby)));
    }
    // Pumps once and swaps heard for an empty vector, so each take() returns only what arrived
    // since the previous one.
    std::vector<std::string> take()
    {
        SteamAPI_RunCallbacks();
        return std::exchange(heard, {});
    }

    std::uint64_t created = 0;
    std::vector<std::string> heard;
    // Holding every handle keeps each registration alive as long as the ears; each join or create
    // adds its own.
    std::vector<kvn::steam::priv::CallbackHandlePtr> handles;
};

using Heard = std::vector<std::string>;

TEST(SteamMatchmakingTest, LobbiesAreCreatedJoinedChangedAndLeft)
{
    kvntest::SteamEnvironment steam; // Alice
    kvntest::SimulatedProcess bob("bob");
    bob.context.setUser(kvntest::Bob);
    ASSERT_TRUE(SteamAPI_Init());
    LobbyEars alice;
    ISteamMatchmaking* aliceMatchmaking = SteamAPI_SteamMatchmaking();
    // Type 2 with room for two. The creator becomes owner and hears result 1 on her next pump.
    alice.create(2, 2);
    EXPECT_EQ(alice.take(), Heard{"created 1"});
    const std::uint64_t lobby = alice.created;
    ASSERT_NE(lobby, 0u);
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyOwner(aliceMatchmaking, lobby), kvntest::Alice);
    EXPECT_TRUE(SteamAPI_ISteamMatchmaking_SetLobbyData(aliceMatchmaking, lobby, "_LOBBY_OWNER", "1"));
    EXPECT_EQ(alice.take(), Heard{fmt::format("data {}", lobby)});
    // Alice's process steps out so Bob's can run. The lobby she made stays visible to Bob's
    // context.
    steam.process.leave();

    bob.enter();
    ASSERT_TRUE(SteamAPI_Init());
    LobbyEars bobEars;
    ISteamMatchmaking* bobMatchmaking = SteamAPI_SteamMatchmaking();
    // Only the owner changes the lobby.
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_SetLobbyData(bobMatchmaking, lobby, "k", "v"));
    // Bob reads before joining. A missing key in a known lobby gives an empty text, and an unknown
    // lobby gives null.
    EXPECT_STREQ(SteamAPI_ISteamMatchmaking_GetLobbyData(bobMatchmaking, lobby, "_LOBBY_OWNER"), "1");
    EXPECT_STREQ(SteamAPI_ISteamMatchmaking_GetLobbyData(bobMatchmaking, lobby, "missing"), "");
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyData(bobMatchmaking, lobby + 1000, "k"), nullptr);
    bobEars.join(lobby);
    EXPECT_EQ(bobEars.take(), Heard{fmt::format("enter {} 1", lobby)});
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(bobMatchmaking, lobby), 2);
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyMemberByIndex(bobMatchmaking, lobby, 1), kvntest::Bob);
    bob.leave();

    steam.process.enter();
    // Bob's entry waited in Alice's queue until she was entered and pumped. Flag 1 marks an entry.
    EXPECT_EQ(alice.take(), Heard{fmt::format("change {} {} 1", lobby, kvntest::Bob)});
    EXPECT_TRUE(SteamAPI_ISteamMatchmaking_SetLobbyOwner(aliceMatchmaking, lobby, kvntest::Bob));
    // Ownership has passed to Bob, so Alice can no longer hand it on.
    EXPECT_FALSE(SteamAPI_ISteamMatchmaking_SetLobbyOwner(aliceMatchmaking, lobby, kvntest::Alice));
    SteamAPI_ISteamMatchmaking_LeaveLobby(aliceMatchmaking, lobby);
    // Leaving gives Alice a data update but no change record about herself.
    EXPECT_EQ(alice.take(), Heard{fmt::format("data {}", lobby)});
    steam.process.leave();

    bob.enter();
    // Bob hears the owner change as data, then Alice's departure with flag 2.
    EXPECT_EQ(bobEars.take(), (Heard{fmt::format("data {}", lobby), fmt::format("change {} {} 2", lobby, kvntest::Alice)}));
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyOwner(bobMatchmaking, lobby), kvntest::Bob);
    SteamAPI_ISteamMatchmaking_LeaveLobby(bobMatchmaking, lobby);
    // With its last member gone, the lobby disappears: no members and no data.
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetNumLobbyMembers(bobMatchmaking, lobby), 0);
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_GetLobbyData(bobMatchmaking, lobby, "_LOBBY_OWNER"), nullptr);
    bob.leave();
    // Entered again so that the environment's destructor leaves a process that is entered.
    steam.process.enter();
}

TEST(SteamMatchmakingTest, JoinAndCreateAnswers)
{
    kvntest::SteamEnvironment steam;
    WorldDescription world = kvntest::testWorld();
    LobbyInfo full, locked;
    full.lobbyID = 900;
    full.members = {kvntest::Bob};
    full.memberLimit = 1;
    locked.lobbyID = 901;
    locked.members = {kvntest::Bob};
    locked.joinable = false;
    world.matchmaking.lobbies = {full, locked};
    installWorld(world);
    ASSERT_TRUE(SteamAPI_Init());
    LobbyEars ears;
    // The full lobby (one member, limit 1) answers 4, the locked one answers 3 and the unknown 902
    // answers 2.
    ears.join(900);
    ears.join(901);
    ears.join(902);
    EXPECT_EQ(ears.take(), (Heard{"enter 900 4", "enter 901 3", "enter 902 2"}));

    // Forced outcomes replace the computed answers: 901 now answers 5, and the create answers 2
    // and carries no lobby id.
    steam.sdk().setOutcome("JoinLobby", Outcome::Answer, 5);
    steam.sdk().setOutcome("CreateLobby", Outcome::Answer, 2);
    ears.join(901);
    ears.create(1, 4);
    EXPECT_EQ(ears.take(), (Heard{"enter 901 5", "created 2"}));
    EXPECT_EQ(ears.created, 0u);
    // Refuse goes further: the call returns no call handle at all.
    steam.sdk().setOutcome("CreateLobby", Outcome::Refuse);
    EXPECT_EQ(SteamAPI_ISteamMatchmaking_CreateLobby(SteamAPI_SteamMatchmaking(), 1, 4), 0u);
}

} // namespace
