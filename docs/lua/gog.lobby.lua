---@meta
-- bridge.gog.lobby: GOG Galaxy lobby search, lobby settings and lobby data.

---Galaxy lobbies beside the lobby clients and servers of `bridge.network.client.connectGalaxy`
---and `bridge.network.server.hostGalaxy`: the invitation overlay, searching for lobbies, whether
---a lobby can be joined and seen, and its data. Lobby ids travel as decimal text, read as user
---ids are (see `bridge.gog`) after leading blanks are skipped. Windowed client's main game only,
---with "kvn.game.galaxy.enabled" (see `bridge.gog`); without Galaxy's matchmaking interface the
---functions do nothing.
---@class bridge.gog.lobby
---Exists in: the windowed client's main game (only with "kvn.game.galaxy.enabled" set).
bridge.gog.lobby = {}

---What a Galaxy lobby search may be given. `resultLimit` is cut to a whole number; a negative
---limit asks for no lobbies.
---@class kvn.GogLobbyQueryOptions
---@field resultLimit? integer The most lobbies Galaxy lists; 50 when absent.

---A lobby found by a Galaxy search.
---@class kvn.GogLobbyInfo
---@field id string The lobby's id.
---@field players integer Its members.
---@field maxPlayers integer Its member limit.
---@field friend boolean Always false (Galaxy searches do not look through friends).
---@field data table<string, string> Its data, key by key (keys cut to 1023 bytes, values to 4095).
---@field ping? integer The round trip to it in milliseconds; absent when unknown.

---Opens Galaxy's overlay dialog for inviting friends to a lobby (with the connection text
---"-connect-lobby-" .. lobby). Nothing without the friends interface.
---@param lobby string The lobby's id, passed on as it is.
function bridge.gog.lobby.openInvitationOverlay(lobby) end

---Starts a lobby search: Galaxy's lobby list, then each listed lobby's data; done once every
---listed lobby answered (a lobby whose data fails is left out; a list Galaxy fails to give ends
---the search with no lobbies). It replaces the previous search and has no time limit; poll it
---with `bridge.gog.lobby.pollQueryResult`. Without Galaxy's matchmaking or networking interface
---the search is done at once with no lobbies. The options are read from the last argument given.
---@param options? kvn.GogLobbyQueryOptions
function bridge.gog.lobby.query(options) end

---The lobbies the latest search found, on every poll until the next search (they are not taken).
---@return kvn.GogLobbyInfo[]|nil lobbies Nil before any search and while the latest one runs.
function bridge.gog.lobby.pollQueryResult() end

---Sets whether a lobby can be joined. Nothing without the matchmaking interface.
---@param lobby string The lobby's id.
---@param joinable boolean Whether others may join.
function bridge.gog.lobby.setJoinable(lobby, joinable) end

---Makes a lobby friends-only or private. Nothing without the matchmaking interface.
---@param lobby string The lobby's id.
---@param visible boolean True for friends only, false for private.
function bridge.gog.lobby.setVisibility(lobby, visible) end

---Sets a lobby data key; every member reads it. Nothing without the matchmaking interface.
---@param lobby string The lobby's id.
---@param key string The key.
---@param value string The value.
function bridge.gog.lobby.setMetaData(lobby, key, value) end

---Removes a lobby data key. Nothing without the matchmaking interface.
---@param lobby string The lobby's id.
---@param key string The key.
function bridge.gog.lobby.unsetMetaData(lobby, key) end
