---@meta
-- bridge.perf: frame rate, frame times and memory figures.

---The game's frame rate, the parts of the last frame's time in seconds, named memory figures
---and the machine's memory. The headless server measures only its ticks: its render, sleep and
---total frame times read 0.
---@class bridge.perf
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.perf = {}

---Frames (or server ticks) per second, averaged over the last 70.
---@return number rate Frames per second.
function bridge.perf.getFramerate() end

---How long the last call of the event function's tick took.
---@return number seconds The time in seconds.
function bridge.perf.getTickTime() end

---How long drawing the game took in the last frame; 0 in the headless server.
---@return number seconds The time in seconds.
function bridge.perf.getRenderTime() end

---The time one frame should take at the frame rate limit: 1 / "kvn.game.framerate", or 0 when
---there is no limit.
---@return number seconds The time in seconds.
function bridge.perf.getTargetTime() end

---How long the client slept in the last frame to keep to the frame rate limit; 0 in the headless
---server.
---@return number seconds The time in seconds.
function bridge.perf.getSleepTime() end

---The whole last frame, from its start to the next; 0 in the headless server.
---@return number seconds The time in seconds.
function bridge.perf.getTotalFrameTime() end

---A named memory figure of the game in bytes: "Arrays" (its byte arrays), "Sounds" (loaded
---sounds), "Textures" and "Data" (the client's resource caches). The headless server has none.
---@param name string The figure's name.
---@return number|nil bytes The figure, or nil for a name the game does not report.
function bridge.perf.getMemoryUsage(name) end

---The machine's memory in mebibytes, from /proc/meminfo (all 0 when it cannot be read).
---@return kvn.SystemRAM memory The figures.
function bridge.perf.getSystemRAM() end

---The machine's memory in mebibytes, as `bridge.perf.getSystemRAM` answers it.
---@class kvn.SystemRAM
---@field totalRAM number Physical memory.
---@field freeRAM number Physical memory available to programs.
---@field bufferRAM number Always 0 on this platform.
---@field sharedRAM number Always 0 on this platform.
---@field totalSwap number Swap space.
---@field freeSwap number Free swap space.
