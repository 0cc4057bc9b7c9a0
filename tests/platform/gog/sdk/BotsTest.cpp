// The world's lobbies and bots, met through the engine's own lobby client and server: a bot's echo
// must come back through the engine's framing exactly as it was sent.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/GogJoinRequestHandler.hpp"
#include "platform/gog/net/GogLobbyClient.hpp"
#include "platform/gog/net/GogLobbyServer.hpp"
#include "platform/gog/net/PacketAssembler.hpp"
#include "platform/gog/net/Packets.hpp"
#include "platform/gog/sdk/GalaxyApi.hpp"
#include "platform/gog/sdk/World.hpp"
#include "../support/GogTestSupport.hpp"

using kvn::net::Event;
namespace sdk = kvn::gog::sdk;

namespace
{

constexpr std::uint64_t Owner = 700;   // owns lobby 9001, closes 5 frames after meeting the game
constexpr std::uint64_t Visitor = 800; // enters hosted lobbies, closes 6 frames after entering
constexpr std::uint64_t Caller = 900;  // sends join requests

// Lobby 9002 gives its ids as strings and sets type, members and joinable explicitly, so both the
// string and number forms get read.
const char* const World = R"({
    "users": [{"id": "18000000000000000001", "name": "Alice"}],
    "lobbies": [
        {"id": 9001, "owner": 700, "maxMembers": 3, "data": {"mode": "duel", "map": "x"}, "ping": 25},
        {"id": "9002", "owner": "5", "type": 1, "maxMembers": 2, "members": [6], "joinable": false, "ping": -1}
    ],
    "bots": [
        {"id": 700, "actions": [{"after": 5, "do": "close"}]},
        {"id": 800, "enters": "hosted", "actions": [{"after": 6, "do": "close"}]},
        {"id": 900, "actions": [{"after": 2, "do": "joinRequest", "text": "-connect-lobby-12"},
                                {"after": 3, "do": "joinRequest", "text": "hello"}]}
    ]
})";

// Bytes follow i*7 + 3 cut to char, so a shifted or reordered fragment in an echo no longer
// matches.
std::vector<char> pattern(std::size_t size)
{
    std::vector<char> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + 3);
    return bytes;
}

class BotsTest : public ::testing::Test
{
protected:
    // The process member's constructor runs before this body and installs its own test world, so
    // World replaces it before the lobby space is reset and the API signs in.
    BotsTest()
    {
        std::string error;
        auto world = sdk::parseWorld(World, ".", &error);
        EXPECT_TRUE(world) << error;
        sdk::installWorld(std::move(world));
        sdk::resetLobbySpace();
        api = process.signedIn();
    }
    // server and client were built with api.get(), so they are destroyed before the API object;
    // lobbies are reset again so they do not reach the next test.
    ~BotsTest() override
    {
        server.reset();
        client.reset();
        api.reset();
        sdk::resetLobbySpace();
    }

    // One frame of the game: Galaxy's answers (and the bots), then the connections.
    void frame()
    {
        api->processData();
        if (server)
            server->update();
        if (client)
            client->update();
    }

    // Collects every queued event until poll reports none, which leaves the source empty.
    template <class Source> std::vector<Event> drain(Source& source)
    {
        std::vector<Event> events;
        Event event;
        while (source.poll(event))
            events.push_back(event);
        return events;
    }

    gogtest::GalaxyProcess process;
    std::unique_ptr<kvn::gog::GogAPI> api;
    std::unique_ptr<kvn::net::gog::GogLobbyServer> server;
    std::unique_ptr<kvn::net::gog::GogLobbyClient> client;
};

} // namespace

TEST_F(BotsTest, TheWorldsLobbiesExistWithTheirSettingsDataAndPing)
{
    const auto first = sdk::findLobby(9001);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->owner, Owner);
    // The owner counts as the only member of 9001.
    EXPECT_EQ(first->members, std::vector<std::uint64_t>{Owner});
    EXPECT_EQ(first->type, galaxy::api::LOBBY_TYPE_PUBLIC);
    EXPECT_EQ(first->maxMembers, 3u);
    EXPECT_TRUE(first->joinable);
    const auto second = sdk::findLobby(9002);
    ASSERT_TRUE(second);
    // 9002's owner 5 is listed first, ahead of the declared member 6.
    EXPECT_EQ(second->members, (std::vector<std::uint64_t>{5, 6}));
    EXPECT_EQ(second->type, galaxy::api::LOBBY_TYPE_FRIENDS_ONLY);
    EXPECT_FALSE(second->joinable);

    galaxy::api::IMatchmaking* matchmaking = galaxy::api::Matchmaking();
    ASSERT_EQ(matchmaking->GetLobbyDataCount(9001), 2u);
    char key[16], value[16];
    // Index 1 gives map, so the data keep their declared order; sorted keys would put mode there.
    ASSERT_TRUE(matchmaking->GetLobbyDataByIndex(9001, 1, key, sizeof key, value, sizeof value));
    EXPECT_STREQ(key, "map");
    EXPECT_STREQ(value, "x");
    EXPECT_EQ(galaxy::api::Networking()->GetPingWith(9001), 25);
    EXPECT_EQ(galaxy::api::Networking()->GetPingWith(9002), -1);

    // A lobby the game creates never takes a declared identity.
    server = std::make_unique<kvn::net::gog::GogLobbyServer>(api.get(), 2, 4);
    frame();
    EXPECT_NE(server->getLobbyID(), 0u);
    EXPECT_NE(server->getLobbyID(), 9001u);
    EXPECT_NE(server->getLobbyID(), 9002u);
}

TEST_F(BotsTest, ABotEntersTheHostedLobbyEchoesAndClosesOnSchedule)
{
    server = std::make_unique<kvn::net::gog::GogLobbyServer>(api.get(), 2, 4);
    frame(); // created; the bot enters at the end of this frame
    frame(); // the server hears of the entry
    std::vector<Event> events = drain(*server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Connect);
    const int id = events[0].clientID;
    // The identity is gog: followed by the bot's decimal user id.
    EXPECT_EQ(server->getClientIdentity(id), "gog:" + std::to_string(Visitor));

    for (std::size_t size : {std::size_t{0}, std::size_t{500}, std::size_t{1200}})
    {
        // Sizes 0, 500 and 1200 give an empty whole packet, a full whole packet and a three-packet
        // run; each echo comes back within one frame.
        server->send(id, pattern(size), 1);
        frame();
        events = drain(*server);
        ASSERT_EQ(events.size(), 1u) << size;
        EXPECT_EQ(events[0].type, kvn::net::Message);
        EXPECT_EQ(events[0].message, pattern(size)) << size;
    }
    // Entered in frame 1, closes in frame 7.
    frame();
    // The echo frames were 3 to 5, so this sixth frame still carries nothing.
    EXPECT_TRUE(drain(*server).empty());
    frame();
    events = drain(*server);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Disconnect);
    EXPECT_EQ(events[0].disconnectType, kvn::net::PeerDisconnected);
}

TEST_F(BotsTest, ABotFramesItsEchoesAsTheWireFormatGivesThem)
{
    server = std::make_unique<kvn::net::gog::GogLobbyServer>(api.get(), 2, 4);
    frame();
    frame();
    std::vector<Event> events = drain(*server);
    ASSERT_EQ(events.size(), 1u);
    const int id = events[0].clientID;

    // Every full 500 bytes is a fragment: a multiple of 500 above 500 ends with a last fragment
    // that is the type byte alone.
    struct Case
    {
        std::size_t size;
        std::vector<std::size_t> packets;
    };
    for (const Case& c : {Case{0, {1}}, Case{500, {501}}, Case{1000, {501, 501, 1}}, Case{1001, {501, 501, 2}}})
    {
        SCOPED_TRACE(c.size);
        server->send(id, pattern(c.size), 1);
        // Only processData runs here, not frame(), so the server's update is skipped and the test
        // reads the echoed packets itself with readPacket.
        api->processData(); // the bot echoes
        std::vector<std::size_t> sizes;
        kvn::net::gog::PacketAssembler assembler;
        std::vector<char> packet;
        std::uint64_t sender = 0;
        while (kvn::net::gog::readPacket(0, packet, sender))
        {
            // Every packet of the echo comes from the visitor bot.
            EXPECT_EQ(sender, Visitor);
            sizes.push_back(packet.size());
            assembler.push(packet);
        }
        // The sizes follow split: 1001 bytes give two 501-byte fragments and a last packet of one
        // byte plus tag 7.
        EXPECT_EQ(sizes, c.packets);
        std::vector<char> message;
        ASSERT_TRUE(assembler.pop(message));
        EXPECT_EQ(message, pattern(c.size));
        EXPECT_FALSE(assembler.pop(message));
    }
}

TEST_F(BotsTest, ClientsOfABotsLobbyGetEchoesOnTheirChannelAndTheCloseNotice)
{
    client = std::make_unique<kvn::net::gog::GogLobbyClient>(api.get(), 9001);
    frame(); // entered: the owner meets the game at the end of this frame
    std::vector<Event> events = drain(*client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Connect);
    EXPECT_EQ(client->getLobbyOwner(), Owner);

    // split gives a second client on the same lobby; draining it clears any events it starts with,
    // so later counts cover only its echo.
    std::unique_ptr<kvn::net::AbstractClient> second = client->split();
    ASSERT_TRUE(second);
    drain(*second);
    client->send(pattern(1200), 1);
    second->send(pattern(20), 0);
    frame();
    // frame() updates only the first client, so the split one is updated by hand in each frame
    // whose events are checked.
    second->update();
    events = drain(*client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, pattern(1200));
    events = drain(*second);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, pattern(20));

    // Met in frame 1, echoed in frame 2; frames 3 to 5 stay quiet and the close lands in frame 6,
    // five frames after the meeting.
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_TRUE(drain(*client).empty());
    frame();
    second->update();
    events = drain(*client);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, kvn::net::Disconnect);
    EXPECT_EQ(events[0].disconnectType, kvn::net::PeerDisconnected);
    events = drain(*second);
    ASSERT_EQ(events.size(), 1u);
    // Both clients learn of the close.
    EXPECT_EQ(events[0].disconnectType, kvn::net::PeerDisconnected);
}

TEST_F(BotsTest, ScheduledJoinRequestsReachTheGame)
{
    // One poll per frame; six frames are enough for both of bot 900's scheduled requests.
    kvn::gog::GogJoinRequestHandler handler(api.get());
    kvn::gog::GogJoinRequestHandler::Request request;
    std::vector<std::string> texts;
    for (int i = 0; i < 6; ++i)
    {
        frame();
        if (handler.poll(request))
            texts.push_back(request.type == kvn::gog::GogJoinRequestHandler::Lobby ? "lobby " + std::to_string(request.lobbyID)
                                                                                    : request.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"lobby 12", "hello"}));
}

TEST(GalaxyWorldLobbiesTest, RefusesBadLobbiesAndBots)
{
    // Each document breaks one rule: lobbies not an array, no owner, id 0, one id given as number
    // and as string, type 7, negative maxMembers, member 0, a non-string data value, a non-number
    // ping, a bot without id, an unknown enters value, an unknown action, a negative after.
    for (const char* bad : {
             R"({"lobbies": {}})",
             R"({"lobbies": [{"id": 1}]})",
             R"({"lobbies": [{"id": 0, "owner": 2}]})",
             R"({"lobbies": [{"id": 1, "owner": 2}, {"id": "1", "owner": 3}]})",
             R"({"lobbies": [{"id": 1, "owner": 2, "type": 7}]})",
             R"({"lobbies": [{"id": 1, "owner": 2, "maxMembers": -1}]})",
             R"({"lobbies": [{"id": 1, "owner": 2, "members": [0]}]})",
             R"({"lobbies": [{"id": 1, "owner": 2, "data": {"k": 5}}]})",
             R"({"lobbies": [{"id": 1, "owner": 2, "ping": "fast"}]})",
             R"({"bots": [{"name": "x"}]})",
             R"({"bots": [{"id": 3, "enters": "any"}]})",
             R"({"bots": [{"id": 3, "actions": [{"do": "dance"}]}]})",
             R"({"bots": [{"id": 3, "actions": [{"do": "close", "after": -2}]}]})",
         })
    {
        std::string error;
        EXPECT_FALSE(sdk::parseWorld(bad, ".", &error)) << bad;
        // Every refusal also leaves a message in error.
        EXPECT_FALSE(error.empty()) << bad;
    }
}
