/*
 * Wraps a DiscordAPI for the game and registers the Steam app id right after connecting.
 * installDiscordService makes the factory build one from this build's ids.
 */
#include "platform/discord/DiscordService.hpp"

namespace kvn
{
    DiscordService::DiscordService(std::int64_t applicationID, std::uint32_t steamAppID) : api(applicationID)
    {
        api.getRichPresence()->registerSteam(steamAppID);
    }

    void DiscordService::runCallbacks() { api.runCallbacks(); }

    std::shared_ptr<AbstractRichPresence> DiscordService::getRichPresence() { return api.getRichPresence(); }

    void installDiscordService()
    {
        setDiscordServiceFactory([] {
            return std::make_shared<DiscordService>(DiscordAPI::getBuildApplicationID(), DiscordAPI::getBuildSteamAppID());
        });
    }
}
