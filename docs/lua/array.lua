---@meta
-- bridge.array: the game's byte-array context for the kvnC_array_ FFI functions.

---Byte arrays live in a context that belongs to one game; the `kvnC_array_*` and
---`kvnC_accel_vision_*` FFI functions take its id. The arrays are emptied
---at every reset of the scripts and when the game ends.
---@class bridge.array
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.array = {}

---The id of this game's array context, to pass to the FFI functions. Each game (the server,
---the client's game, each extra instance) has its own.
---@return integer context The context id.
function bridge.array.getContext() end
