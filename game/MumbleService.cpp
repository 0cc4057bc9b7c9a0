#include "game/MumbleService.hpp"

#include <mutex>
#include <utility>

namespace kvn
{
    namespace
    {
        std::mutex factoryLock;
        MumbleServiceFactory& installedFactory()
        {
            static MumbleServiceFactory factory;
            return factory;
        }
    }

    void setMumbleServiceFactory(MumbleServiceFactory factory)
    {
        std::lock_guard<std::mutex> guard(factoryLock);
        installedFactory() = std::move(factory);
    }

    std::unique_ptr<AbstractMumbleService> createMumbleService()
    {
        MumbleServiceFactory factory;
        {
            std::lock_guard<std::mutex> guard(factoryLock);
            factory = installedFactory();
        }
        std::unique_ptr<AbstractMumbleService> service = factory ? factory() : nullptr;
        if (!service)
            service = std::make_unique<NullMumbleService>();
        return service;
    }
}
