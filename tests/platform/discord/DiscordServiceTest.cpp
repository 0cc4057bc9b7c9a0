// Discord in the primary client game: the richPresence table reaches the stand-in Discord client,
// and its notifications come back to the scripts.

#include <gtest/gtest.h>

#include <string>

#include "support/Display.hpp"

#include "platform/discord/DiscordService.hpp"
#include "platform/discord/sdk/Discord.hpp"
#include "platform/support/ClientGame.hpp"

namespace
{
    // Each test starts from a reset local Discord client that is marked running, with the Discord
    // service installed before the client game starts.
    class DiscordInGameTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            discord::local::reset();
            discord::local::client().running = true;
            kvn::installDiscordService();
        }
        // The client game goes first, while the service factory and local Discord state it was
        // built with still exist; both are then cleared for the next test.
        void TearDown() override
        {
            client.reset();
            kvn::setDiscordServiceFactory(nullptr);
            discord::local::reset();
        }

        // Records a test failure with the script's error text when the call is invalid, but still
        // returns the result so values can be read from it.
        lua::CallResult run(const std::string& code)
        {
            lua::CallResult result = client->run(code);
            EXPECT_TRUE(result.valid()) << result.getErrorText();
            return result;
        }

        std::unique_ptr<platformtest::ClientGame> client = std::make_unique<platformtest::ClientGame>();
    };
}

TEST_F(DiscordInGameTest, ScriptsPublishTheirPresenceAndReceiveRequests)
{
    // start(true) starts the primary game, which creates one Discord core with the build's
    // application ID.
    client->start(true);
    discord::local::Client& discordClient = discord::local::client();
    EXPECT_EQ(discordClient.cores, 1);
    EXPECT_EQ(discordClient.applicationId, kvn::DiscordAPI::getBuildApplicationID());

    // Nothing reaches the client until a frame runs. The 200-character status comes back cut to
    // 127 characters, the string player count is read as the number 4, and privacy 2 becomes
    // Public.
    run(R"(bridge.richPresence.update({ statusMessage = string.rep("s", 200), detailMessage = "Harbour",
                                        playerCount = "4", playerLimit = 8, privacy = 2, connectString = "join-1" }))");
    client->application.runFrame();
    ASSERT_NE(discordClient.activity, nullptr);
    EXPECT_EQ(std::string(discordClient.activity->state), std::string(127, 's'));
    EXPECT_EQ(std::string(discordClient.activity->details), "Harbour");
    EXPECT_EQ(discordClient.activity->partyCurrentSize, 4);
    EXPECT_EQ(discordClient.activity->partyMaxSize, 8);
    EXPECT_EQ(std::string(discordClient.activity->joinSecret), "join-1");
    EXPECT_EQ(discordClient.activity->partyPrivacy, discord::ActivityPartyPrivacy::Public);

    // Privacy 1 becomes Private.
    run("bridge.richPresence.update({ privacy = 1 })");
    client->application.runFrame();
    EXPECT_EQ(discordClient.activity->partyPrivacy, discord::ActivityPartyPrivacy::Private);

    discord::Activity invitation;
    discord::Activity::set(invitation.joinSecret, "their-party");
    // The join notification carries only its secret, so its user name and platform ID come back
    // empty; the invite carries its user, whose ID appears as discord: followed by the number.
    discord::local::injectJoin("secret-7");
    discord::local::injectInvite(discord::ActivityActionType::Join, {1234, "Mira"}, invitation);
    client->application.runFrame();
    // Drains the event queue in one script call, joining each event's fields with bars so that
    // both events and their order can be compared as one string.
    lua::CallResult events = run(R"(
        local out = {}
        while true do
            local e = bridge.richPresence.pollEvent()
            if not e then break end
            out[#out + 1] = e.type .. "|" .. tostring(e.spectate) .. "|" .. e.connectString .. "|" .. e.userName .. "|" .. e.platformID
        end
        return table.concat(out, " ")
    )");
    EXPECT_EQ(events.get<std::string>(0), "1|false|secret-7|| 3|false|their-party|Mira|discord:1234");

    // The activity is removed from the client once the next frame runs.
    run("bridge.richPresence.clear()");
    client->application.runFrame();
    EXPECT_EQ(discordClient.activity, nullptr);
}

TEST_F(DiscordInGameTest, OnlyThePrimaryGameConnects)
{
    // A game that is not primary creates no Discord core, and its presence updates never reach the
    // client.
    client->start(false);
    EXPECT_EQ(discord::local::client().cores, 0);
    run("bridge.richPresence.update({ statusMessage = 'x' })");
    client->application.runFrame();
    EXPECT_EQ(discord::local::client().activity, nullptr);
}
