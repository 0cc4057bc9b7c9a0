#pragma once

#include <cstdint>
#include <memory>

#include "game/DiscordService.hpp"
#include "platform/discord/DiscordAPI.hpp"

namespace kvn
{
    // Discord as the primary game holds it: the connection, with the game registered under its
    // Steam app id.
    class DiscordService : public AbstractDiscordService
    {
    public:
        DiscordService(std::int64_t applicationID, std::uint32_t steamAppID);

        void runCallbacks() override;
        std::shared_ptr<AbstractRichPresence> getRichPresence() override;

        DiscordAPI& getAPI() { return api; }

    private:
        DiscordAPI api;
    };

    // Lets every primary game built from now on connect to Discord with this build's ids.
    void installDiscordService();
}
