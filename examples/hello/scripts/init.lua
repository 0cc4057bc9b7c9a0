-- Hello: a complete game for the headless server. Run it from this folder with `kvn -s`.
--
-- The engine loads this script (scripts/init.lua, as "kvn.game.assets.scripts" in config.json
-- says) into a fresh Lua state, then calls the one event function the script chooses: event 1
-- once per tick ("kvn.game.framerate" ticks per second) and event 2 once at shutdown.
-- Everything the engine offers hangs under the global table `bridge`; the C functions declared
-- in the engine's ffi/ folder (mounted under "ffi/" through the external mount point in
-- config.json) are called directly through LuaJIT's FFI.

local ffi = require("ffi")
ffi.cdef(bridge.script.getFFIHeader())

local function now()
    return ffi.C.kvnC_sys_getClockMicroseconds() / 1e6
end

local INFO = 2
local rate = bridge.config.getFloat("kvn.game.framerate")
local ticks = 0
local started = now()

local pace = rate > 0 and string.format("at %g ticks per second", rate) or "as fast as the machine goes"
bridge.core.log(INFO, "Hello", "Hello from Lua! Counting 100 ticks " .. pace .. ".")

bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks % 25 == 0 then
            print(string.format("tick %d", ticks))
        end
        if ticks == 100 then
            bridge.core.log(INFO, "Hello", string.format("100 ticks took %.3f s; asking the engine to exit.", now() - started))
            bridge.core.exit()
        end
    elseif event == 2 then
        print(string.format("event 2: shutting down after %d ticks", ticks))
    end
end)

-- A true result tells the engine that initialisation succeeded.
return true
