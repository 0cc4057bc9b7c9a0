-- Lists what the engine gives this game's scripts (scripts/walk.lua) into <side>.txt. The
-- windowed client also opens an extra game instance, which lists what it has into instance.txt
-- (scripts/child.lua), and waits for it before it exits. The headless server also compiles every
-- file that definitions.txt names (one path a line) and writes LuaJIT's complaints, one a line,
-- into syntax.txt.
local walk = bridge.script.load("walk")()
if not bridge.instance then
    walk("server.txt")
    local list = io.open("definitions.txt", "r")
    if list then
        local out = assert(io.open("syntax.txt", "w"))
        for path in list:lines() do
            local chunk, message = loadfile(path)
            if not chunk then out:write(message, "\n") end
        end
        list:close()
        out:close()
    end
    bridge.core.exit()
    return true
end
walk("client.txt")

local function exists(name)
    local file = io.open(name, "r")
    if file then file:close() end
    return file ~= nil
end

local id = bridge.instance.open({"kvn", "-ckvn.game.assets.scripts.init=child"})
local frames = 0
bridge.script.setEventFunction(function(event)
    if event ~= 1 then return end
    frames = frames + 1
    -- An instance that could not be opened, or that never writes, leaves instance.txt missing.
    if id <= 0 or (exists("instance.txt") and not bridge.instance.isOpen(id)) or frames > 3600 then
        bridge.core.exit()
    end
end)
return true
