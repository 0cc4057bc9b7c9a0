---@meta
-- bridge.network.server.multi: one server over several others.

---Multi-servers: one server (used through `network.server` like any other) made of named
---sub-servers, for example a UDP server and a lobby server together. It presents the clients of
---all its sub-servers under client IDs of its own, drawn from its own counter and never reused,
---and routes every call about a client to the sub-server that holds it.
---In the windowed client and the headless server.
---@class bridge.network.server.multi
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.network.server.multi = {}

---Makes an empty multi-server.
---@return integer handle The new server's handle (see `network.server`), or -1 when it cannot be
---made.
function bridge.network.server.multi.host() end

---Moves a server into a multi-server under a name: the server's own handle is freed, and a
---sub-server of the same name is replaced (its clients get disconnected events, reason 1). The
---multi-server knows only clients whose connected event it takes itself: a client whose connected
---event was polled from the server before the move keeps coming with `clientID` -1 and cannot be
---reached through the multi-server, so move servers in before they take clients. When
---`multi` names no multi-server (including when it is the same handle as `server`), the server is
---closed and lost. A `server` handle that names nothing changes nothing.
---@param multi integer The multi-server.
---@param name string Name of the sub-server ("steam" and "galaxy" are where the lobby id
---functions look).
---@param server integer The server to move in.
function bridge.network.server.multi.add(multi, name, server) end

---Removes and closes the sub-server of that name; each of its clients gets a disconnected event
---(reason 1). Unknown names and handles do nothing.
---@param multi integer The multi-server.
---@param name string Name of the sub-server.
function bridge.network.server.multi.remove(multi, name) end
