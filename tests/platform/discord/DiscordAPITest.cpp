// Rich presence on Discord, against the engine's stand-in for the local Discord client.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/discord/DiscordAPI.hpp"
#include "platform/discord/sdk/Discord.hpp"
#include "support/LogCapture.hpp"

using kvn::DiscordAPI;

namespace
{
    class DiscordTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            discord::local::reset();
            discord::local::client().running = true;
        }
        void TearDown() override { discord::local::reset(); }

        discord::local::Client& client() { return discord::local::client(); }

        // Calls poll once, then collects events with pollEvent until it answers false.
        static std::vector<RichPresenceEvent> drain(kvn::AbstractRichPresence& provider)
        {
            std::vector<RichPresenceEvent> events;
            provider.poll();
            RichPresenceEvent event;
            while (provider.pollEvent(event))
                events.push_back(event);
            return events;
        }

        // Captures the lines logged on the two channels, so tests can check them with has and
        // print them with str.
        kvntest::LogCapture log{{"DiscordAPI", "DiscordRichPresence"}};
    };

    RichPresenceState sampleState()
    {
        RichPresenceState state;
        state.playerCount = 3;
        state.playerLimit = 8;
        state.startTimestamp = 1700000000;
        state.endTimestamp = 1700003600;
        state.spectating = false;
        // Privacy 2 is the value the update test expects to show as a public party.
        state.privacy = 2;
        state.sessionID = "party-1";
        state.matchID = "match";
        state.connectString = "join-me";
        state.connectSpectatorString = "watch-me";
        // 200 characters is longer than the activity's state field; the update test expects it cut
        // to 127.
        state.statusMessage = std::string(200, 's');
        state.detailMessage = "In the harbour";
        state.largeImage = "map";
        state.largeText = "Harbour";
        state.smallImage = "ship";
        state.smallText = "Sloop";
        return state;
    }
}

TEST_F(DiscordTest, WithoutDiscordTheServiceIsInertAndTheGameGoesOn)
{
    // With the client not running, construction fails and logs error code 1, and the service stays
    // disconnected.
    client().running = false;
    DiscordAPI api(1234);
    EXPECT_FALSE(api.isConnected());
    EXPECT_TRUE(log.has("[info] Discord API init failed with error code 1")) << log.str();

    client().running = true; // Discord starting later changes nothing for this service
    discord::local::injectJoin("secret");
    auto provider = api.getRichPresence();
    ASSERT_NE(provider, nullptr);
    provider->registerSteam(480);
    provider->update(sampleState());
    provider->clear();
    api.runCallbacks();
    EXPECT_TRUE(drain(*provider).empty());
    EXPECT_EQ(client().updates + client().clears, 0);
    EXPECT_EQ(client().steamId, 0u);
}

TEST_F(DiscordTest, UpdatePublishesTheRecordAsAnActivity)
{
    DiscordAPI api(987654321012345678);
    ASSERT_TRUE(api.isConnected());
    EXPECT_EQ(client().applicationId, 987654321012345678);
    auto provider = api.getRichPresence();
    provider->registerSteam(480);
    EXPECT_EQ(client().steamId, 480u);

    provider->update(sampleState());
    EXPECT_EQ(client().activity, nullptr) << "published only when Discord's callbacks run";
    api.runCallbacks();
    ASSERT_NE(client().activity, nullptr);
    const discord::Activity& a = *client().activity;
    EXPECT_EQ(a.type, discord::ActivityType::Playing);
    EXPECT_EQ(std::string(a.state), std::string(127, 's')); // cut to the field
    EXPECT_EQ(std::string(a.details), "In the harbour");
    EXPECT_EQ(a.startTimestamp, 1700000000);
    EXPECT_EQ(a.endTimestamp, 1700003600);
    EXPECT_EQ(std::string(a.partyId), "party-1");
    EXPECT_EQ(a.partyCurrentSize, 3);
    EXPECT_EQ(a.partyMaxSize, 8);
    EXPECT_EQ(a.partyPrivacy, discord::ActivityPartyPrivacy::Public);
    EXPECT_EQ(std::string(a.matchSecret), "match");
    EXPECT_EQ(std::string(a.joinSecret), "join-me");
    EXPECT_EQ(std::string(a.spectateSecret), "watch-me");
    EXPECT_EQ(std::string(a.largeImage) + "/" + a.largeText + "/" + a.smallImage + "/" + a.smallText,
              "map/Harbour/ship/Sloop");
    // The provider leaves the activity's application ID and name unset.
    EXPECT_EQ(a.applicationId, 0);
    EXPECT_EQ(a.name[0], '\0');

    // Only privacy 2 is a public party; spectating shows as watching.
    for (int privacy : {0, 1, 3})
    {
        RichPresenceState state = sampleState();
        state.privacy = privacy;
        state.spectating = true;
        state.statusMessage = std::string(127, 'x') + "\xC3\xA9"; // a cut inside a character is kept as is
        provider->update(state);
        api.runCallbacks();
        // Privacy 0, 1 and 3 all show as Private; each round also checks that spectating sets type
        // Watching.
        EXPECT_EQ(client().activity->partyPrivacy, discord::ActivityPartyPrivacy::Private) << privacy;
        EXPECT_EQ(client().activity->type, discord::ActivityType::Watching);
        EXPECT_EQ(std::strlen(client().activity->state), 127u);
    }

    provider->clear();
    api.runCallbacks();
    EXPECT_EQ(client().activity, nullptr);
    EXPECT_EQ(client().clears, 1);
}

TEST_F(DiscordTest, NotificationsBecomeEventsInTheOrderTheyArrived)
{
    DiscordAPI api(1);
    auto provider = api.getRichPresence();
    discord::Activity invitation;
    discord::Activity::set(invitation.joinSecret, "invite-join");
    discord::Activity::set(invitation.spectateSecret, "invite-watch");

    discord::local::injectJoin("j-secret");
    // A join with a null secret still produces an event, with an empty connect string.
    discord::local::injectJoin(nullptr);
    discord::local::injectSpectate("s-secret");
    discord::local::injectJoinRequest({-42, "Mira"});
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the expected
    // "discord:9007199254740993" checks that the user ID reaches the string unchanged.
    discord::local::injectInvite(discord::ActivityActionType::Spectate, {9007199254740993, "Oskar"}, invitation);
    discord::local::injectInvite(discord::ActivityActionType::Join, {7, "Ida"}, invitation);
    EXPECT_TRUE(drain(*provider).empty()) << "nothing arrives before the callbacks run";

    api.runCallbacks();
    std::vector<RichPresenceEvent> events = drain(*provider);
    struct Expected
    {
        int type;
        bool spectate;
        const char* connect;
        const char* user;
        const char* id;
    };
    // Types follow this table: 1 for join and spectate, 2 for a join request, 3 for an invite; an
    // invite's connect string is the invitation secret that matches its action type.
    const Expected expected[] = {
        {1, false, "j-secret", "", ""},
        {1, false, "", "", ""},
        {1, true, "s-secret", "", ""},
        {2, false, "", "Mira", "discord:-42"},
        {3, true, "invite-watch", "Oskar", "discord:9007199254740993"},
        {3, false, "invite-join", "Ida", "discord:7"},
    };
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].spectate, expected[i].spectate) << i;
        EXPECT_EQ(events[i].connectString, expected[i].connect) << i;
        EXPECT_EQ(events[i].userName, expected[i].user) << i;
        EXPECT_EQ(events[i].platformID, expected[i].id) << i;
    }
}

TEST_F(DiscordTest, RefusedRequestsAndDiscordsOwnMessagesAreLogged)
{
    DiscordAPI api(1);
    auto provider = api.getRichPresence();
    // Forcing both results to fail makes update and clear log warnings with the numeric result
    // code, 2 and 3 here, and leaves no activity.
    client().updateResult = discord::Result::InvalidPayload;
    client().clearResult = discord::Result::InternalError;
    provider->update(sampleState());
    provider->clear();
    discord::local::injectLog(discord::LogLevel::Warn, "rate limited");
    api.runCallbacks();
    EXPECT_EQ(client().activity, nullptr);
    EXPECT_TRUE(log.has("[warning] Failed to update Discord activity: 2")) << log.str();
    EXPECT_TRUE(log.has("[warning] Failed to clear Discord activity: 3")) << log.str();
    // Discord's own log line comes out at info level, with its level as a number in front of the
    // text.
    EXPECT_TRUE(log.has("[info] 2 rate limited")) << log.str();
}

TEST_F(DiscordTest, AProviderThatOutlivesItsServiceDoesNothing)
{
    std::shared_ptr<kvn::DiscordRichPresence> provider;
    {
        DiscordAPI api(1);
        provider = api.getRichPresence();
        provider->update(sampleState());
        api.runCallbacks();
        ASSERT_EQ(client().updates, 1);
    }
    EXPECT_EQ(client().cores, 0);
    provider->update(sampleState());
    provider->clear();
    provider->registerSteam(5);
    EXPECT_TRUE(drain(*provider).empty());
    // The calls made after the API is gone leave the count at the one update made before, and
    // steamId at its reset value.
    EXPECT_EQ(client().updates, 1);
    EXPECT_EQ(client().steamId, 0u);
}

TEST_F(DiscordTest, AProviderGoingFirstUnsubscribesAndClearsItsActivity)
{
    discord::Core* raw = nullptr;
    ASSERT_EQ(discord::Core::Create(1, discord::NoRequireDiscord, &raw), discord::Result::Ok);
    std::unique_ptr<discord::Core> core(raw);
    {
        // Built directly on a core's activity manager, without DiscordAPI, so the provider is
        // destroyed while the core lives on.
        kvn::DiscordRichPresence provider(&core->GetActivityManager());
        provider.update(sampleState());
        core->RunCallbacks();
        ASSERT_NE(client().activity, nullptr);
    }
    // No handlers left on either notification shows that the provider's destructor unsubscribed
    // them.
    EXPECT_EQ(core->GetActivityManager().OnActivityJoin.count(), 0u);
    EXPECT_EQ(core->GetActivityManager().OnActivityInvite.count(), 0u);
    discord::local::injectJoin("late"); // must not reach the provider that is gone
    core->RunCallbacks();
    // The activity was cleared when the provider went away, and the late join had no provider to
    // reach.
    EXPECT_EQ(client().activity, nullptr);
}
