-- The extra instance: it reports what it sees once, answers "ping" with "pong", echoes every
-- other message and answers "quit" with "bye", ending itself in the same frame.
local reported = false
bridge.script.setEventFunction(function(event)
    if event ~= 1 then
        return
    end
    local instance = bridge.instance
    if not reported then
        reported = true
        instance.sendUpstream("nested:" .. tostring(instance.open({"kvn"})))
        -- The arguments are numbered from 0.
        local arguments = bridge.core.getCommandLineArguments()
        instance.sendUpstream("args:" .. arguments[0] .. " " .. table.concat(arguments, " "))
        instance.sendUpstream("size:" .. bridge.window.getWidth() .. "x" .. bridge.window.getHeight())
    end
    while true do
        local message = instance.receiveUpstream()
        if message == nil then
            break
        elseif message == "ping" then
            instance.sendUpstream("pong")
        elseif message == "quit" then
            instance.sendUpstream("bye")
            bridge.core.exit()
        else
            instance.sendUpstream("echo:" .. message)
        end
    end
end)

return true
