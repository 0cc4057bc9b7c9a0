---@meta
-- bridge.ipc: datagrams from other programs on this machine.

---A local UDP socket on which other programs on this machine send the game datagrams. It is
---bound once, on request, to the address and port of the settings "kvn.game.ipc.ip" and
---"kvn.game.ipc.port" (taken modulo 65536: 70000 is 4464; 0 lets the system choose), only while
---"kvn.game.ipc.enabled" is true, and stays bound across script resets. Only datagrams sent from
---127.0.0.1 are delivered; others are dropped.
---In the windowed client and the headless server.
---@class bridge.ipc
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.ipc = {}

---Binds the socket, unless it is bound already. A failed bind is logged and tried again at the
---next call.
---@return boolean bound True once bound; false while "kvn.game.ipc.enabled" is off (even when the
---socket was bound before, which then stays bound) or the bind fails (for example without a valid
---"kvn.game.ipc.ip").
function bridge.ipc.init() end

---Takes the next datagram (all of its bytes; there is no limit to give), without waiting.
---@return string message Its bytes; "" when none is waiting, the socket is not bound, the datagram
---is empty, or it came from another address (it is dropped).
function bridge.ipc.poll() end
