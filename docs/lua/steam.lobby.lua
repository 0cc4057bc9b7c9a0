---@meta
-- bridge.steam.lobby: Steam lobby search, lobby settings and lobby data.

---Steam lobbies beside the lobby clients and servers of `bridge.network.client.connectSteam`
---and `bridge.network.server.hostSteam`: searching for lobbies, the invitation overlay, whether
---a lobby can be joined and seen, and its data (key-value texts every member reads). Lobby ids
---travel as decimal text. Windowed client's main game only (see `bridge.steam`); without Steam
---the functions do nothing and answer `nil` or -1.
---@class bridge.steam.lobby
---Exists in: the windowed client's main game.
bridge.steam.lobby = {}

---What a lobby search may be given. `distanceLimit` is Steam's lobby distance filter number.
---@class kvn.SteamLobbyQueryOptions
---@field resultLimit? integer The most lobbies Steam lists; 50 when absent.
---@field distanceLimit? integer 1 (Steam's default distance) when absent.

---A lobby found by a search.
---@class kvn.SteamLobbyInfo
---@field id string The lobby's id.
---@field players integer Its members now.
---@field maxPlayers integer Its member limit.
---@field friend boolean Found through a friend (or the user) being in it.
---@field data table<string, string> Its data, key by key.

---Opens the Steam overlay's dialog for inviting friends to a lobby. Nothing for lobby id 0 and
---without Steam.
---@param lobby string The lobby's id.
function bridge.steam.lobby.openInvitationOverlay(lobby) end

---Starts a lobby search: Steam's list of lobbies near the user and, at the same time, the lobbies
---of this game that the user's friends (and the user) are in, merged in the order first found;
---empty lobbies are left out. It finishes in a later frame, once every answer arrived; poll it
---with `bridge.steam.lobby.pollQueryResult`. A search is dropped 30 seconds after it started,
---finished or not.
---@param options? kvn.SteamLobbyQueryOptions Number fields are cut to whole numbers.
---@return integer search The search's number (0 and up); -1 without Steam.
function bridge.steam.lobby.query(options) end

---The lobbies a finished search found. They are handed over once: the search's number is then
---free for a later search. Nil while the search runs, once its lobbies were taken or it was
---dropped, for unknown numbers and without Steam.
---@param search integer The number from `bridge.steam.lobby.query`.
---@return kvn.SteamLobbyInfo[]|nil lobbies The lobbies, in the order found.
function bridge.steam.lobby.pollQueryResult(search) end

---Sets whether a lobby can be joined. Steam takes it only from the lobby's owner. Nothing without
---Steam.
---@param lobby string The lobby's id.
---@param joinable boolean Whether others may join.
function bridge.steam.lobby.setJoinable(lobby, joinable) end

---Makes a lobby friends-only or private. Steam takes it only from the lobby's owner. Nothing
---without Steam.
---@param lobby string The lobby's id.
---@param visible boolean True for friends only, false for private.
function bridge.steam.lobby.setVisibility(lobby, visible) end

---Sets a lobby data key; every member reads it. Steam takes it only from the lobby's owner.
---Nothing without Steam.
---@param lobby string The lobby's id.
---@param key string The key.
---@param value string The value.
function bridge.steam.lobby.setMetaData(lobby, key, value) end

---Removes a lobby data key. Steam takes it only from the lobby's owner. Nothing without Steam.
---@param lobby string The lobby's id.
---@param key string The key.
function bridge.steam.lobby.unsetMetaData(lobby, key) end

---A lobby's data as Steam knows it: one key's value ("" for a key that is not set, nil when
---Steam answers no text at all), or a table of every pair when no key is given. Nil without
---Steam. A lobby made by `bridge.network.server.hostSteam` starts with one key, "_LOBBY_OWNER",
---the host's user id: lobby clients connect to the user it names (to Steam's lobby owner when it
---is missing), so leave it as it is.
---@param lobby string The lobby's id.
---@param key? string The key; absent (or not a string) gives every pair.
---@return string|table<string, string>|nil data The value, the table of pairs, or nil.
function bridge.steam.lobby.getMetaData(lobby, key) end
