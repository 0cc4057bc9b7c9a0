---@meta
-- bridge.network: message clients, servers, proxies and HTTP requests.

---Holds the networking tables; it has no functions of its own. `network.client` and
---`network.server` (with `network.server.multi`) exist in the windowed client and the headless
---server; `network.proxy` exists in the windowed client only, and `network.http` only in its main
---game.
---
---Messages are strings of bytes. Every send takes a message mode: 0 is accepted by every
---transport (unreliable where a transport tells the difference), 1 to 3 ask for reliable delivery
---where the transport has it, 4 asks for delivery to every peer; `isMessageModeSupported` tells
---which modes a connection honours. What happens on a connection reaches the script through the
---`poll` functions as event tables (see `kvn.NetworkEvent`), never through the event function.
---@class bridge.network
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.network = {}
