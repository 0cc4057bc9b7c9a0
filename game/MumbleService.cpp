/*
 * Keeps one process-wide factory slot for the Mumble service and builds services from it. It falls
 * back to the null service when no factory is installed or the factory returns null, so the result
 * is never null.
 */
#include "game/MumbleService.hpp"

#include <utility>

#include "game/FactorySlot.hpp"

namespace kvn
{
    namespace
    {
        FactorySlot<MumbleServiceFactory>& installedMumbleFactory()
        {
            // A function-local static: it is built on first use and does not depend on the
            // initialisation order between files.
            static FactorySlot<MumbleServiceFactory> slot;
            return slot;
        }
    }

    void setMumbleServiceFactory(MumbleServiceFactory factory)
    {
        installedMumbleFactory().set(std::move(factory));
    }

    std::unique_ptr<AbstractMumbleService> createMumbleService()
    {
        const MumbleServiceFactory factory = installedMumbleFactory().get();
        std::unique_ptr<AbstractMumbleService> service = factory ? factory() : nullptr;
        if (!service)
            service = std::make_unique<NullMumbleService>();
        return service;
    }
}
