#pragma once

#include <cstdint>
#include <memory>

#include "core/Logger.hpp"
#include "platform/discord/DiscordRichPresence.hpp"

namespace discord
{
    class Core;
}

namespace kvn
{
    // The game's connection to Discord: owns the client core, forwards its log to the engine
    // log and runs its callbacks once per frame. When Discord cannot be reached the service stays
    // inert (its rich-presence provider accepts everything and sends nothing); the game goes on.
    class DiscordAPI
    {
    public:
        explicit DiscordAPI(std::int64_t applicationID);
        virtual ~DiscordAPI();

        DiscordAPI(const DiscordAPI&) = delete;
        DiscordAPI& operator=(const DiscordAPI&) = delete;

        // Runs Discord's pending completions and notifications; call once per frame, before the
        // rich-presence holder polls.
        void runCallbacks();
        // Always present; working only while connected.
        std::shared_ptr<DiscordRichPresence> getRichPresence() const { return richPresence; }
        bool isConnected() const { return core != nullptr; }

        // The ids this build was configured with.
        static std::int64_t getBuildApplicationID();
        static std::uint32_t getBuildSteamAppID();

    private:
        std::unique_ptr<discord::Core> core;
        std::shared_ptr<DiscordRichPresence> richPresence;
        Logger logger{"DiscordAPI"};
    };
}
