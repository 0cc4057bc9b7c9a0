---@meta
-- bridge.core: the game's command line, its lifetime (reset, exit) and logging.

---The game's command line, its reset and exit, error reports and log lines.
---@class bridge.core
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.core = {}

---The engine's command line as the game received it, numbered from 0: index 0 is the program
---name, then every argument as given (the "-s" of the headless server is removed; "-c" settings
---and "--userconfig=" stay). A thread instance sees only the arguments it was opened with, from
---index 0 and without a program name: opened with `bridge.instance.open({"-cx=1"})`, its index 0
---is "-cx=1". A process instance is an engine of its own, with its own program name.
---@return table<integer, string> arguments The arguments by index, from 0.
function bridge.core.getCommandLineArguments() end

---Drops the client's cached data entries (the "Data" figure of `bridge.perf.getMemoryUsage`)
---that nothing else holds any more; textures, images and fonts stay cached. The cache is the
---whole client's, shared with its extra game instances. Does nothing in the headless server and
---when called from an extra game instance.
function bridge.core.deallocateUnusedResources() end

---Asks for a reset of the scripts. On the next frame the game closes its extra game instances,
---removes the resource sources the scripts added, stops its sounds, empties its byte arrays and
---graphics, reloads its compression dictionaries and runs the scripts again from the
---initialisation script in a fresh Lua state. Does nothing in the headless server and in an
---extra game instance (its scripts go on as they are).
---
---Events: the old scripts' event function gets the shutdown event (2) once the extra game
---instances are closed, the scripts' mounts removed and running package builds waited for, and
---before the rest is cleared.
function bridge.core.reset() end

---Asks the game to end. The headless server stops before its next tick; the windowed client
---closes its window and ends; an extra game instance ends itself (its host sees it closed).
---
---Events: the event function gets the shutdown event (2) while the game ends; as at a reset,
---the scripts' mounts are removed by then (their resources no longer read).
function bridge.core.exit() end

---Logs the text as an error (level "error") under the game's logger. It opens no dialog.
---@param text string The message.
function bridge.core.showError(text) end

---Writes the text to the log under the named logger at the given level; a level outside 0 to 5
---writes nothing. A logger is made on its name's first use at debug level, so level 0 (trace)
---writes nothing under any name a script chooses, whatever the verbosity: log at 1 (debug) or
---above, which shows at verbosity 5 or more. The one name that lets level 0 through is the
---engine's own "Bindings", which it makes at trace level while a verbosity is 6; there such
---lines show.
---@param level integer 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical.
---@param loggerName string The name shown with the line.
---@param text string The message.
function bridge.core.log(level, loggerName, text) end
