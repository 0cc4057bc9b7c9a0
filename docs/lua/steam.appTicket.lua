---@meta
-- bridge.steam.appTicket: the encrypted app ticket of the signed-in user.

---The encrypted app ticket: Steam's sealed proof of the signed-in user, carrying a few bytes of
---the game's choice, for the game's own servers to check (`bridge.gog.signInSteam` takes one
---too). The ticket is the user's secret: the engine hands it only to the script and never logs
---it. Windowed client's main game only (see `bridge.steam`).
---@class bridge.steam.appTicket
---Exists in: the windowed client's main game.
bridge.steam.appTicket = {}

---Asks Steam for an encrypted app ticket sealing `data`. The answer arrives in a later frame:
---poll it with `bridge.steam.appTicket.poll`. A new request forgets the earlier ticket.
---@param data string The bytes to seal (zero bytes kept).
---@return boolean sent Whether the request was sent; false without Steam.
function bridge.steam.appTicket.request(data) end

---The answer to the latest request: nil while waiting, then the ticket's bytes on every poll,
---or false when Steam could not give one. Before any request, and after a request that could
---not be sent, it answers nil as while waiting. Without Steam it answers false.
---@return string|boolean|nil ticket The ticket's bytes, false or nil.
function bridge.steam.appTicket.poll() end
