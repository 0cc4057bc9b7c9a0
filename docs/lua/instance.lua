---@meta
-- bridge.instance: extra instances of the game and the messages between them.

---Extra instances of the game: a second copy of the game run on a thread of its own and shown in
---a view in this game's window (a thread instance), or another copy of the engine started as a
---child process (a process instance). A game and the instances it opened exchange text
---messages: the opener names an instance by id (sendDownstream, receiveDownstream), an instance
---talks to its opener without naming it (sendUpstream, receiveUpstream). Ids start at 1 and are
---never reused; unknown ids are no error. At every reset and at the end of this game's scripts
---every instance it opened is closed (child processes keep running) and unread messages go.
---The table exists in every game of the windowed client, not in the headless server.
---@class bridge.instance
---Exists in: the windowed client's main game and its extra game instances.
bridge.instance = {}

---Opens an extra instance. A thread instance's arguments are read as the engine's command line
---(for example "-ckvn.game.title=Second"); its game draws at its configured size and is shown at
---(0, 0) at half that size until `bridge.instance.setRect` moves it. Errors while building it
---are raised as Lua errors. A process instance starts the engine's own program with the
---arguments joined with blanks and split again at blanks (no quoting; the first word is the
---program name the child sees). A child that could not be started still gets an id, and counts
---as open until this game's next reset. An `arguments` value that is not a table raises a Lua error
---("attempt to use a string value as a list" for a string, else "attempt to get length of a
---<type> value") and opens nothing. A game that cannot show a thread instance (the game of an
---extra instance) answers 0 for one.
---@param arguments string[] The new instance's arguments.
---@param process? boolean Start a child process instead of a thread instance; absent means false.
---@return integer id The instance's id; 0 when no thread instance can be opened.
function bridge.instance.open(arguments, process) end

---Asks a thread instance to end and removes its view; it is gone from the table once it has
---ended. A child process is left running. Nothing for unknown ids.
---@param id integer The instance's id.
function bridge.instance.close(id) end

---Whether an instance is still there: its thread has not ended, or its process still runs.
---@param id integer The instance's id.
---@return boolean open False for unknown and ended instances.
function bridge.instance.isOpen(id) end

---Where and how large this game shows a thread instance's view, in the window's pixels; the
---instance keeps drawing at its own size, scaled into the rectangle. Nothing for unknown ids.
---@param id integer The instance's id.
---@param x number The left edge.
---@param y number The top edge.
---@param width number The width.
---@param height number The height.
function bridge.instance.setRect(id, x, y, width, height) end

---Sends a message to a thread instance this game opened; it reads it with
---`bridge.instance.receiveUpstream`. Nothing for unknown ids and process instances.
---@param id integer The instance's id.
---@param message string The message (any bytes).
function bridge.instance.sendDownstream(id, message) end

---Takes the oldest message a thread instance this game opened sent with
---`bridge.instance.sendUpstream`. What an instance sent stays readable after it ended, until
---every message was taken.
---@param id integer The instance's id.
---@return string|nil message Nil when none is waiting, for unknown ids and process instances.
function bridge.instance.receiveDownstream(id) end

---Sends a message to the game that opened this one, which reads it with
---`bridge.instance.receiveDownstream`. A game that nobody opened may send; nobody reads it.
---@param message string The message (any bytes).
function bridge.instance.sendUpstream(message) end

---Takes the oldest message the game that opened this one sent with
---`bridge.instance.sendDownstream`.
---@return string|nil message Nil when none is waiting.
function bridge.instance.receiveUpstream() end
