-- Hosting a Galaxy lobby in the client over the stand-in: the lobby's settings reach Galaxy, its
-- identity appears once Galaxy created it, a bot enters and echoes a message that travels in
-- fragments, and the lobby identity is found through a multi-server only under "galaxy".
local passed, failed = 0, 0
local function check(ok, what)
    if ok then passed = passed + 1 else failed = failed + 1; print("FAILED: " .. what) end
end

local gog, client, server = bridge.gog, bridge.network.client, bridge.network.server
local Bot = "17000000000000000800"

local function journal()
    local lines, file = {}, io.open("journal.txt", "r")
    if not file then return lines end
    for line in file:lines() do lines[#lines + 1] = line end
    file:close()
    return lines
end
local function has(line)
    for _, entry in ipairs(journal()) do
        if entry == line then return true end
    end
    return false
end

-- Runs f once per tick until it answers a true value; nil (and a failure) after the wait.
local function waitFor(f, what)
    local started = os.time()
    while true do
        local value = f()
        if value then return value end
        if os.time() - started > 20 then
            check(false, "timed out waiting for " .. what)
            return nil
        end
        coroutine.yield()
    end
end
local function nextEvent(poll, handle, kind, what)
    return waitFor(function()
        local event = poll(handle)
        while event and event.type ~= kind do event = poll(handle) end
        return event
    end, what) or {}
end
local function hostedLobby(handle)
    return waitFor(function()
        local id = server.getLobbyGalaxyID(handle)
        return id ~= "0" and id
    end, "the lobby's identity")
end

local function run()
    gog.signInGalaxy()
    waitFor(gog.isAvailable, "the sign-in")

    local h = server.hostGalaxy(2, 4)
    check(type(h) == "number" and h >= 0, "hostGalaxy answers a handle")
    check(server.getLobbyGalaxyID(h) == "0", "no lobby identity before Galaxy created it")
    check(has("CreateLobby(2, 4, joinable, topology 2, listener, listener)"),
          "a public, joinable lobby for 4 members with topology 2 is asked for")
    local lobby = hostedLobby(h) or "?"
    check(lobby:match("^%d+$") ~= nil, "the lobby identity in decimal: " .. lobby)

    local connect = nextEvent(server.poll, h, 1, "the bot's entry")
    check(connect.clientID ~= nil, "the bot's entry is a connect event")
    check(server.getClientIdentity(h, connect.clientID or -1) == "gog:" .. Bot, "the bot's identity")

    local parts = {}
    for i = 1, 1200 do parts[i] = string.char((i * 7 + 3) % 256) end
    local big = table.concat(parts)
    server.send(h, connect.clientID or -1, big, 1)
    local echo = nextEvent(server.poll, h, 3, "the bot's echo")
    check(echo.message == big, "1,200 bytes come back whole as one message")
    for _ = 1, 5 do coroutine.yield() end
    check(server.poll(h) == nil, "and as no more than one message")

    -- Only the sub-server named "galaxy" of a multi-server holds the lobby.
    local named = server.hostGalaxy(2, 4)
    local namedLobby = hostedLobby(named)
    local other = server.hostGalaxy(2, 4)
    hostedLobby(other)
    local m1, m2 = server.multi.host(), server.multi.host()
    server.multi.add(m1, "galaxy", named)
    server.multi.add(m2, "lobby", other)
    check(namedLobby ~= nil and server.getLobbyGalaxyID(m1) == namedLobby, "a multi-server's \"galaxy\" lobby")
    check(server.getLobbyGalaxyID(m2) == "", "a multi-server without \"galaxy\" gives the empty text")
    local tcp = server.hostTCP(0)
    check(tcp >= 0 and server.getLobbyGalaxyID(tcp) == "", "a TCP server gives the empty text")
    check(server.getLobbyGalaxyID(12345) == "", "an unknown handle gives the empty text")

    server.close(m1)
    server.close(m2)
    server.close(tcp)
    server.close(h)
    waitFor(function() return has("LeaveLobby(" .. lobby .. ", no listener)") end, "the lobby to be left")
end

local tests = coroutine.create(function()
    local ok, message = pcall(run)
    check(ok, tostring(message))
    bridge.core.exit()
end)

bridge.script.setEventFunction(function(event)
    if event == 2 then
        print(string.format("%d passed, %d failed", passed, failed))
    elseif event == 1 and coroutine.status(tests) == "suspended" then
        local ok, message = coroutine.resume(tests)
        if not ok then
            check(false, tostring(message))
            bridge.core.exit()
        end
    end
end)

return true
