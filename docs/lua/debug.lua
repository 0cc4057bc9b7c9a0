---@meta
-- bridge.debug: debug log lines, error reports and the script editor.

---Debug helpers: a log line, an error report, opening a script in the user's editor, and the
---log file's name. Lua's own `debug` library is a different table and stays as it is.
---@class bridge.debug
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.debug = {}

---Writes the text to the log at debug level (logger "DebugBridge"); it shows only when the
---console or file verbosity is 5 or more.
---@param text string The message.
function bridge.debug.write(text) end

---Logs the text as an error, like `bridge.core.showError`. It opens no dialog.
---@param text string The message.
function bridge.debug.showError(text) end

---Opens a script in the user's editor, when "kvn.game.debug.openEditorOnError" is true (else
---it does nothing). The command line is "kvn.game.debug.editorCommandLine", whose first "{}"
---becomes the script's file path (quoted for the shell) and whose second "{}" the line number;
---it runs through the shell and the game waits until it ends. The file path is where the first
---folder source would hold the script, whether the file is there or not; only when no folder
---source can name one (a script served by a package alone) is a warning logged instead. A failing
---command logs its exit code. A command line with a third "{}" or a stray "{" or "}" raises a Lua
---error (such as "argument not found" or "invalid format string"); "{{" and "}}" give "{" and
---"}".
---@param scriptName string The script's resource path, such as "scripts/init.lua".
---@param line integer The line to open at.
function bridge.debug.openScriptEditor(scriptName, line) end

---The name of the file the log is written to, as "kvn.game.debug.logging.file.name" gave it.
---The log is the whole process's: an extra game instance answers the main game's file, whatever
---its own settings say.
---@return string name The file's name (also when the file verbosity writes nothing to it), or ""
---when the setting is absent. A file that cannot be opened (missing folders are made) is logged
---as an error and not taken: the file before stays, "" at start.
function bridge.debug.getLogFileName() end
