#include "game/DiscordService.hpp"

#include <utility>

#include "game/FactorySlot.hpp"

namespace kvn
{
    namespace
    {
        FactorySlot<DiscordServiceFactory>& installedFactory()
        {
            static FactorySlot<DiscordServiceFactory> slot;
            return slot;
        }
    }

    void setDiscordServiceFactory(DiscordServiceFactory factory)
    {
        installedFactory().set(std::move(factory));
    }

    std::shared_ptr<AbstractDiscordService> createDiscordService()
    {
        const DiscordServiceFactory factory = installedFactory().get();
        return factory ? factory() : nullptr;
    }
}
