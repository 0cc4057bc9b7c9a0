/*
 * Checks the bots and scheduled persona changes of a simulated Steam world. The parse test feeds
 * JSON text to parseWorld and reads back its bots section. The other tests install a world with
 * installWorld, call SteamAPI_Init, and drive it frame by frame with SteamAPI_RunCallbacks, so
 * every effect they check is tied to a count of frames. botWorld adds an echoing bot to the shared
 * test world, and stateOf, connectTo and received wrap the networking-sockets calls the bot test
 * repeats. Each simulated process that called Init is shut down before the test ends.
 */
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"

using namespace kvn::steam::sdk;

namespace
{

// Steam id of the bot that botWorld adds; it is also added as a user, because the parse test shows
// a bot must be one of the world's users.
constexpr std::uint64_t EchoBot = 76561197960265800ull;

TEST(SdkBotsTest, WorldBotsAndPersonaChanges)
{
    std::string error;
    // User ids are accepted as numbers or as decimal strings ("7", "1"). Unlike a bot, a persona
    // change may name a user who is not in "users" (9).
    const auto world = parseWorld(R"({"users": [{"id": 1}, {"id": "7"}], "bots": [{"user": 7}],
        "personaChanges": [{"user": "1", "after": 3, "name": "Robert"}, {"user": 9, "after": 0, "flags": 1024}]})",
                                  &error);
    ASSERT_TRUE(world) << error;
    EXPECT_EQ(world->bots.bots, (std::vector<std::uint64_t>{7}));
    ASSERT_EQ(world->bots.personaChanges.size(), 2u);
    const ScheduledPersonaChange& renamed = world->bots.personaChanges[0];
    EXPECT_EQ(renamed.user, 1u);
    EXPECT_EQ(renamed.after, 3);
    EXPECT_EQ(renamed.name, "Robert");
    // No "flags" was given for this change, yet it reads 1.
    EXPECT_EQ(renamed.flags, 1);
    // A change without "name" keeps its name unset.
    EXPECT_FALSE(world->bots.personaChanges[1].name);
    EXPECT_EQ(world->bots.personaChanges[1].flags, 1024);

    // Each text breaks one rule. "bots" must be an array of objects whose user is in "users".
    // "personaChanges" must be an array whose entries carry a valid user id and a non-negative
    // "after", with "name" as text and "flags" as a number.
    const char* refused[] = {
        R"({"bots": {}})",
        R"({"bots": [{"user": 7}]})", // not a user of the world
        R"({"users": [{"id": 7}], "bots": [7]})",
        R"({"personaChanges": {}})",
        R"({"personaChanges": [{"user": 1}]})",
        R"({"personaChanges": [{"user": "x", "after": 1}]})",
        R"({"personaChanges": [{"user": 1, "after": -1}]})",
        R"({"personaChanges": [{"user": 1, "after": 1, "name": 5}]})",
        R"({"personaChanges": [{"user": 1, "after": 1, "flags": "1"}]})",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        // Cleared each round, so the check below proves that this text itself set an error.
        error.clear();
        EXPECT_FALSE(parseWorld(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

// Copies the shared test world and adds EchoBot both as a named user and as the only bot.
WorldDescription botWorld()
{
    WorldDescription world = kvntest::testWorld();
    world.users.push_back({EchoBot, "EchoBot"});
    world.bots.bots = {EchoBot};
    return world;
}

int stateOf(HSteamNetConnection connection, int* endReason = nullptr)
{
    // Zero-initialized before the query; endReason is copied out only when the caller passes
    // somewhere to put it.
    SteamNetConnectionInfo_t info{};
    SteamAPI_ISteamNetworkingSockets_GetConnectionInfo(SteamAPI_SteamNetworkingSockets(), connection, &info);
    if (endReason)
        *endReason = info.endReason;
    return info.state;
}

HSteamNetConnection connectTo(std::uint64_t user, int port)
{
    SteamNetworkingIdentity identity;
    identity.type = IdentityTypeSteamID;
    // The identity carries a 64-bit Steam id, so size is the size of that field.
    identity.size = sizeof(identity.steamID);
    identity.steamID = user;
    // Returns a handle straight away; whether anything listens shows later in the connection's
    // state, not in this return value.
    return SteamAPI_ISteamNetworkingSockets_ConnectP2P(SteamAPI_SteamNetworkingSockets(), &identity, port, 0, nullptr);
}

std::vector<std::string> received(HSteamNetConnection connection)
{
    std::vector<std::string> texts;
    SteamNetworkingMessage_t* messages[8];
    const int count = SteamAPI_ISteamNetworkingSockets_ReceiveMessagesOnConnection(SteamAPI_SteamNetworkingSockets(), connection, messages, 8);
    for (int i = 0; i < count; ++i)
    {
        texts.emplace_back(static_cast<const char*>(messages[i]->data), static_cast<std::size_t>(messages[i]->size));
        // Each message is released once its bytes have been copied into a string.
        SteamAPI_SteamNetworkingMessage_t_Release(messages[i]);
    }
    return texts;
}

TEST(SdkBotsTest, BotsTakeConnectionsAndSendEverythingBack)
{
    kvntest::SteamEnvironment steam;
    installWorld(botWorld());
    ASSERT_TRUE(SteamAPI_Init());
    ISteamNetworkingSockets* sockets = SteamAPI_SteamNetworkingSockets();
    // One frame after init, before any connection is tried.
    SteamAPI_RunCallbacks();

    // Relayed connections on the ports a lobby host listens on; the bot answers a frame later.
    for (int port : {1, 3})
    {
        SCOPED_TRACE(port);
        const HSteamNetConnection connection = connectTo(EchoBot, port);
        // The connection is still connecting right after the call; the bot accepts it during the
        // next RunCallbacks.
        EXPECT_EQ(stateOf(connection), SteamConnectionConnecting);
        SteamAPI_RunCallbacks();
        ASSERT_EQ(stateOf(connection), SteamConnectionConnected);
        for (const char* text : {"one", "two"})
            ASSERT_EQ(SteamAPI_ISteamNetworkingSockets_SendMessageToConnection(sockets, connection, text, 3, SendFlagReliable, nullptr), 1);
        // The echoes are not there yet: the bot answers only during a frame, so the next
        // RunCallbacks brings both back, in order.
        EXPECT_TRUE(received(connection).empty());
        SteamAPI_RunCallbacks();
        EXPECT_EQ(received(connection), (std::vector<std::string>{"one", "two"}));
        EXPECT_TRUE(SteamAPI_ISteamNetworkingSockets_CloseConnection(sockets, connection, 0, nullptr, false));
    }
    int endReason = 0;
    // No bot listens on port 2, so the connection fails at once, with no frame run, and carries
    // EndReasonNoListener.
    const HSteamNetConnection unheard = connectTo(EchoBot, 2);
    EXPECT_EQ(stateOf(unheard, &endReason), SteamConnectionProblemDetectedLocally);
    EXPECT_EQ(endReason, EndReasonNoListener);

    // Peer-to-peer packets come back on their channel, from the bot.
    ISteamNetworking* networking = SteamAPI_SteamNetworking();
    // The packet goes out on channel 3, and the echo is checked and read on that same channel;
    // from must name the bot.
    ASSERT_TRUE(SteamAPI_ISteamNetworking_SendP2PPacket(networking, EchoBot, "ping", 4, P2PSendReliable, 3));
    SteamAPI_RunCallbacks();
    std::uint32_t size = 0;
    ASSERT_TRUE(SteamAPI_ISteamNetworking_IsP2PPacketAvailable(networking, &size, 3));
    char bytes[8] = {};
    std::uint64_t from = 0;
    ASSERT_TRUE(SteamAPI_ISteamNetworking_ReadP2PPacket(networking, bytes, sizeof(bytes), &size, &from, 3));
    EXPECT_EQ(std::string(bytes, size), "ping");
    EXPECT_EQ(from, EchoBot);

    // A new world ends the bots of the old one, as if their process went away; its own bots
    // start with the next frame.
    const HSteamNetConnection open = connectTo(EchoBot, 1);
    SteamAPI_RunCallbacks();
    ASSERT_EQ(stateOf(open), SteamConnectionConnected);
    // Installing a world, even an identical one, ends the open connection at once, without a
    // frame: the state becomes None and the reason RemoteVanished.
    installWorld(botWorld());
    EXPECT_EQ(stateOf(open, &endReason), SteamConnectionNone);
    EXPECT_EQ(endReason, EndReasonRemoteVanished);
    SteamAPI_Shutdown();
}

TEST(SdkBotsTest, PersonaChangesRenameAndReachEveryProcess)
{
    kvntest::SteamEnvironment steam;
    WorldDescription world = kvntest::testWorld();
    // Bob becomes "Robert" with flags 1 once 2 frames have passed. Alice gets flags 2 after 3
    // frames and keeps her name, because her change gives none.
    world.bots.personaChanges = {{kvntest::Bob, 2, "Robert", 1}, {kvntest::Alice, 3, std::nullopt, 2}};
    installWorld(world);

    // Registers a callback in whichever simulated process is current when it is built, and records
    // each payload as "user flags": user comes from bytes 0 to 7 and flags from bytes 8 to 11. The
    // lambda captures this, so a Listener must not move while its handle lives.
    struct Listener
    {
        Listener()
        {
            handle = kvn::steam::priv::makeCallbackHandle(
                [this](void* data, bool) {
                    std::uint64_t user;
                    std::int32_t flags;
                    std::memcpy(&user, data, sizeof(user));
                    std::memcpy(&flags, static_cast<char*>(data) + 8, sizeof(flags));
                    heard.push_back(fmt::format("{} {}", user, flags));
                },
                304, 16);
        }
        std::vector<std::string> heard;
        kvn::steam::priv::CallbackHandlePtr handle;
    };
    ASSERT_TRUE(SteamAPI_Init());
    Listener alice;
    // A second simulated process, logged in as Bob. Its Init and its Listener are set up between
    // enter and leave so that they belong to it.
    kvntest::SimulatedProcess other("other");
    other.context.setUser(kvntest::Bob);
    other.enter();
    ASSERT_TRUE(SteamAPI_Init());
    Listener bob;
    other.leave();

    // Runs one frame in the given process, or in the current one when process is null.
    const auto frame = [&](kvntest::SimulatedProcess* process) {
        if (process)
            process->enter();
        SteamAPI_RunCallbacks();
        if (process)
            process->leave();
    };
    const auto nameOf = [](std::uint64_t user) { return std::string(SteamAPI_ISteamFriends_GetFriendPersonaName(SteamAPI_SteamFriends(), user)); };
    frame(nullptr);
    frame(nullptr);
    // Two frames in this process deliver nothing, yet Bob's new name is already visible here and
    // in Bob's own process.
    EXPECT_TRUE(alice.heard.empty());
    // Renamed for everyone at once; each process hears of it after its own frames.
    EXPECT_EQ(nameOf(kvntest::Bob), "Robert");
    other.enter();
    EXPECT_EQ(std::string(SteamAPI_ISteamFriends_GetPersonaName(SteamAPI_SteamFriends())), "Robert");
    other.leave();
    frame(nullptr);
    frame(nullptr);
    // Two more frames bring both notices, in schedule order. Alice's name is unchanged because her
    // change carried no name.
    EXPECT_EQ(alice.heard, (std::vector<std::string>{fmt::format("{} 1", kvntest::Bob), fmt::format("{} 2", kvntest::Alice)}));
    EXPECT_EQ(nameOf(kvntest::Alice), "Alice");
    EXPECT_TRUE(bob.heard.empty());
    for (int i = 0; i < 3; ++i)
        frame(&other);
    // Three frames of Bob's process bring the change due after 2 but not the one due after 3.
    EXPECT_EQ(bob.heard, (std::vector<std::string>{fmt::format("{} 1", kvntest::Bob)}));

    // Bob's process shuts down inside its own enter and leave, then this process shuts down.
    other.enter();
    SteamAPI_Shutdown();
    other.leave();
    SteamAPI_Shutdown();
}

} // namespace
