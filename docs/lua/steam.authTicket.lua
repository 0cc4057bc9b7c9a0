---@meta
-- bridge.steam.authTicket: authentication session tickets of the signed-in user.

---Authentication session tickets, which a script hands to its own server to prove who the user
---is. Each ticket is kept under its handle from the request until the script releases it, and is
---usable once Steam has confirmed it. Ticket bytes are the user's secret: the engine hands them
---only to the script, never logs them and wipes them when the ticket is released. Windowed
---client's main game only (see `bridge.steam`).
---@class bridge.steam.authTicket
---Exists in: the windowed client's main game.
bridge.steam.authTicket = {}

---Asks Steam for a new ticket. It stays pending until Steam answers in a later frame: poll it
---with `bridge.steam.authTicket.poll`.
---@return integer handle The ticket's handle; 0 when Steam refused and without Steam.
function bridge.steam.authTicket.request() end

---A ticket's state: nil while pending, then its bytes on every poll once Steam has confirmed it
---(until it is released), or false when Steam refused it. An unknown or released handle, and
---any handle without Steam, answers false.
---@param handle integer The handle from `bridge.steam.authTicket.request`.
---@return string|boolean|nil ticket The ticket's bytes, false or nil.
function bridge.steam.authTicket.poll(handle) end

---Cancels a ticket with Steam (asked for any handle, known or not) and forgets its bytes.
---@param handle integer The ticket's handle.
---@return boolean known True when the ticket was known; false without Steam.
function bridge.steam.authTicket.release(handle) end
