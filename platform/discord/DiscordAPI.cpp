/*
 * Connects to Discord once, at construction. On success it keeps a core whose log goes to the
 * engine log, and whose activity manager backs the rich-presence provider. On failure it keeps no
 * core and builds the provider with a null manager, so every later provider call does nothing. The
 * destructor detaches the provider before the core goes.
 */
#include "platform/discord/DiscordAPI.hpp"

#include "platform/discord/sdk/Discord.hpp"

namespace kvn
{
    DiscordAPI::DiscordAPI(std::int64_t applicationID)
    {
        logger.debug("Initializing Discord API...");
        discord::Core* created = nullptr;
        const discord::Result result = discord::Core::Create(applicationID, discord::NoRequireDiscord, &created);
        // The reset runs even on failure because Create sets the out pointer to null first, so
        // core stays empty then; the check below also catches an Ok without an instance.
        core.reset(created);
        if (result != discord::Result::Ok || !core)
        {
            logger.info("Discord API init failed with error code {}", static_cast<std::int32_t>(result));
            core.reset();
        }
        else
        {
            logger.debug("Discord API initialized.");
            // The hook captures a copy of the logger rather than this object; Debug as the minimum
            // lets every level through, and the level is logged as its number.
            core->SetLogHook(discord::LogLevel::Debug, [logger = logger](discord::LogLevel level, const char* message) mutable {
                logger.info("{} {}", static_cast<std::int32_t>(level), message ? message : "");
            });
        }
        richPresence = std::make_shared<DiscordRichPresence>(core ? &core->GetActivityManager() : nullptr);
    }

    DiscordAPI::~DiscordAPI()
    {
        // The provider may outlive this object in the game's holder: cut it off before the core
        // (and the activity manager it points to) goes.
        richPresence->detach();
        core.reset();
        richPresence.reset();
    }

    void DiscordAPI::runCallbacks()
    {
        if (core)
            core->RunCallbacks();
    }

    std::int64_t DiscordAPI::getBuildApplicationID() { return KVN_DISCORD_APPLICATION_ID; }

    std::uint32_t DiscordAPI::getBuildSteamAppID() { return KVN_DISCORD_STEAM_APP_ID; }
}
