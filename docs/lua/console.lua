---@meta
-- bridge.console: the headless server's console.

---Exists only in the headless server (`kvn -s`).
---@class bridge.console
---Exists in: the headless server.
bridge.console = {}

---Reads nothing: the server does not read its standard input, so this always answers nil.
---@return nil line Always nil.
function bridge.console.getLineAsync() end
