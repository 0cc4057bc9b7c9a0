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
---it runs through the shell and the game waits until it ends. A script that is no file on disk
---(in a package, say) logs a warning instead; a failing command logs its exit code.
---@param scriptName string The script's resource path, such as "scripts/init.lua".
---@param line integer The line to open at.
function bridge.debug.openScriptEditor(scriptName, line) end

---The name of the file the log is written to, as "kvn.game.debug.logging.file.name" gave it.
---@return string name The file's name, or "" when the log goes to no file.
function bridge.debug.getLogFileName() end
