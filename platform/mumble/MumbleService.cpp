/*
 * Builds the bridge over the service's own link, and registers a factory that makes a service.
 */
#include "platform/mumble/MumbleService.hpp"

#include "platform/mumble/bridge/MumbleLinkBridge.hpp"

namespace kvn
{
    std::shared_ptr<lua::AbstractBridge> MumbleService::createBridge()
    {
        // The bridge keeps a plain pointer to link, so this service must outlive the bridge.
        return std::make_shared<lua::MumbleLinkBridge>(&link);
    }

    void installMumbleService()
    {
        setMumbleServiceFactory([] { return std::make_unique<MumbleService>(); });
    }
}
