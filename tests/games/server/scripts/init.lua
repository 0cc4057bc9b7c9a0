-- The server game as scripts see it: exactly the server's tables, the arguments without the mode
-- switch, the three settings layers, ticks at rate 0, a reset request that does nothing, and one
-- shutdown event after the exit request. The summary is printed from the shutdown event.

passed, failed = 0, 0

local function check(ok, what)
    if ok then
        passed = passed + 1
    else
        failed = failed + 1
        print("FAILED: " .. what)
    end
end

-- Tables -------------------------------------------------------------------------------------
local expected = { "array", "config", "console", "core", "debug", "ipc", "network", "perf", "res", "script",
                   "util", "zstd" }
local found = {}
for name in pairs(bridge) do
    found[#found + 1] = name
end
table.sort(found)
check(table.concat(found, " ") == table.concat(expected, " "), "the server's tables are exactly "
      .. table.concat(expected, " ") .. ", found " .. table.concat(found, " "))
local network = {}
for name in pairs(bridge.network) do
    network[#network + 1] = name
end
table.sort(network)
check(table.concat(network, " ") == "client server", "network holds client and server only")
check(bridge.window == nil and bridge.input == nil and bridge.gfx == nil and bridge.audio == nil
      and bridge.instance == nil and bridge.leaderboard == nil and bridge.userStats == nil
      and bridge.richPresence == nil and bridge.steam == nil, "no client tables")
check(type(bridge.res.storage) == "table", "res.storage is there")

-- Arguments ----------------------------------------------------------------------------------
local args = bridge.core.getCommandLineArguments()
check(type(args[0]) == "string" and args[0]:match("kvn$") ~= nil, "argument 0 is the program path")
check(args[1] == "--userconfig=other-user.json", "argument 1 is the first argument after -s")
check(args[5] == "plain-argument", "plain arguments are passed on")
for i = 0, #args do
    check(args[i] ~= "-s" and args[i] ~= "--server", "no mode switch among the arguments (" .. i .. ")")
end

-- Settings layers ----------------------------------------------------------------------------
local config = bridge.config
check(config.getString("game.layer") == "command=line", "-c wins and splits at the first '='")
check(config.getString("game.userOverBase") == "user", "the user file wins over config.json")
check(config.getString("game.userOnly") == "user", "the last --userconfig= file is read")
check(config.getString("game.baseOnly") == "base", "config.json answers what nothing above it holds")
check(config.getString("game.flag") == "", "-c without '=' is ignored")
config.setString("game.baseOnly", "written")
check(config.getString("game.baseOnly") == "written", "a write lands in the user layer, above config.json")
config.setString("game.layer", "written")
check(config.getString("game.layer") == "command=line", "a write does not beat the command line")
config.unset("game.baseOnly")
check(config.getString("game.baseOnly") == "base", "unset falls through to config.json again")
check(config.getInt("kvn.game.framerate") == 0, "the rate comes from config.json")

-- Resources ----------------------------------------------------------------------------------
check(bridge.res.resourceExists("scripts/init.lua"), "the game directory is mounted")

-- Ticks --------------------------------------------------------------------------------------
local ticks, ticksAfterExit, shutdowns = 0, 0, 0
survivor = "still here"

bridge.script.setEventFunction(function(event)
    if event == 1 then
        if ticks >= 3 then
            ticksAfterExit = ticksAfterExit + 1
        end
        ticks = ticks + 1
        if ticks == 1 then
            check(bridge.perf.getTargetTime() == 0, "the target time is zero at rate 0")
            bridge.core.reset()
            bridge.core.deallocateUnusedResources()
        elseif ticks == 2 then
            check(survivor == "still here", "a reset request does nothing on the server")
        elseif ticks == 3 then
            bridge.core.exit()
        end
    elseif event == 2 then
        shutdowns = shutdowns + 1
        check(shutdowns == 1, "one shutdown event")
        check(ticks == 3 and ticksAfterExit == 0, "the loop ends right after the tick that asked to exit")
        print(string.format("%d passed, %d failed", passed, failed))
    end
end)

return true
