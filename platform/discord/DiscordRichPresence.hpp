#pragma once

#include <cstdint>
#include <deque>

#include "core/Logger.hpp"
#include "core/RichPresence.hpp"

namespace discord
{
    class ActivityManager;
}

namespace kvn
{
    // Rich presence on Discord: publishes the game's record as the player's activity and turns
    // Discord's join, spectate, join-request and invite notifications into events. Without an
    // activity manager (Discord unreachable, or the owning DiscordAPI gone) every call does
    // nothing.
    class DiscordRichPresence : public AbstractRichPresence
    {
    public:
        explicit DiscordRichPresence(discord::ActivityManager* activityManager);
        ~DiscordRichPresence() override;

        DiscordRichPresence(const DiscordRichPresence&) = delete;
        DiscordRichPresence& operator=(const DiscordRichPresence&) = delete;

        void clear() override;
        void update(const RichPresenceState& state) override;
        void poll() override;
        bool pollEvent(RichPresenceEvent& event) override;

        // Lets Discord start the game through Steam.
        void registerSteam(std::uint32_t steamAppID);
        // Forgets the activity manager; the provider stays usable and inert.
        void detach() { activityManager = nullptr; }

    private:
        discord::ActivityManager* activityManager;
        std::deque<RichPresenceEvent> events;
        std::int32_t inviteToken = -1;
        std::int32_t joinRequestToken = -1;
        std::int32_t joinToken = -1;
        std::int32_t spectateToken = -1;
        Logger logger{"DiscordRichPresence"};
    };
}
