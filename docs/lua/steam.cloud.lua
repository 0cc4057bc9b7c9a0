---@meta
-- bridge.steam.cloud: the user's Steam Cloud files of this game.

---Files kept in the user's Steam Cloud for this game, by name. A name is only a name in the
---cloud, never a path on this machine, and holds 1 to 259 bytes: no file has an empty or longer
---name, and writing one is refused. Windowed client's main game only (see `bridge.steam`);
---without Steam every function answers `false`, `0` or `nil`.
---@class bridge.steam.cloud
---Exists in: the windowed client's main game.
bridge.steam.cloud = {}

---Whether Steam Cloud is enabled both for the user's account and for this game.
---@return boolean enabled False also without Steam.
function bridge.steam.cloud.isEnabled() end

---Whether a cloud file exists.
---@param name string The file's name.
---@return boolean exists False also without Steam.
function bridge.steam.cloud.exists(name) end

---When a cloud file was last written.
---@param name string The file's name.
---@return integer timestamp Seconds since 1970 as Steam reports them; 0 for a missing file and
---without Steam.
function bridge.steam.cloud.getTimestamp(name) end

---Reads a whole cloud file. Only the bytes Steam actually read are returned.
---@param name string The file's name.
---@return string|nil data The bytes; nil for a missing or empty file, a failed read, no Steam.
function bridge.steam.cloud.read(name) end

---Writes a cloud file. A synchronous write is done when it returns; an asynchronous one only
---starts, and the file appears in a later frame (the engine keeps the bytes until Steam has
---them).
---@param name string The file's name.
---@param data string The bytes (zero bytes kept).
---@param asynchronous? boolean Write in the background; absent means false.
---@return boolean ok Whether Steam wrote the file (or started the write); false without Steam.
function bridge.steam.cloud.write(name, data, asynchronous) end

---Deletes a cloud file.
---@param name string The file's name.
---@return boolean deleted True when an existing file was deleted; false without Steam.
function bridge.steam.cloud.delete(name) end
