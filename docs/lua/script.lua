---@meta
-- bridge.script: loading scripts, the event function, FFI declarations and worker threads.

---Scripts are modules under the folder "kvn.game.assets.scripts.path" of the game's resources,
---named with dots for folders ("ui.menu" is scripts/ui/menu.lua when the extension
---"kvn.game.assets.scripts.extension" is ".lua"). The engine runs the initialisation module
---"kvn.game.assets.scripts.init", which returns true on success (any value but false and nil
---counts; false, nil or nothing, and an error while it runs, log "Error during initialization:"
---and nothing more: an event function it set is still called), and then calls the one event
---function the scripts chose: with 1 once per frame (the tick) and with 2 when the scripts end (at
---a reset and when the game ends).
---@class bridge.script
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.script = {}

---Compiles a script without running it. `require` is not needed: call the result to run the
---module and get what it returns, as in `local menu = bridge.script.load("ui.menu")()`. A
---failure is answered as text ("Failed to load script '<name>'" or Lua's syntax error), never as
---a Lua error.
---@param name string The module name, such as "ui.menu".
---@return function|string chunk The compiled chunk, or the failure's text.
function bridge.script.load(name) end

---Whether the module's file is in the game's resources.
---@param name string The module name, such as "ui.menu".
---@return boolean exists True when the file is there.
function bridge.script.scriptExists(name) end

---The module names of every script file below the scripts folder, sorted by path. When
---"kvn.game.assets.scripts.path" is absent (scripts at the root of the resources) it answers
---{} although `load` and `scriptExists` find those scripts; give the setting a folder to list
---them.
---@return string[] names The module names, such as {"init", "ui.menu"}.
function bridge.script.listScripts() end

---Chooses the function the game calls with its events: `handler(event, payload)` with event 1
---once per frame (the tick) and 2 when the scripts end (a reset, the end of the game); the
---payload is nil. A Lua error inside it is logged (each distinct text once per reset; after 64
---distinct texts one line says further errors go unlogged until the next reset) and the function
---is called again on the next frame. Without an event function the ticks stop with the
---logged error "No event handler function specified!".
---Anything but a function (nil, a table with `__call`) clears it.
---@param handler? fun(event: integer, payload: nil) The event function; nil clears it.
function bridge.script.setEventFunction(handler) end

---The C declarations of the engine's FFI functions for `ffi.cdef`: for each file below the
---folder "kvn.game.assets.scripts.ffiApiPath" (sorted by path), the text between its first "{"
---and its last "}" without the word "KVNC_API", each followed by a line feed (files with nothing
---between the two are skipped). A game keeps copies of the engine's headers it needs (ffi/*.h)
---there; see "FFI functions".
---@return string declarations The declarations, or "" when the folder holds no such file.
function bridge.script.getFFIHeader() end

---A new worker: Lua code on a thread of its own, in a Lua state of its own. The game and the
---worker share no Lua values; they exchange strings through an input and an output queue.
---@return ScriptWorker worker The worker, not yet started.
function bridge.script.createWorker() end

---Runs a piece of Lua code on a thread of its own (made by `bridge.script.createWorker` or
---`ScriptWorker.new()`). The worker's Lua state has LuaJIT's standard libraries (with `ffi`,
---`jit` and `bit32`), `utf8` and two globals more, nothing else (no `bridge`):
---
---- `read(noWait)`: the oldest string of the input queue; waits for one unless `noWait` is
---  true; nil once a stop is requested (or with `noWait` when the queue is empty);
---- `write(text)`: appends the string to the output queue.
---
---Stopping is cooperative: a stop request makes `read` answer nil. When the worker object is
---collected, at a reset and when the game ends, a run still going is aborted: its next
---interpreted instruction raises "Worker aborted"; a compiled loop that never ends is abandoned
---after 5 seconds with a logged error. Code that does not compile is logged as an error ("Error in
---Lua worker thread: ..."); an error raised while the code runs ends the run silently (catch it
---with `pcall` and `write` it to see it).
---@class ScriptWorker
ScriptWorker = {}

---A new worker, not yet started.
---@return ScriptWorker worker The worker.
function ScriptWorker.new() end

---Starts a thread running the code (named "Worker" in Lua's messages). A run still going is
---first asked to stop and waited for. The queues keep their contents.
---@param code string The Lua code to run.
function ScriptWorker:start(code) end

---Asks the run to stop (`read` answers nil from now on); does nothing when nothing was started.
function ScriptWorker:requestStop() end

---Whether the run is still going.
---@return boolean running True until the code has ended.
function ScriptWorker:isRunning() end

---Whether a stop was asked for since the last start.
---@return boolean requested True after `requestStop`.
function ScriptWorker:isStopRequested() end

---Waits until the run ends; returns at once when nothing was started.
function ScriptWorker:join() end

---Appends the string to the input queue and wakes a waiting `read`.
---@param text string The string.
function ScriptWorker:pushInput(text) end

---Whether the output queue holds a string.
---@return boolean available True when `popOutput` has something to answer.
function ScriptWorker:hasOutput() end

---The oldest string of the output queue, left queued.
---@return string text The string, or "" when the queue is empty.
function ScriptWorker:peekOutput() end

---Takes the oldest string off the output queue.
---@return string text The string, or "" when the queue is empty.
function ScriptWorker:popOutput() end

---Empties both queues.
function ScriptWorker:clearIO() end
