---@meta
-- bridge.steam.ping: ping locations for estimating round trips through Steam's network.

---Steam's ping locations: a text describing where this machine sits in Steam's network, which a
---game passes to others (for example in lobby data) so they can estimate their round trip to it.
---Windowed client's main game only (see `bridge.steam`).
---@class bridge.steam.ping
---Exists in: the windowed client's main game.
bridge.steam.ping = {}

---This machine's ping location as text.
---@return string location "" while Steam does not know it yet and without Steam.
function bridge.steam.ping.getLocation() end

---Estimates the round trip from this machine to another's ping location. Answers -1000 for text
---that is no ping location and without Steam.
---@param location string A ping location text from `bridge.steam.ping.getLocation`.
---@return integer milliseconds Steam's estimate.
function bridge.steam.ping.estimatePingTo(location) end
