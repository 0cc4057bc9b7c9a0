---@meta
-- bridge.ipc: datagrams from other programs on this machine.

---A local UDP socket on which other programs on this machine send the game datagrams. The game
---only receives: `ipc` has nothing to send or answer with (to talk back, use another channel, such
---as a TCP server of `network.server`). It is bound once, on request, to the address and port of
---the settings "kvn.game.ipc.ip" and "kvn.game.ipc.port" (taken modulo 65536: 70000 is 4464),
---only while "kvn.game.ipc.enabled" is true, and stays bound across script resets; a game can set
---them with `bridge.config` before calling `init`.
---
---A sender (a child process started with `bridge.util.spawnChildProcess`, say) sends plain UDP
---datagrams to 127.0.0.1 at that port (with "kvn.game.ipc.ip" "127.0.0.1" or "0.0.0.0"): each
---datagram is one message, its bytes as they are, with no header or framing, at most 65507 bytes
---(the system refuses to send longer ones). Only datagrams whose sender address is 127.0.0.1 are
---kept: one sent to this machine's network address comes from that address and is dropped.
---Port 0 lets the system choose, and the game cannot learn which port it chose (only the log line
---"IPC listening on port N", at level information, names it, and only in a log that shows that
---level: "kvn.game.debug.logging.console.verbosity" or "kvn.game.debug.logging.file.verbosity" 4
---or more; by default nothing is printed). To tell a child the port, set
---"kvn.game.ipc.port" to a number of the game's choosing and hand the same number to the child,
---for example on its command line.
---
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

---Takes the next datagram, whole, without waiting: one per call, in the order they arrived.
---@return string message Its bytes; "" when none is waiting, the socket is not bound, the datagram
---is empty, or it came from another address (it is dropped).
function bridge.ipc.poll() end
