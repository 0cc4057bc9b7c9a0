-- What the Lua test games share: a counter of checks, reading the files the stand-ins write, a
-- worker run once per frame, and the closing line "N passed, M failed" that run-game.sh judges.
-- A game loads it with `local testing = bridge.script.load("testing")()`.
-- waitSeconds: how long waitFor and nextEvent wait; a game that starts other processes may raise it.
local testing = {passed = 0, failed = 0, waitSeconds = 20}

function testing.check(ok, what)
    if ok then
        testing.passed = testing.passed + 1
    else
        testing.failed = testing.failed + 1
        print("FAILED: " .. what)
    end
end

-- The whole file, or "" when it cannot be read.
function testing.readAll(name)
    local file = name and io.open(name, "rb")
    if not file then return "" end
    local text = file:read("*a")
    file:close()
    return text
end

-- How many lines of the file equal `entry` (a stand-in's journal holds one call a line).
function testing.count(name, entry)
    local count = 0
    for line in testing.readAll(name):gmatch("([^\n]*)\n") do
        if line == entry then count = count + 1 end
    end
    return count
end

function testing.has(name, entry)
    return testing.count(name, entry) > 0
end

-- How often the text appears anywhere in the file (overlapping ones too).
function testing.occurrences(name, text)
    local all, count, at = testing.readAll(name), 0, 1
    while true do
        local found = all:find(text, at, true)
        if not found then return count end
        count, at = count + 1, found + 1
    end
end

-- Runs f once per frame until it answers a true value; nil and a failure after waitSeconds.
function testing.waitFor(f, what)
    local started = os.time()
    while os.time() - started < testing.waitSeconds do
        local value = f()
        if value then return value end
        coroutine.yield()
    end
    testing.check(false, "timed out waiting for " .. what)
end

-- The next event of the given type that poll(handle) answers (others are skipped); {} and a
-- failure when none comes in time.
function testing.nextEvent(poll, handle, kind, what)
    return testing.waitFor(function()
        local event = poll(handle)
        while event and event.type ~= kind do event = poll(handle) end
        return event
    end, what) or {}
end

-- The tally, printed as the game's last line when the engine shuts down (event 2).
function testing.report()
    print(string.format("%d passed, %d failed", testing.passed, testing.failed))
end

-- Runs `body` as a coroutine resumed once per frame (after `everyFrame`, when given) and exits
-- the engine when it ends or raises; prints the tally at shutdown.
function testing.run(body, everyFrame)
    local worker = coroutine.create(body)
    bridge.script.setEventFunction(function(event)
        if event == 1 then
            if everyFrame then everyFrame() end
            if coroutine.status(worker) == "suspended" then
                local ok, message = coroutine.resume(worker)
                if not ok then testing.check(false, "the script ran: " .. tostring(message)) end
            end
            if coroutine.status(worker) == "dead" then bridge.core.exit() end
        elseif event == 2 then
            testing.report()
        end
    end)
end

-- Runs `steps` in order, each once per frame until it answers true; a step that takes more than
-- `limit` frames fails the run and ends it. Prints the tally at shutdown.
function testing.runSteps(steps, limit)
    local step, frames = 1, 0
    bridge.script.setEventFunction(function(event)
        if event == 1 then
            if step > #steps then return end
            frames = frames + 1
            if steps[step]() then
                step, frames = step + 1, 0
            elseif frames > limit then
                testing.check(false, "step " .. step .. " did not finish")
                step = #steps + 1
                bridge.core.exit()
            end
        elseif event == 2 then
            testing.check(step > #steps, "every step ran")
            testing.report()
        end
    end)
end

return testing
