#include "game/DiscordService.hpp"

#include <mutex>
#include <utility>

namespace kvn
{
    namespace
    {
        std::mutex factoryLock;
        DiscordServiceFactory& installedFactory()
        {
            static DiscordServiceFactory factory;
            return factory;
        }
    }

    void setDiscordServiceFactory(DiscordServiceFactory factory)
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        installedFactory() = std::move(factory);
    }

    std::shared_ptr<AbstractDiscordService> createDiscordService()
    {
        DiscordServiceFactory factory;
        {
            std::lock_guard<std::mutex> guard(factoryLock);
            factory = installedFactory();
        }
        return factory ? factory() : nullptr;
    }
}
