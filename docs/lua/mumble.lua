---@meta
-- bridge.mumble: positional audio through the Mumble voice client's link.

---The Mumble link: the player's and the camera's position and the texts that Mumble's positional
---audio reads. The engine writes nothing on its own: scripts set positions and texts and call
---`bridge.mumble.update` as often as Mumble should see them. The link is the shared block that a
---running Mumble of the same user creates; the engine opens it, never creates it. Windowed
---client's main game only (not in the headless server, not in extra instances).
---@class bridge.mumble
---Exists in: the windowed client's main game.
bridge.mumble = {}

---Opens the link to Mumble. Fails without a running Mumble (try again later), and refuses a block
---that is too small or that another user owns.
---@return boolean linked True when the link is (or already was) open.
function bridge.mumble.initialize() end

---Whether the link is open.
---@return boolean linked
function bridge.mumble.isInitialized() end

---Closes the link. Texts already written count as written: after opening it again, call
---`bridge.mumble.updateAll` to write them anew.
function bridge.mumble.cleanUp() end

---Writes the positions and every text that changed since it was last written, and advances the
---link's tick counter. Nothing while the link is closed.
function bridge.mumble.update() end

---Writes every text again, then does what `bridge.mumble.update` does.
function bridge.mumble.updateAll() end

---Sets the positions Mumble reads, as 18 numbers: the player's position, front and top vectors
---(entries 1 to 9, three numbers each), then the camera's (entries 10 to 18). Entries that are
---no number (numeric strings count as numbers) read as 0; a value that is no table sets all 18
---to 0. Written at the next update.
---@param values number[] The 18 numbers.
function bridge.mumble.setLocation(values) end

---Sets the game's name (UTF-8, at most 255 characters kept; malformed bytes become U+FFFD).
---Written at the next update when it changed.
---@param text string The name.
function bridge.mumble.setGameName(text) end

---Sets the description (UTF-8, at most 2047 characters kept). Written at the next
---update when it changed.
---@param text string The description.
function bridge.mumble.setDescription(text) end

---Sets the player's identity text Mumble reads (UTF-8, at most 255 characters kept). Written at
---the next update when it changed.
---@param text string The identity.
function bridge.mumble.setIdentity(text) end

---Sets the context bytes Mumble reads, for example a server or match id that players in the same
---space share (at most 255 bytes kept). Written at the next update when it changed.
---@param bytes string The context's bytes.
function bridge.mumble.setContext(bytes) end
