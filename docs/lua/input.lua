---@meta
-- bridge.input: the keyboard, mouse, typed text and game controllers as the game sees them.

---The input of the game's view, read once a frame: keys held, timed key transitions, typed text,
---the mouse and game controllers. Keys are named by lookup index: 0 no key, 1 the unidentified
---key (in the lookup table, but never reported by `getInput`), 2 to 102 the keys of
---`bridge.input.getKeyboardLookupTable`, and 65538 (0x10002) plus the X11 keycode for keys without
---a name of their own. In the main game, while the window has no focus, held keys, buttons and
---axes read as let go. An extra game instance gets no input from the window at all, focused or
---not: no keys, typed text or key transitions, no mouse (not over its view, at (0, 0), no
---buttons or wheel) and no controllers; a game that shows an instance reads the input itself and
---sends what the instance needs with `bridge.instance.sendDownstream`. The table exists in every
---game of the windowed client, not in the headless server.
---@class bridge.input
---Exists in: the windowed client's main game and its extra game instances.
bridge.input = {}

---The mouse, relative to the game's view (the game's own units for the main game).
---@class kvn.InputMouse
---@field focus boolean The pointer is over the game's view.
---@field x number The pointer's position, from the left.
---@field y number The pointer's position, from the top.
---@field scrollX number Horizontal wheel movement this frame.
---@field scrollY number Vertical wheel movement this frame.
---@field left boolean The left button is held.
---@field right boolean The right button is held.
---@field middle boolean The middle button is held.
---@field extra1 boolean The first extra button is held.
---@field extra2 boolean The second extra button is held.

---One game controller's state.
---@class kvn.InputControllerState
---@field buttons table<integer, boolean> Held buttons: button number + 1 -> true.
---@field buttonPresses table<integer, boolean> Buttons that went down this frame, likewise.
---@field axes number[] 32 axis positions from -100 to 100 (axis number + 1), 0 at rest.

---The input state of one frame. `keys` holds the keys down, a key pressed and released within
---the frame included. `text` holds the characters typed this frame as Unicode code points (line
---ends as 10; Ctrl+V, but not Ctrl+Alt+V, adds the clipboard's text with its line ends as they
---are). `keyEvents` holds the key transitions since the
---last call as flat pairs: the lookup index (negative for a release), then the time in seconds
---on the process clock. `controllers` is keyed by controller id from 0: walk it with pairs.
---@class kvn.InputState
---@field mouse kvn.InputMouse
---@field keys table<integer, boolean> Lookup index -> true.
---@field text integer[] Typed characters.
---@field keyEvents number[] index, time, index, time, ...
---@field controllers table<integer, kvn.InputControllerState> By controller id.

---A connected controller's identity.
---@class kvn.InputControllerInfo
---@field name string The device's name.
---@field vendorID integer The USB vendor id.
---@field productID integer The USB product id.
---@field instanceID integer Always 0.

---The names of the keys: lookup index -> name, for indices 1 ("unknown") to 102 ("pause").
---Names: "unknown", "a" to "z", "0" to "9", "escape", "lcontrol", "lshift", "lalt", "lsystem",
---"rcontrol", "rshift", "ralt", "rsystem", "menu", "lbracket", "rbracket", "semicolon",
---"comma", "period", "quote", "slash", "backslash", "tilde", "equal", "dash", "space", "enter",
---"backspace", "tab", "pageup", "pagedown", "end", "home", "insert", "delete", "add",
---"subtract", "multiply", "divide", "left", "right", "up", "down", "numpad0" to "numpad9",
---"f1" to "f15", "pause".
---@return table<integer, string> names A new table.
function bridge.input.getKeyboardLookupTable() end

---The name a key without a name of its own (lookup index 65538 plus its X11 keycode) has in the
---current keyboard layout: the X11 name of its first symbol ("a", "Escape", "dead_circumflex").
---Keycodes outside 8 to 255 have none.
---@param index integer The key's lookup index.
---@return string name "" for other indices, keys without a symbol and without a display.
function bridge.input.getNativeKeyName(index) end

---The whole input state of this frame. It also takes the key transitions waiting since the last
---call (they wait across frames until taken).
---@return kvn.InputState|nil state Nil when reading the input failed (the error is logged).
function bridge.input.getInput() end

---Whether the set of connected controllers changed since the previous call. The first call of
---the game's run answers true; the answer is kept per game, not per script run, so after a
---script reset it answers true only when the set changed.
---@return boolean changed
function bridge.input.controllerSetupChanged() end

---The connected controllers' identities.
---@return table<integer, kvn.InputControllerInfo>|nil controllers By id from 0; nil on failure.
function bridge.input.getConnectedControllers() end
