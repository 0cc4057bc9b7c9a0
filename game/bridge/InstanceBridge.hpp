#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class InstanceCreator;
}

namespace lua
{
    // The `instance` table of every client game over the game's instance creator: opening and
    // closing extra instances, placing their views, and the message queues between a game and
    // the instances it opened (downstream, by id) or the game that opened it (upstream). Unknown
    // ids are no error: nothing happens, isOpen answers false and receiveDownstream nil.
    class InstanceBridge : public AbstractBridge
    {
    public:
        // The creator must outlive the bridge.
        explicit InstanceBridge(kvn::InstanceCreator* creator) : creator(creator) {}

        void registerFunctions(StateHandle& state) override;

    private:
        kvn::InstanceCreator* creator;
        Logger logger{"InstanceBridge"};
    };
}
