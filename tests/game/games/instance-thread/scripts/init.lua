-- A game opens extra instances on threads through the instance table and talks with them: the
-- instance runs scripts/child.lua (chosen by a setting override in its arguments).
local testing = bridge.script.load("testing")()
local check = testing.check

local instance = bridge.instance
local childArguments = {"kvn", "-ckvn.game.assets.scripts.init=child"}
local expected = {"nested:0", "args:kvn -ckvn.game.assets.scripts.init=child", "size:160x100", "pong",
                  "echo:one", "echo:a\0b", "echo:three"}

-- A step that takes more than `limit` frames fails the run.
local limit = 3600
local first, second, third
local received = {}
local steps = {
    function()
        -- Unknown ids are no error.
        instance.close(7)
        instance.setRect(7, 1, 2, 3, 4)
        instance.sendDownstream(7, "lost")
        check(instance.isOpen(7) == false, "an unknown id is not open")
        check(instance.receiveDownstream(7) == nil, "an unknown id sends nothing")
        check(instance.receiveUpstream() == nil, "a game nobody opened receives nothing from above")
        first = instance.open(childArguments)
        check(first == 1, "the first instance gets id 1")
        check(instance.isOpen(first), "the new instance is open")
        for _, message in ipairs({"ping", "one", "a\0b", "three"}) do
            instance.sendDownstream(first, message)
        end
        return true
    end,
    function()
        while true do
            local message = instance.receiveDownstream(first)
            if message == nil then break end
            received[#received + 1] = message
        end
        return #received >= #expected
    end,
    function()
        check(#received == #expected, "every message arrives once (" .. #received .. ")")
        for i, message in ipairs(expected) do
            check(received[i] == message, "message " .. i .. " reads '" .. tostring(received[i]) .. "'")
        end
        check(instance.receiveDownstream(first) == nil, "nothing more is queued")
        instance.close(first)
        return true
    end,
    function() return not instance.isOpen(first) end,
    function()
        second = instance.open(childArguments)
        check(second == 2, "ids are not reused after a close")
        instance.sendDownstream(second, "quit")
        return true
    end,
    -- The instance ends on its own; what it sent, up to its last word, is still there to read.
    function() return not instance.isOpen(second) end,
    function()
        local last = {}
        while true do
            local message = instance.receiveDownstream(second)
            if message == nil then break end
            last[#last + 1] = message
        end
        local got = table.concat(last, "|")
        check(got == "nested:0|args:kvn -ckvn.game.assets.scripts.init=child|size:160x100|bye",
              "an ended instance's messages arrive in order up to its last (got '" .. got .. "')")
        check(instance.receiveDownstream(second) == nil, "nothing more once read")
        check(not instance.isOpen(second), "an ended instance stays closed")
        third = instance.open(childArguments)
        check(third == 3, "the next id follows")
        -- Left open: the game's shutdown closes it.
        bridge.core.exit()
        return true
    end,
}

testing.runSteps(steps, limit)

return true
