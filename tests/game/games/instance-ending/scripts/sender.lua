-- An extra instance that hands back its work and ends: the parent names it with "<name> <frames>";
-- from then on it sends "<name>:1", "<name>:2", ... one a frame, and in its last frame three at
-- once, then ends itself in that same frame.
local name, frames, frame
bridge.script.setEventFunction(function(event)
    if event ~= 1 then
        return
    end
    local instance = bridge.instance
    if not name then
        local message = instance.receiveUpstream()
        if message == nil then
            return
        end
        name, frames = message:match("^(%S+) (%d+)$")
        frames, frame = tonumber(frames), 0
    end
    frame = frame + 1
    if frame < frames then
        instance.sendUpstream(name .. ":" .. frame)
        return
    end
    for i = frame, frame + 2 do
        instance.sendUpstream(name .. ":" .. i)
    end
    bridge.core.exit()
end)

return true
