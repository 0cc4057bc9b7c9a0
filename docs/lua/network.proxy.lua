---@meta
-- bridge.network.proxy: relaying a server's clients to another server.

---Proxies pair a server of `network.server` with a template client of `network.client` and relay
---every client of that server over a connection of its own to where the template client is
---connected (made by splitting the template, which only UDP and lobby clients can do; the clients
---of a proxy over a TCP template are served nothing). Messages go both ways with mode 3; a
---message too long for the side it goes to (over 65500 bytes for UDP) is dropped with a warning,
---and the link goes on. A disconnect on either side ends the other. While a proxy is open it takes the server's events,
---so do not poll that server. Proxy IDs are small numbers from 0; a closed one is given out again.
---Over UDP the far server sees each relayed connection with the template's identity followed by a
---number counted from 0 for that template ("name0", "name1", ...), not the identity of the client
---it relays.
---Only in the windowed client (its main game and extra instances): the headless server
---(`kvn -s`) has no `network.proxy` table.
---@class bridge.network.proxy
---Exists in: the windowed client's main game and its extra game instances.
bridge.network.proxy = {}

---Opens a proxy. The handles are not checked here: when either names nothing (now or later), the
---proxy closes at the next frame and closes the other one as well.
---@param client integer Handle of the template client.
---@param server integer Handle of the server whose clients are relayed.
---@return integer id The proxy, or -1 when it cannot be opened (logged).
function bridge.network.proxy.open(client, server) end

---Closes a proxy and with it its server and template client. Unknown or closed ids do nothing.
---@param id integer The proxy.
function bridge.network.proxy.close(id) end

---Tells whether a proxy is open.
---@param id integer The proxy.
---@return boolean open False for unknown and closed ids.
function bridge.network.proxy.isOpen(id) end
