-- Hosting a Galaxy lobby in the client over the stand-in: the lobby's settings reach Galaxy, its
-- identity appears once Galaxy created it, a bot enters and echoes a message that travels in
-- fragments, and the lobby identity is found through a multi-server only under "galaxy".
local testing = bridge.script.load("testing")()
local check, waitFor = testing.check, testing.waitFor

local gog, client, server = bridge.gog, bridge.network.client, bridge.network.server
local Bot = "17000000000000000800"

-- The stand-in's journal of the calls the engine made, one a line.
local function has(line) return testing.has("journal.txt", line) end

local nextEvent = testing.nextEvent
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

testing.run(run)

return true
