---@meta
-- bridge.network.client: connections to message servers.

---Connections to message servers over the engine's UDP protocol, TCP, and (in the windowed
---client) Steam and GOG Galaxy lobbies. Clients are named by handles: small numbers from 0,
---where a freed handle is given out again. A client whose connection has ended is destroyed at
---the next frame once its last event has been polled, and its handle freed. A script reset
---destroys every client. Functions given a handle that names no client do nothing and answer
---false, nil, 0 or "".
---In the windowed client and the headless server; the Steam and GOG functions only where noted.
---@class bridge.network.client
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.network.client = {}

---An event taken with `network.client.poll` or `network.server.poll`.
---@class kvn.NetworkEvent
---@field type integer 1 connected, 2 disconnected, 3 message; 4 (lobby servers only): the lobby
---could not be created, or was lost.
---@field disconnectType integer Why a connection ended (type 2): 1 this side ended it, 2 the peer
---ended it, 3 timed out, 4 connection error; 0 for other events.
---@field message string The message bytes (type 3); "" for other events, except a peer's connect
---event of a peering Steam client, which holds the peer's SteamID in decimal.
---@field timestamp number When the event was queued: seconds since the process started, in whole
---microseconds.
---@field clientID? integer The client it concerns. Always present in server events (-1: none);
---in client events only for a peer of a peering Steam client.

---A join request taken with `pollSteamJoinRequest` or `pollGalaxyJoinRequest`.
---@class kvn.NetworkJoinRequest
---@field type string "lobby": an accepted lobby invitation; "richPresence": a join through the
---friends list.
---@field data string The lobby id in decimal, or the friend's connect text.

---Connects to a server of the engine's UDP protocol. Messages go as single datagrams, without
---resending: they may be lost or arrive out of order, and one holds at most 65500 bytes. The
---client sends connect requests every half second and gives up after 30 seconds of silence. A
---host name is looked up at once (the call waits for the answer).
---
---Events: connected (1) once the server answers; disconnected (2) with reason 2 when the server
---ends the connection, 3 when it stays silent, 4 at once when the host name does not resolve.
---Messages sent before the connected event are often lost without notice (the server takes
---messages only from a client it has accepted): send once connected.
---@param host string Host name or dotted address (anything but a string or number: "", which
---does not resolve).
---@param port integer UDP port of the server, taken modulo 65536 (70000 is 4464); a value that is
---no number counts as 0.
---@param identity? string Text the server sees as the client's identity (at most 255 bytes, longer
---text is cut; absent: "").
---@return integer handle The new client, or -1 when no local port could be bound.
function bridge.network.client.connectUDP(host, port, identity) end

---Connects to a server over TCP. Each message goes as one frame (a 4-byte big-endian length,
---then the bytes), so the server must be an engine TCP server; frames arrive whole and in order.
---A host name is looked up at once (the call waits for the answer).
---
---Events: connected (1) or disconnected (2, reason 4) once the system has tried (at the next frame
---already when the host name does not resolve); disconnected (2) with reason 2 when the server
---ends the connection. Messages sent before the connected event are dropped.
---@param host string Host name or dotted address (anything but a string or number: "", which
---does not resolve).
---@param port integer TCP port of the server, taken modulo 65536 (70000 is 4464); a value that is
---no number counts as 0.
---@return integer handle The new client, or -1 when it cannot be made.
function bridge.network.client.connectTCP(host, port) end

---Ends the connection (the server is told, where the transport can) and destroys the client at
---once: its handle is free and no disconnect event is polled.
---@param handle integer The client.
function bridge.network.client.disconnect(handle) end

---Tells whether the client is still connecting.
---@param handle integer The client.
---@return boolean connecting False for an unknown handle.
function bridge.network.client.isConnecting(handle) end

---Tells whether the client is connected.
---@param handle integer The client.
---@return boolean connected False for an unknown handle.
function bridge.network.client.isConnected(handle) end

---Sends a message to the server. TCP drops it while not connected and sends nothing for "".
---Over UDP a message of more than 65500 bytes raises a Lua error ("UDP message of (size) bytes
---exceeds the limit of 65500 bytes."; over 65535 bytes "DataStream: Indexing size (size) exceeds
---maximum allowed value (65535).") and nothing is sent; the connection goes on.
---@param handle integer The client.
---@param message string The bytes.
---@param mode integer Message mode (see `bridge.network`).
function bridge.network.client.send(handle, message, mode) end

---Hands over at once whatever the connection holds back for sending (lobby connections).
---@param handle integer The client.
function bridge.network.client.flush(handle) end

---Tells whether the connection honours a message mode: UDP only 0; TCP, Galaxy lobby and Steam
---lobby connections every mode but 4 (a peering Steam client 4 as well; a Steam lobby client
---none until its connection to the host is made).
---@param handle integer The client.
---@param mode integer Message mode.
---@return boolean supported False for an unknown handle.
function bridge.network.client.isMessageModeSupported(handle, mode) end

---Takes the oldest event of the client.
---@param handle integer The client.
---@return kvn.NetworkEvent|nil event A new table, or nil when none is waiting.
function bridge.network.client.poll(handle) end

---Tells the round-trip time of the last answered ping, in whole microseconds.
---@param handle integer The client.
---@return number seconds 0 until a ping was answered, for TCP, and for an unknown handle.
function bridge.network.client.getLatency(handle) end

---Describes the connection for debugging. Only Steam lobby connections answer: kind 0 the
---host's SteamID, 1 with transfer rates, 2 the connection's description and state, 3 or more
---the platform's full report.
---@param handle integer The client.
---@param kind integer How much to tell.
---@return string text "No connection" for a Steam lobby client whose connection to the host is
---not made yet; "" for other connections and unknown handles.
function bridge.network.client.getDebugInfo(handle, kind) end

---Takes the latest Steam join request not yet taken (a newer one replaces it). Requests are
---listened for from the first call on.
---Client only (the windowed client's main game); always nil without Steam.
---@return kvn.NetworkJoinRequest|nil request A new table, or nil when none is waiting.
function bridge.network.client.pollSteamJoinRequest() end

---Joins a Steam lobby and connects to its host. The game's clients of one lobby share its
---membership: the lobby is left when the last of them disconnects (a client ended before its join
---was answered leaves no membership behind). The game holds one peer-to-peer (method 1)
---connection with a given host: a second method-1 client to the same host ends at once with
---reason 4 and a logged error, and the first goes on.
---
---Events: connected (1) once the host answers; disconnected (2) when the lobby cannot be joined
---or the connection ends.
---Client only (the windowed client's main game).
---@param lobby string The lobby id in decimal; for method 8 the host's SteamID.
---@param peering boolean True: also connect to every other member of the lobby; their events come
---with their peer ID as `clientID`, and mode 4 sends to all of them (`method` is then 2).
---@param method integer 1 peer-to-peer packets, 2 relayed connection (also 0), 4 this machine's
---own host over the loopback socket (no lobby), 8 relayed connection to the host named by
---`lobby` without joining (an extra local player). Other numbers (without peering) join the lobby
---and then end with reason 4 and a logged error.
---@return integer handle The new client, or -1 without Steam or when it cannot be made.
function bridge.network.client.connectSteam(lobby, peering, method) end

---Tells the SteamID of the host a Steam lobby client is connected to.
---Client only (the windowed client's main game).
---@param handle integer The client.
---@return string id The SteamID in decimal, "0" while not connected, "" for a handle that is no
---Steam lobby client.
function bridge.network.client.getLobbyOwnerSteamID(handle) end

---Tells the lobby of a Steam lobby client.
---Client only (the windowed client's main game).
---@param handle integer The client.
---@return string id The lobby id in decimal ("0" for methods 4 and 8), "" for a handle that is
---no Steam lobby client.
function bridge.network.client.getSteamLobbyID(handle) end

---Takes the latest GOG Galaxy join request not yet taken (a newer one replaces it). Requests are
---listened for from the first call on.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@return kvn.NetworkJoinRequest|nil request A new table, or nil when none is waiting.
function bridge.network.client.pollGalaxyJoinRequest() end

---Joins a GOG Galaxy lobby and talks to its owner over the platform's peer-to-peer packets.
---Within ten seconds of the end of an earlier client to the same owner, what the owner sends
---before this client's entry is settled is taken as the earlier client's and dropped, and what
---this client sends meanwhile is held and sent once it is settled.
---
---Events: connected (1) once the lobby is entered; disconnected (2) when it cannot be entered or
---is left.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@param lobby string The lobby id in decimal (leading blanks are skipped).
---@return integer handle The new client, or -1 without the platform's services or when all 256
---channels of the process are taken.
function bridge.network.client.connectGalaxy(lobby) end

---Tells the current owner of a GOG Galaxy lobby client's lobby.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@param handle integer The client.
---@return string id The owner's id in decimal ("0" without the platform's matchmaking), "" for a
---handle that is no Galaxy lobby client.
function bridge.network.client.getLobbyOwnerGalaxyID(handle) end

---Tells the lobby of a GOG Galaxy lobby client.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@param handle integer The client.
---@return string id The lobby id in decimal, "" for a handle that is no Galaxy lobby client.
function bridge.network.client.getLobbyGalaxyID(handle) end
