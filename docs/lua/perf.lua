---@meta
-- bridge.perf: frame rate, frame times and memory figures.

---The game's frame rate, the parts of the last frame's time in seconds, named memory figures
---and the machine's memory. Times are kept in whole microseconds (truncated): 2500 microseconds
---read 0.0025, and anything under a microsecond reads 0. While the initialisation script first
---runs (before the first frame), the times and the frame rate read 0. The headless server
---measures only its ticks: its render, sleep and total frame times read 0, as they do in an
---extra game instance.
---@class bridge.perf
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.perf = {}

---Frames (or server ticks) per second: 1 / the mean time between the last 70 frames (fewer at
---first), the mean taken in whole microseconds. When frames come less than a microsecond apart
---on average (the headless server with no frame limit and a tick that does little) the mean is 0
---and the rate reads `inf` (`math.huge`).
---@return number rate Frames per second.
function bridge.perf.getFramerate() end

---How long the event function's last finished tick call took (during a tick: the one before;
---0 during the first), in whole microseconds: a tick that takes under a microsecond reads 0.
---@return number seconds The time in seconds.
function bridge.perf.getTickTime() end

---How long drawing the game took in the last frame; 0 in the headless server and in an extra
---game instance.
---@return number seconds The time in seconds.
function bridge.perf.getRenderTime() end

---The time one frame should take at the frame rate limit, truncated to whole microseconds (at
---60 frames a second: 0.016666, not 1/60). In the windowed client's main game: 1 / the client's
---frame-rate limit (`bridge.window.getFramerateLimit`), 0 for a limit of 0 and for limits above
---1000000; a negative limit answers a negative time (-1 for -1, vertical sync; -0.2 for -5). In
---the headless server: 1 / "kvn.game.framerate" as it reads at each tick (fractions count: 0.5
---gives 2), 0 for 0 or less and for rates above 1000000; a `bridge.config` write of the setting
---shows here at once, while the ticks keep their pace. In an extra game instance always
---0.016666, whatever its pace. 0 while the initialisation script first runs (no frame yet).
---@return number seconds The time in seconds.
function bridge.perf.getTargetTime() end

---How long the client slept in the last frame to keep to the frame rate limit; 0 in the headless
---server and in an extra game instance.
---@return number seconds The time in seconds.
function bridge.perf.getSleepTime() end

---The whole last frame, from its start to the next; 0 in the headless server and in an extra
---game instance.
---@return number seconds The time in seconds.
function bridge.perf.getTotalFrameTime() end

---A named memory figure of the game in bytes: "Arrays" (its byte arrays), "Sounds" (loaded
---sounds), "Textures" and "Data" (the client's resource caches; not in an extra game
---instance, which answers nil for them). The headless server has none.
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
