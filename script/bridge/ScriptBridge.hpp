#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class ScriptManager;
}

namespace lua
{
    // The `script` table: loading, testing for and listing modules, the event function, the FFI
    // declarations and script workers (the global usertype "ScriptWorker").
    class ScriptBridge : public AbstractBridge
    {
    public:
        explicit ScriptBridge(kvn::ScriptManager* manager);

        void registerFunctions(StateHandle& state) override;

    private:
        kvn::ScriptManager* manager;
    };
}
