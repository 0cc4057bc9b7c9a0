---@meta
-- bridge.network.server: message servers and their clients.

---Message servers over the engine's UDP protocol, TCP, several of them at once
---(`network.server.multi`), and (in the windowed client) Steam and GOG Galaxy lobbies. Servers
---are named by handles: small numbers from 0, where a freed handle is given out again; each
---server numbers its own clients from 0 and never reuses a client ID. A script reset closes every
---server. Functions given a handle that names no server do nothing and answer false, nil, 0, -1
---or "".
---In the windowed client and the headless server; the Steam and GOG functions only where noted.
---@class bridge.network.server
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.network.server = {}

---Hosts a server of the engine's UDP protocol on every network interface. It takes at most 250
---clients (further connect requests are ignored), pings them twice a second and drops one silent
---for 30 seconds (reason 3).
---
---Events: connected (1) for each new client, message (3) for each message, disconnected (2)
---when a client leaves, times out or is disconnected.
---@param port integer UDP port, taken modulo 65536 (70000 is 4464); 0 lets the system choose (see
---`getPort`), and so does a value that is no number.
---@return integer handle The new server, or -1 when the port cannot be opened (logged).
function bridge.network.server.hostUDP(port) end

---Hosts a TCP server. It listens on the loopback interface only (127.0.0.1), so only programs on
---this machine reach it.
---
---Events: connected (1) for each accepted connection, message (3), disconnected (2).
---@param port integer TCP port, taken modulo 65536 (70000 is 4464); 0 lets the system choose (see
---`getPort`), and so does a value that is no number.
---@return integer handle The new server, or -1 when the port cannot be bound (logged).
function bridge.network.server.hostTCP(port) end

---Closes the server: every client is disconnected (and told, where the transport can) and the
---handle is freed. Unknown handles do nothing.
---@param handle integer The server.
function bridge.network.server.close(handle) end

---Ends one client's connection (the client is told, where the transport can).
---
---Events: disconnected (2, reason 1) for that client.
---@param handle integer The server.
---@param clientID integer The client.
function bridge.network.server.disconnectClient(handle, clientID) end

---Tells whether a client is connected.
---@param handle integer The server.
---@param clientID integer The client.
---@return boolean connected False for unknown handles and clients.
function bridge.network.server.isClientConnected(handle, clientID) end

---Sends a message to one client; a client the server does not hold is ignored. Over UDP (also
---through a multi-server's UDP sub-server) a message of more than 65500 bytes to a connected
---client raises a Lua error ("UDP message of (size) bytes exceeds the limit of 65500 bytes."; over
---65535 bytes "DataStream: Indexing size (size) exceeds maximum allowed value (65535).") and
---nothing is sent; to a client that is not connected it is ignored like any other.
---@param handle integer The server.
---@param clientID integer The client.
---@param message string The bytes.
---@param mode integer Message mode (see `bridge.network`).
function bridge.network.server.send(handle, clientID, message, mode) end

---Hands over at once whatever the connection to the client holds back for sending (lobby
---connections).
---@param handle integer The server.
---@param clientID integer The client.
function bridge.network.server.flush(handle, clientID) end

---Tells whether the connection to a client honours a message mode: UDP only 0; TCP and Galaxy
---lobbies every mode but 4; a Steam lobby every mode. UDP, TCP and Galaxy lobby servers answer
---for the transport without looking at the client ID; a Steam lobby server answers false for a
---client it does not hold, and a multi-server asks the sub-server that holds the client (true for
---a client it does not hold).
---@param handle integer The server.
---@param clientID integer The client.
---@param mode integer Message mode.
---@return boolean supported False for an unknown handle.
function bridge.network.server.isMessageModeSupported(handle, clientID, mode) end

---Takes the oldest event of the server. Server events always carry `clientID` (-1 for events
---about no client).
---@param handle integer The server.
---@return kvn.NetworkEvent|nil event A new table, or nil when none is waiting.
function bridge.network.server.poll(handle) end

---Tells the round-trip time of a client's last answered ping, in whole microseconds.
---@param handle integer The server.
---@param clientID integer The client.
---@return number seconds 0 until a ping was answered, for TCP, and for unknown handles and
---clients.
function bridge.network.server.getClientLatency(handle, clientID) end

---Tells a client's user name: known only for Steam lobby members (their persona name).
---@param handle integer The server.
---@param clientID integer The client.
---@return string name "" when unknown.
function bridge.network.server.getClientName(handle, clientID) end

---Tells who a client is: over UDP the identity it connected with, over TCP its address and port
---("a.b.c.d:port"), in a Steam lobby its SteamID (with "." and a number for a second connection of
---the same user), in a Galaxy lobby "gog:" and its id (with "." and its channel).
---@param handle integer The server.
---@param clientID integer The client.
---@return string identity "" for unknown handles and clients.
function bridge.network.server.getClientIdentity(handle, clientID) end

---Takes the next client ID of the server for the script's own use: no client will get it.
---@param handle integer The server.
---@return integer clientID The reserved ID, or -1 for an unknown handle.
function bridge.network.server.reserveClientID(handle) end

---Tells the local port the server listens on.
---@param handle integer The server.
---@return integer port The port; 0 for servers without one (lobbies, multi-servers); -1 for an
---unknown handle.
function bridge.network.server.getPort(handle) end

---Describes a client's connection for debugging. Only Steam lobby connections answer: kind 0 the
---client's SteamID, 1 with transfer rates, 2 the connection's description and state, 3 or more
---the platform's full report.
---@param handle integer The server.
---@param clientID integer The client.
---@param kind integer How much to tell.
---@return string text "" for other connections and unknown handles.
function bridge.network.server.getDebugInfo(handle, clientID, kind) end

---Creates a Steam lobby owned by the user and serves its members over every lobby transport
---(peer-to-peer packets, relayed connections, and this machine over the loopback socket). Only
---members of the lobby get in. One lobby server per process.
---
---Events: type 4 (clientID -1) when the lobby cannot be created; connected (1), message (3) and
---disconnected (2) for its members.
---Client only (the windowed client's main game).
---@param type integer The lobby type handed to Steam, 0 to 3 (other numbers: 0);
---`steam.lobby.setVisibility` switches between 1 (visible) and 0.
---@param maxMembers integer The most members of the lobby.
---@return integer handle The new server, or -1 without Steam or when this process already hosts
---a lobby (logged).
function bridge.network.server.hostSteam(type, maxMembers) end

---Tells the lobby of a Steam lobby server, or of the sub-server named "steam" of a multi-server.
---Client only (the windowed client's main game).
---@param handle integer The server.
---@return string id The lobby id in decimal ("0" until the lobby exists), "" for other servers.
function bridge.network.server.getSteamLobbyID(handle) end

---Creates a GOG Galaxy lobby owned by the user and serves every member (and every further channel
---a member opens) as a client; clients silent for 30 seconds are dropped.
---
---Events: type 4 (clientID -1) when the lobby cannot be created or entered, or the connection to
---it is lost; connected (1), message (3) and disconnected (2) for its members.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@param type integer 1 friends only, 2 public, 3 invisible to friends, anything else private.
---@param maxMembers integer The most members of the lobby.
---@return integer handle The new server, or -1 without the platform's services or when it cannot
---be made (logged).
function bridge.network.server.hostGalaxy(type, maxMembers) end

---Tells the lobby of a GOG Galaxy lobby server, or of the sub-server named "galaxy" of a
---multi-server.
---Client only; only when GOG Galaxy is enabled ("kvn.game.galaxy.enabled").
---@param handle integer The server.
---@return string id The lobby id in decimal ("0" until the lobby exists), "" for other servers.
function bridge.network.server.getLobbyGalaxyID(handle) end
