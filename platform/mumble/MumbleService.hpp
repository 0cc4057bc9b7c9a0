#pragma once

#include <memory>
#include <string>

#include "game/MumbleService.hpp"
#include "platform/mumble/MumbleLink.hpp"

namespace kvn
{
    // A network game's Mumble link and the `mumble` table over it.
    class MumbleService : public AbstractMumbleService
    {
    public:
        // The current user's block.
        MumbleService() = default;
        explicit MumbleService(std::string sharedMemoryName) : link(std::move(sharedMemoryName)) {}

        std::shared_ptr<lua::AbstractBridge> createBridge() override;

        MumbleLink& getLink() { return link; }

    private:
        MumbleLink link;
    };

    // Gives every network game built from now on a link to the current user's Mumble.
    void installMumbleService();
}
