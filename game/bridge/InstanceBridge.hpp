#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class InstanceCreator;
}

namespace lua
{
    // The `instance` table over the game's instance creator; its functions come with the
    // instance table itself.
    class InstanceBridge : public AbstractBridge
    {
    public:
        explicit InstanceBridge(kvn::InstanceCreator* creator) : creator(creator) {}
        void registerFunctions(StateHandle&) override {}

    private:
        kvn::InstanceCreator* creator;
    };
}
