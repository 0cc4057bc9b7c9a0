-- A game opens a copy of the engine as a child process through the instance table: the child is
-- `kvn -s` in the same folder, which runs this script headless (no instance table there). It
-- notes its arguments in "child-started" and ends once "release" exists; the parent sees it
-- open until then and closed after it exited.
local function exists(path)
    local file = io.open(path, "rb")
    if file then file:close() end
    return file ~= nil
end

local function readAll(path)
    local file = io.open(path, "rb")
    if not file then return nil end
    local text = file:read("*a")
    file:close()
    return text
end

if not bridge.instance then
    local ticks = 0
    bridge.script.setEventFunction(function(event)
        if event ~= 1 then return end
        ticks = ticks + 1
        if ticks == 1 then
            local file = io.open("child-started.tmp", "wb")
            -- The arguments are numbered from 0.
            local arguments = bridge.core.getCommandLineArguments()
            file:write(table.concat(arguments, " ", 0))
            file:close()
            os.rename("child-started.tmp", "child-started")
        end
        -- Never outlives a parent that failed: about two minutes at most.
        if exists("release") or ticks > 7200 then bridge.core.exit() end
    end)
    return true
end

local testing = bridge.script.load("testing")()
local check = testing.check

local instance = bridge.instance
local limit = 3600
local child
local steps = {
    function()
        child = instance.open({"kvn", "-s"}, true)
        check(child == 1, "the process instance gets id 1")
        check(instance.isOpen(child), "the child is open once started")
        -- A child process has no queues: messages to it are dropped, none come back.
        instance.sendDownstream(child, "dropped")
        check(instance.receiveDownstream(child) == nil, "a child process sends nothing")
        -- It is not shown anywhere either.
        instance.setRect(child, 0, 0, 10, 10)
        return true
    end,
    function() return exists("child-started") end,
    function()
        check(readAll("child-started") == "kvn", "the child ran as 'kvn -s' (got '" .. tostring(readAll("child-started")) .. "')")
        check(instance.isOpen(child), "the child is open while it runs")
        -- Closing does not stop a process.
        instance.close(child)
        return true
    end,
    function()
        check(instance.isOpen(child), "a close leaves the process running")
        local file = io.open("release", "wb")
        file:close()
        return true
    end,
    function() return not instance.isOpen(child) end,
    function()
        bridge.core.exit()
        return true
    end,
}

testing.runSteps(steps, limit)

return true
