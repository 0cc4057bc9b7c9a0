#include "game/MumbleService.hpp"

#include <utility>

#include "game/FactorySlot.hpp"

namespace kvn
{
    namespace
    {
        FactorySlot<MumbleServiceFactory>& installedFactory()
        {
            static FactorySlot<MumbleServiceFactory> slot;
            return slot;
        }
    }

    void setMumbleServiceFactory(MumbleServiceFactory factory)
    {
        installedFactory().set(std::move(factory));
    }

    std::unique_ptr<AbstractMumbleService> createMumbleService()
    {
        const MumbleServiceFactory factory = installedFactory().get();
        std::unique_ptr<AbstractMumbleService> service = factory ? factory() : nullptr;
        if (!service)
            service = std::make_unique<NullMumbleService>();
        return service;
    }
}
