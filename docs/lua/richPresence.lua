---@meta
-- bridge.richPresence: what the player's friends see of the game, and their requests.

---Rich presence: the record of what the player is doing that the platforms show the player's
---friends, and the requests that come back (joins, join requests, invitations). Today the one
---platform is Discord, in the windowed client's main game, and only while Discord runs; elsewhere
---the functions keep the record and queue nothing. The table exists in every game of the
---windowed client (its main game and extra instances), not in the headless server.
---@class bridge.richPresence
---Exists in: the windowed client's main game and its extra game instances.
bridge.richPresence = {}

---The presence record. Every field is optional: a missing field, or a value of another kind,
---reads as 0, false or "". Numbers may be numeric strings and are cut toward zero. Discord
---receives the first 127 bytes of each text (cut at a byte, even inside a character).
---@class kvn.RichPresenceState
---@field playerCount? integer Players in the party.
---@field playerLimit? integer The party's size limit.
---@field startTimestamp? integer When the match started (seconds since 1970), passed on as given.
---@field endTimestamp? integer When it ends, likewise.
---@field inGame? boolean The player is in a match (kept in the record; Discord does not show it).
---@field spectating? boolean The player watches rather than plays.
---@field privacy? integer 2 for a public party; anything else (absent too: 0) is private.
---@field sessionID? string The party's id.
---@field matchID? string The match secret.
---@field connectString? string The join secret others receive when they join.
---@field connectSpectatorString? string The spectate secret others receive when they watch.
---@field statusMessage? string The first line shown (what the player is doing).
---@field detailMessage? string The second line shown.
---@field largeImage? string The large image's key.
---@field largeText? string The large image's hover text.
---@field smallImage? string The small image's key.
---@field smallText? string The small image's hover text.

---A request from a platform. Types: 1 the player accepted a join or spectate (the secret is in
---`connectString`), 2 another user asks to join, 3 another user invites the player.
---@class kvn.RichPresenceEvent
---@field type integer 1, 2 or 3.
---@field spectate boolean The request is to watch rather than play.
---@field connectString string The join or spectate secret; "" for a join request.
---@field userName string The other user's name; "" for type 1.
---@field platformID string The other user's id with the platform's prefix ("discord:123"); ""
---for type 1.

---Publishes the record to every platform, replacing the previous one. A value that is no table
---publishes the empty record.
---@param state kvn.RichPresenceState The record.
function bridge.richPresence.update(state) end

---Removes the presence from every platform (once until the next update; nothing before the
---first update); the record is kept.
function bridge.richPresence.clear() end

---Takes the oldest request the platforms sent. Requests wait in a queue, which a script reset
---keeps.
---@return kvn.RichPresenceEvent|nil event Nil when none is waiting.
function bridge.richPresence.pollEvent() end
