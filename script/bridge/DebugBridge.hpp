#pragma once

#include <string>

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
    class AbstractGame;
    class ScriptManager;
}

namespace lua
{
    // The `debug` table under `bridge` (Lua's own debug library is untouched): a debug log line,
    // error reports, opening a script in the user's editor, and the log file's name.
    class DebugBridge : public AbstractBridge
    {
    public:
        DebugBridge(kvn::AbstractGame* game, kvn::ScriptManager* scriptManager);

        void registerFunctions(StateHandle& state) override;

    private:
        // When "kvn.game.debug.openEditorOnError" is set, runs the editor command line
        // "kvn.game.debug.editorCommandLine" (a "{}" template: the script's file path quoted for
        // the shell, then the line) through the command interpreter and waits for it. The file
        // path reaches the command only quoted.
        void openScriptEditor(const std::string& scriptName, int line);

        kvn::AbstractGame* game;
        Logger logger{"DebugBridge"};
    };
}
