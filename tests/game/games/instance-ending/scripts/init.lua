-- Many extra instances each send their last messages upstream and end themselves in the same
-- frame (scripts/sender.lua). Whatever an instance sent stays readable under its id after it has
-- ended, once each and in order, then nil; it never counts as open again and its id is not reused.
-- Half of the instances are read every frame while they run, the other half only well after all
-- of them have ended.
local testing = bridge.script.load("testing")()
local check = testing.check

local instance = bridge.instance
local senderArguments = {"kvn", "-ckvn.game.assets.scripts.init=sender"}
local count = 24
-- 1 to 3 frames: the first frame already the last, or two frames of one message before it.
local function framesOf(id) return (id - 1) % 3 + 1 end
local function readEarly(id) return id % 2 == 1 end

local limit = 3600
local received = {}
local function take(id)
    while true do
        local message = instance.receiveDownstream(id)
        if message == nil then return end
        received[id][#received[id] + 1] = message
    end
end

local settled = 0
local steps = {
    function()
        for expected = 1, count do
            local id = instance.open(senderArguments)
            check(id == expected, "instance " .. expected .. " gets its id (" .. tostring(id) .. ")")
            received[id] = {}
        end
        return true
    end,
    -- All at once, now that every instance runs: each starts sending in its next frame.
    function()
        for id = 1, count do
            instance.sendDownstream(id, "i" .. id .. " " .. framesOf(id))
        end
        return true
    end,
    -- Read the early half every frame until every instance has ended.
    function()
        local open = 0
        for id = 1, count do
            if readEarly(id) then take(id) end
            if instance.isOpen(id) then open = open + 1 end
        end
        return open == 0
    end,
    -- A few more frames: every ended instance has certainly been reaped by its owner.
    function()
        for id = 1, count do
            if readEarly(id) then take(id) end
        end
        settled = settled + 1
        return settled >= 10
    end,
    function()
        local complete = 0
        for id = 1, count do
            take(id)
            local expected = {}
            for i = 1, framesOf(id) + 2 do
                expected[i] = "i" .. id .. ":" .. i
            end
            local got = table.concat(received[id], ",")
            if got == table.concat(expected, ",") then
                complete = complete + 1
            else
                print("instance " .. id .. " sent '" .. table.concat(expected, ",") .. "', the parent read '" .. got .. "'")
            end
            check(instance.receiveDownstream(id) == nil, "instance " .. id .. " has nothing more once read")
            check(not instance.isOpen(id), "instance " .. id .. " is not open once ended")
        end
        check(complete == count, complete .. " of " .. count .. " instances' messages arrived whole and in order")
        check(instance.open(senderArguments) == count + 1, "the ids of ended instances are not reused")
        -- Left open and unread: the game's shutdown closes it and drops what it sends.
        bridge.core.exit()
        return true
    end,
}

testing.runSteps(steps, limit)

return true
