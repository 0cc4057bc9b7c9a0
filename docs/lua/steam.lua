---@meta
-- bridge.steam: the signed-in Steam user, friends, avatars, overlay pages and the store.

---The Steam link: the signed-in user, friends and their avatars, overlay pages, the store page
---and the launch command line. This table and every `steam.*` table exist only in the windowed
---client's main game (not in the headless server, not in extra instances). They are there
---whether Steam runs or not: Steam runs only when the setting "kvn.game.steam.enabled" is true
---and Steam started; until then every function answers a neutral value (`false`, `0`, `""`,
---`nil`) and raises no error. User and lobby ids travel as decimal text
---("76561197960265729"): the digits at the text's start are the id; text whose first character
---is not a digit (a blank included), whose number does not fit 64 bits, or whose digits are
---followed by '.', 'e' or 'E', is id 0. A Lua number is read from its printed form: a whole number
---of up to 14 digits is its digits, but a larger one, or one with a fraction, prints as
---"7.6561197960266e+16" or "5.5" and is id 0 (the call answers as for id 0): pass ids as text.
---@class bridge.steam
---Exists in: the windowed client's main game.
bridge.steam = {}

---The user's friends column by column: friend `i` is `id[i]`, `userName[i]`, and so on.
---`userName` and `richPresence` have holes (nil) where Steam has no value. `richPresence` is the
---friend's Steam rich-presence value under the key "lantern".
---@class kvn.SteamFriendList
---@field id string[] The friends' ids, in Steam's order.
---@field userName string[] Their names.
---@field richPresence string[] Their rich-presence values under the key "lantern".
---@field status integer[] Steam's persona state numbers (0 offline, 1 online, ...).
---@field inGame integer[] 1 when the friend plays this game, -1 another game, 0 none.
---@field lobby string[] The lobby id of the friend's game, "0" for none.

---Whether Steam runs for this game (enabled by "kvn.game.steam.enabled" and started).
---@return boolean available
function bridge.steam.isAvailable() end

---The signed-in user's name.
---@return string name "" without Steam.
function bridge.steam.getUserName() end

---Another user's name. Asks Steam for the user's name first, then answers what Steam knows now,
---so a name Steam still has to fetch may appear on a later call.
---@param user string The user's id.
---@return string name "" when Steam gives no name and without Steam.
function bridge.steam.getFriendUserName(user) end

---The signed-in user's id.
---@return string id Decimal text; "" without Steam.
function bridge.steam.getUserID() end

---The command line Steam started the game with (for example "+connect_lobby <lobby id>" after
---the user joined a friend's lobby from Steam), at most 2047 bytes.
---@return string commandLine "" when there is none and without Steam.
function bridge.steam.getLaunchCommandLine() end

---Whether the user is an immediate friend of the signed-in user.
---@param user string The user's id.
---@return boolean friend False also without Steam.
function bridge.steam.isFriend(user) end

---Invites a user to a Steam lobby.
---@param user string The user's id.
---@param lobby string The lobby's id.
---@return boolean sent Whether Steam sent the invitation; false without Steam.
function bridge.steam.inviteFriendToLobby(user, lobby) end

---A user's large avatar: its size and the image handle that `bridge.steam.getAvatarData`
---copies. An avatar Steam is still loading gives image -1 and size 0; ask again later.
---@param user string The user's id.
---@return integer width In pixels; 0 when unknown and without Steam.
---@return integer height In pixels; 0 when unknown and without Steam.
---@return integer image 0 without avatar (and without Steam), -1 while it loads.
function bridge.steam.getAvatar(user) end

---Copies an avatar image's RGBA pixels (4 bytes a pixel, rows from the top) into an array of an
---array context (`bridge.array.getContext`, the `kvnC_array_*` functions). The array must hold
---at least width * height * 4 bytes. An unknown context raises the error
---"Attempt to access invalid array context <context>", with or without Steam.
---@param image integer The image handle from `bridge.steam.getAvatar`.
---@param context integer The array context.
---@param array integer The array's id.
---@return boolean copied False for a missing or too small array, an unknown image, no Steam.
function bridge.steam.getAvatarData(image, context, array) end

---The user's immediate friends.
---@return kvn.SteamFriendList|nil friends Nil without Steam or when Steam gives no count.
function bridge.steam.listFriends() end

---The game language Steam runs the game in (for example "german").
---@return string language "" without Steam.
function bridge.steam.getLanguage() end

---Opens the Steam overlay on a user's profile page.
---@param user string The user's id.
---@return boolean asked True when Steam was asked; false without Steam.
function bridge.steam.openUserProfile(user) end

---Opens the Steam overlay's add-friend page for a user. It sends no friend request by itself:
---the user confirms in the overlay.
---@param user string The user's id.
---@return boolean asked True when Steam was asked; false without Steam.
function bridge.steam.addFriend(user) end

---Opens an app's store page: in the Steam overlay when Steam runs with its overlay enabled,
---otherwise the web store page with the desktop's handler (xdg-open), waiting until the handler
---has finished. The web page opens without Steam too.
---@param appID integer The Steam app id.
---@param addToCart? boolean In the overlay, add the app to the cart too; absent means false.
---@return boolean opened True for the overlay; for the web page, whether the handler succeeded.
function bridge.steam.openStore(appID, addToCart) end

---Whether the game runs on a Steam Deck.
---@return boolean deck False also without Steam.
function bridge.steam.isDeck() end

---Starts Steam's authentication for relayed peer-to-peer connections when it is not ready yet.
---Answers false while it is being prepared, when it failed and without Steam.
---@return boolean ready True when the authentication is available now.
function bridge.steam.initAuthentication() end
