#pragma once

#include "script/lua/AbstractBridge.hpp"

namespace cfg
{
    class Config;
}

namespace kvn
{
    class AbstractGame;
}

namespace lua
{
    // The `config` table: reads, writes and removals of settings by their dotted names, through
    // the game's configuration (asked for again at every call) and never through key caches.
    class ConfigBridge : public AbstractBridge
    {
    public:
        explicit ConfigBridge(kvn::AbstractGame* game);

        void registerFunctions(StateHandle& state) override;

    private:
        cfg::Config* getConfig() const;

        kvn::AbstractGame* game;
    };
}
