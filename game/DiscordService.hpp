#pragma once

#include <functional>
#include <memory>

namespace kvn
{
    class AbstractRichPresence;

    // The primary game's link to Discord, as the game sees it. The Discord layer sits above the
    // game objects, so the client application installs a factory for it; without one the game
    // runs without Discord.
    class AbstractDiscordService
    {
    public:
        virtual ~AbstractDiscordService() = default;
        // Once per frame, before the rich presence is polled.
        virtual void runCallbacks() = 0;
        // The provider the game adds to its rich-presence holder; may be null.
        virtual std::shared_ptr<AbstractRichPresence> getRichPresence() = 0;
    };

    // Builds the service (null when Discord is not there), with the build's application ids.
    using DiscordServiceFactory = std::function<std::shared_ptr<AbstractDiscordService>()>;

    // Process-wide; installed by the client application before it builds a game. An empty
    // factory removes it.
    void setDiscordServiceFactory(DiscordServiceFactory factory);
    // The installed factory's service, or null when none is installed.
    std::shared_ptr<AbstractDiscordService> createDiscordService();
}
