-- The windowed client runs a test game: a real window of the configured size, frames ticking,
-- the game's environment and tool folder reaching the engine's process.
local testing = bridge.script.load("testing")()
local check = testing.check

local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 1 then
            check(bridge.window.getWidth() == 320 and bridge.window.getHeight() == 200, "the window has the game's size")
            local marker = os.getenv("WINDOW_TEST_MARKER") or ""
            check(marker:sub(-7) == "/marker" and marker:sub(1, 1) == "/", "the environment file reaches the engine")
            local tool = io.popen("window-test-tool")
            check(tool ~= nil and tool:read("*l") == "tool", "the game's bin folder is on PATH")
            if tool then tool:close() end
        elseif ticks == 5 then
            bridge.core.exit()
        end
    elseif event == 2 then
        check(ticks == 5, "five frames ran before the exit")
        testing.report()
    end
end)

return true
