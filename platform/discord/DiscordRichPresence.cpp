/*
 * Mirrors the game's rich-presence record into a Discord activity, and queues Discord's join,
 * spectate, join-request and invite notifications as events that the game drains with pollEvent.
 * The constructor connects four handlers to the activity manager, and the destructor disconnects
 * them by token and then clears the published activity. Update and clear go out as requests whose
 * results arrive only during the core's callback run.
 */
#include "platform/discord/DiscordRichPresence.hpp"

#include <string>

#include "platform/discord/sdk/Discord.hpp"

namespace kvn
{
    namespace
    {
        // Prefixes the numeric user id, e.g. id 42 becomes "discord:42".
        std::string platformID(const discord::User& user) { return "discord:" + std::to_string(user.id); }
    }

    DiscordRichPresence::DiscordRichPresence(discord::ActivityManager* activityManager)
        : activityManager(activityManager)
    {
        if (!activityManager)
            return;
        // Each handler only pushes onto events; handlers fire inside the core's callback run, and
        // pollEvent empties the queue in the order they were pushed.
        joinRequestToken = activityManager->OnActivityJoinRequest.Connect([this](const discord::User& user) {
            events.push_back({RichPresenceEvent::JoinRequest, false, "", user.username, platformID(user)});
        });
        inviteToken = activityManager->OnActivityInvite.Connect(
            [this](discord::ActivityActionType action, const discord::User& user, const discord::Activity& activity) {
                // An invite carries the secret that matches its action: a spectate invite takes
                // the spectate secret, anything else the join secret.
                const bool spectate = action == discord::ActivityActionType::Spectate;
                events.push_back({RichPresenceEvent::Invite, spectate,
                                  spectate ? activity.spectateSecret : activity.joinSecret, user.username,
                                  platformID(user)});
            });
        joinToken = activityManager->OnActivityJoin.Connect([this](const char* secret) {
            // A null secret becomes an empty string, because a std::string cannot be built from
            // null; join and spectate differ only in the flag.
            events.push_back({RichPresenceEvent::Accepted, false, secret ? secret : "", "", ""});
        });
        spectateToken = activityManager->OnActivitySpectate.Connect([this](const char* secret) {
            events.push_back({RichPresenceEvent::Accepted, true, secret ? secret : "", "", ""});
        });
    }

    DiscordRichPresence::~DiscordRichPresence()
    {
        if (!activityManager)
            return;
        // Disconnecting stops handlers that capture this from firing after destruction; the tokens
        // stay -1 only when the constructor returned early on a null manager, which this path has
        // already returned on.
        activityManager->OnActivityInvite.Disconnect(inviteToken);
        activityManager->OnActivityJoinRequest.Disconnect(joinRequestToken);
        activityManager->OnActivityJoin.Disconnect(joinToken);
        activityManager->OnActivitySpectate.Disconnect(spectateToken);
        clear();
    }

    void DiscordRichPresence::clear()
    {
        if (!activityManager)
            return;
        // Completions run later and may outlive this object: they keep a logger of their own.
        activityManager->ClearActivity([logger = logger](discord::Result result) mutable {
            if (result != discord::Result::Ok)
                logger.warn("Failed to clear Discord activity: {}", static_cast<std::int32_t>(result));
        });
    }

    void DiscordRichPresence::update(const RichPresenceState& state)
    {
        if (!activityManager)
            return;
        discord::Activity activity;
        activity.type = state.spectating ? discord::ActivityType::Watching : discord::ActivityType::Playing;
        discord::Activity::set(activity.state, state.statusMessage.c_str());
        discord::Activity::set(activity.details, state.detailMessage.c_str());
        activity.startTimestamp = state.startTimestamp;
        activity.endTimestamp = state.endTimestamp;
        discord::Activity::set(activity.partyId, state.sessionID.c_str());
        activity.partyCurrentSize = state.playerCount;
        activity.partyMaxSize = state.playerLimit;
        // Only privacy value 2 makes the party public; every other value, 0 and 1 included, keeps
        // it private.
        activity.partyPrivacy =
            state.privacy == 2 ? discord::ActivityPartyPrivacy::Public : discord::ActivityPartyPrivacy::Private;
        discord::Activity::set(activity.matchSecret, state.matchID.c_str());
        discord::Activity::set(activity.joinSecret, state.connectString.c_str());
        discord::Activity::set(activity.spectateSecret, state.connectSpectatorString.c_str());
        discord::Activity::set(activity.largeImage, state.largeImage.c_str());
        discord::Activity::set(activity.largeText, state.largeText.c_str());
        discord::Activity::set(activity.smallImage, state.smallImage.c_str());
        discord::Activity::set(activity.smallText, state.smallText.c_str());
        // The activity is copied into the queued request, so the local may go; a failure only
        // shows up later as a warning from the completion.
        activityManager->UpdateActivity(activity, [logger = logger](discord::Result result) mutable {
            if (result != discord::Result::Ok)
                logger.warn("Failed to update Discord activity: {}", static_cast<std::int32_t>(result));
        });
    }

    void DiscordRichPresence::poll() {}

    bool DiscordRichPresence::pollEvent(RichPresenceEvent& event)
    {
        if (events.empty())
            return false;
        // Events come out in the order they were queued; false means none was waiting, and event
        // is left untouched.
        event = std::move(events.front());
        events.pop_front();
        return true;
    }

    void DiscordRichPresence::registerSteam(std::uint32_t steamAppID)
    {
        if (activityManager)
            activityManager->RegisterSteam(steamAppID);
    }
}
