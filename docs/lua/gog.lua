---@meta
-- bridge.gog: GOG Galaxy sign-in, the user's identity and the friends list.

---The GOG Galaxy link: signing in, the signed-in user's id, name and token, and the friends list
---with invitations. The table (and `bridge.gog.lobby`) exists only in the windowed client's main
---game, and only when the setting "kvn.game.galaxy.enabled" is true. A Galaxy interface that is
---missing gives neutral results (`false`, `""`, `nil`), never an error. Where no Galaxy client
---runs (as on Linux, where the engine's own Galaxy layer stands in), a sign-in is taken (true)
---and fails in a later frame: `bridge.gog.hasSignInFailed` turns true and `bridge.gog.isAvailable`
---stays false. User ids travel as unsigned decimal text: the digits at the text's start are the
---id; text that does not begin with a digit is id 0, digits followed by '.', 'e' or 'E' are id 0,
---and a number beyond 64 bits reads as 18446744073709551615. A Lua number is read from its printed
---form: a whole number of up to 14 digits is its digits, but a larger one, or one with a fraction,
---prints as "1.8e+19" or "5.5" and is id 0: pass ids as text.
---@class bridge.gog
---Exists in: the windowed client's main game (only with "kvn.game.galaxy.enabled" set).
bridge.gog = {}

---The user's friends column by column: friend `i` is `id[i]`, `userName[i]`, and so on.
---@class kvn.GogFriendList
---@field id string[] The friends' ids.
---@field userName string[] Their names ("" when Galaxy has none).
---@field status integer[] Galaxy's persona state numbers.
---@field inGame integer[] 1 when the friend plays this game, else 0.

---Whether Galaxy has a signed-in user.
---@return boolean available
function bridge.gog.isAvailable() end

---Signs in with the user's Galaxy client. The outcome arrives in a later frame:
---`bridge.gog.isAvailable` turns true, or `bridge.gog.hasSignInFailed` does. Answers false
---(and logs the error) without Galaxy's user interface.
---@return boolean started True when the request was handed to Galaxy.
function bridge.gog.signInGalaxy() end

---Signs in through Steam with an encrypted app ticket (`bridge.steam.appTicket.poll`). The
---outcome arrives as for `bridge.gog.signInGalaxy`. The ticket is kept for Galaxy and wiped when
---replaced.
---@param ticket string The ticket's bytes.
---@param personaName string The Steam user's name.
---@return boolean started True when the request was handed to Galaxy.
function bridge.gog.signInSteam(ticket, personaName) end

---Signs in with a Galaxy token. The outcome arrives as for `bridge.gog.signInGalaxy`.
---@param token string The token.
---@return boolean started True when the request was handed to Galaxy.
function bridge.gog.signInToken(token) end

---Whether the latest sign-in failed (cleared when a new sign-in starts or one succeeds).
---@return boolean failed
function bridge.gog.hasSignInFailed() end

---The signed-in user's access token, for the game's own servers. It is the user's secret: keep it
---out of logs.
---@return string token "" before a sign-in succeeded and without the user interface.
function bridge.gog.getSessionToken() end

---The signed-in user's name.
---@return string name "" without the friends interface.
function bridge.gog.getUserName() end

---Another user's name when Galaxy knows it; otherwise asks Galaxy for it, so it may appear on a
---later call.
---@param user string The user's id.
---@return string name "" while unknown and without the friends interface.
function bridge.gog.getFriendUserName(user) end

---The signed-in user's id.
---@return string id Decimal text; "0" before a sign-in succeeded and without the user interface.
function bridge.gog.getUserID() end

---Sends a friend invitation to a user.
---@param user string The user's id.
---@return boolean sent False without the friends interface.
function bridge.gog.addFriend(user) end

---Whether a user is a friend of the signed-in user.
---@param user string The user's id.
---@return boolean friend False also without the friends interface.
function bridge.gog.isFriend(user) end

---Invites a user to a Galaxy lobby: Galaxy passes the connection text "-connect-lobby-" .. lobby,
---which the invited game receives as a join request
---(`bridge.network.client.pollGalaxyJoinRequest`).
---@param user string The user's id.
---@param lobby string The lobby's id, passed on as it is.
---@return boolean sent False without the friends interface.
function bridge.gog.inviteFriendToLobby(user, lobby) end

---The signed-in user's friends.
---@return kvn.GogFriendList|nil friends Nil without the friends interface or when reading fails.
function bridge.gog.listFriends() end

---Opens a GOG store page with the desktop's handler (xdg-open), waiting until it has finished:
---the build's store address followed by "/en/game/" .. page.
---@param page string The page's name in the store (the game's store name).
---@return boolean opened Whether the handler succeeded.
function bridge.gog.openStore(page) end
