/*
 * Gives scripts a debug log line, error reports, the log file name and a way to open a script in
 * an external editor. Opening the editor blocks the calling thread until the command ends.
 */
#include "script/bridge/DebugBridge.hpp"

#include <cstdlib>
#include <sys/wait.h>

#include <fmt/format.h>

#include "core/AbstractGame.hpp"
#include "core/Globals.hpp"
#include "core/Strings.hpp"
#include "core/cfg/Config.hpp"
#include "core/res/AbstractSource.hpp"

namespace lua
{
    // The script manager is part of the bridge's signature; the editor needs only the game.
    DebugBridge::DebugBridge(kvn::AbstractGame* game, kvn::ScriptManager*) : game(game)
    {
    }

    void DebugBridge::registerFunctions(StateHandle& state)
    {
        registerFunction(state, "debug.write", [this](std::string text) { logger.debug("{}", text); });
        registerFunction(state, "debug.showError", [this](std::string text) { game->showError(std::move(text)); });
        registerFunction(state, "debug.openScriptEditor",
                         [this](std::string scriptName, int line) { openScriptEditor(scriptName, line); });
        registerFunction(state, "debug.getLogFileName", []() { return Logger::getLogFileName(); });
    }

    void DebugBridge::openScriptEditor(const std::string& scriptName, int line)
    {
        const cfg::Config* config = game->getConfig();
        if (!config->getBool(kvn::settings::debugOpenEditorOnError))
            return;
        // An empty path means the resource source has no file for the name, so no command is run.
        const std::string path = game->getResourceSource()->getSystemPath(scriptName);
        if (path.empty())
        {
            logger.warn("Attempt to open script editor on non-existent script '{}'", scriptName);
            return;
        }
        // fmt::runtime defers checking the template to run time: bad braces, or a field beyond the
        // two arguments, make fmt::format throw fmt::format_error.
        const std::string command = fmt::format(fmt::runtime(config->getString(kvn::settings::debugEditorCommandLine)),
                                                shellQuote(path), std::to_string(line));
        logger.debug("Opening script editor for '{}' with command line '{}'", scriptName, command);
        int status = std::system(command.c_str());
        // std::system gives -1 when no shell started; a normal exit is reduced to its exit code,
        // so only a nonzero code, -1 or a raw signal status is logged.
        if (status != -1 && WIFEXITED(status))
            status = WEXITSTATUS(status);
        if (status != 0)
            logger.warn("Error code {} returned when opening script editor for '{}'", status, scriptName);
    }
}
