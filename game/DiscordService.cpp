/*
 * Keeps the process-wide Discord service factory in one function-local slot, built on first use,
 * through which both installing and creating go.
 */
#include "game/DiscordService.hpp"

#include <utility>

#include "game/FactorySlot.hpp"

namespace kvn
{
    namespace
    {
        FactorySlot<DiscordServiceFactory>& installedDiscordFactory()
        {
            static FactorySlot<DiscordServiceFactory> slot;
            return slot;
        }
    }

    void setDiscordServiceFactory(DiscordServiceFactory factory)
    {
        installedDiscordFactory().set(std::move(factory));
    }

    std::shared_ptr<AbstractDiscordService> createDiscordService()
    {
        // The slot hands out a copy, so the factory is called without the slot's lock held.
        const DiscordServiceFactory factory = installedDiscordFactory().get();
        return factory ? factory() : nullptr;
    }
}
