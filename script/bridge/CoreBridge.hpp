#pragma once

#include <map>
#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGame;
}

namespace lua
{
    // The `core` table: the command line, releasing cached resources, reset and exit requests,
    // error reports and logging under any logger name.
    class CoreBridge : public AbstractBridge
    {
    public:
        explicit CoreBridge(kvn::AbstractGame* game);

        void registerFunctions(StateHandle& state) override;

    private:
        // The game's arguments keyed from 0 (so # gives one less than their count).
        std::map<double, std::string> getCommandLineArguments() const;
        // Levels 0 (trace) to 5 (critical); any other level logs nothing. The logger of that
        // name stays registered either way.
        static void log(int level, const std::string& loggerName, const std::string& text);

        kvn::AbstractGame* game;
        Logger logger{"CoreBridge"};
    };
}
