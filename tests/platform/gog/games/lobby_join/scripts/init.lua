-- Joining a bot's Galaxy lobby and searching the world's lobbies in the client over the stand-in:
-- the client reports the lobby and its owner, the bot echoes and later sends its close notice; the
-- search's result limit reaches Galaxy, its records carry each lobby's members, limit, data and
-- ping, and the data and settings of a hosted lobby change what Galaxy holds.
local testing = bridge.script.load("testing")()
local check, waitFor = testing.check, testing.waitFor

local gog, client, server = bridge.gog, bridge.network.client, bridge.network.server
local BotLobby, Bot = "17000000000000000101", "17000000000000000700"

-- The stand-in's journal of the calls the engine made, one a line.
local function has(line) return testing.has("journal.txt", line) end
-- The limits of the result-count filter, in call order.
local function limits()
    local found = {}
    for line in testing.readAll("journal.txt"):gmatch("([^\n]*)\n") do
        local limit = line:match("^AddRequestLobbyListResultCountFilter%((%d+)%)$")
        if limit then found[#found + 1] = tonumber(limit) end
    end
    return found
end

local nextEvent = testing.nextEvent
-- The records of a finished search, by lobby identity.
local function search(options)
    gog.lobby.query(options)
    local records = waitFor(gog.lobby.pollQueryResult, "the search") or {}
    local byID = {}
    for _, record in ipairs(records) do byID[record.id] = record end
    return records, byID
end

local function joining()
    local c = client.connectGalaxy(BotLobby)
    check(c >= 0, "connectGalaxy answers a handle")
    nextEvent(client.poll, c, 1, "the connect event")
    check(client.getLobbyGalaxyID(c) == BotLobby, "the client's lobby in decimal")
    check(client.getLobbyOwnerGalaxyID(c) == Bot, "the lobby's owner is the bot")

    local tcpServer = server.hostTCP(0)
    local tcp = client.connectTCP("127.0.0.1", server.getPort(tcpServer))
    check(client.getLobbyGalaxyID(tcp) == "" and client.getLobbyOwnerGalaxyID(tcp) == "",
          "a TCP client has no lobby and no owner")
    client.disconnect(tcp)
    server.close(tcpServer)

    client.send(c, "over galaxy\0!", 1)
    local echo = nextEvent(client.poll, c, 3, "the echo")
    check(echo.message == "over galaxy\0!", "the bot echoes every byte")
    local closed = nextEvent(client.poll, c, 2, "the bot's close notice")
    check(closed.disconnectType == 2, "the bot's close notice ends the client with type 2")
end

local function searching()
    -- Each query replaces the one before; only the filter is of interest here.
    gog.lobby.query()
    gog.lobby.query({})
    gog.lobby.query({resultLimit = "x"})
    gog.lobby.query({resultLimit = 3})
    gog.lobby.query({resultLimit = 0})
    gog.lobby.query({resultLimit = "2"})
    local seen = limits()
    local last = {}
    for i = math.max(1, #seen - 5), #seen do last[#last + 1] = seen[i] end
    check(table.concat(last, ",") == "50,50,50,3,0,2", "result-count filters: " .. table.concat(seen, ","))

    gog.lobby.query()
    check(gog.lobby.pollQueryResult() == nil, "no result before every lobby answered")
    local records = waitFor(gog.lobby.pollQueryResult, "the search") or {}
    check(#records == 5, "five lobbies, the full one included: " .. #records)
    local byID = {}
    for _, record in ipairs(records) do byID[record.id] = record end
    local expected = {
        {"17000000000000000101", 1, 4, 30, {name = "Bot lobby", mode = "echo"}},
        {"17000000000000000102", 2, 2, 80, {name = "Full"}},
        {"17000000000000000103", 1, 8, nil, {name = "Far"}},
        {"17000000000000000104", 1, 6, 0, {}},
        {"17000000000000000105", 2, 3, 12, {name = "Closed", empty = ""}},
    }
    for _, e in ipairs(expected) do
        local r = byID[e[1]] or {}
        local dataMatches = type(r.data) == "table"
        if dataMatches then
            for key, value in pairs(e[5]) do dataMatches = dataMatches and r.data[key] == value end
            for key in pairs(r.data) do dataMatches = dataMatches and e[5][key] ~= nil end
        end
        check(r.players == e[2] and r.maxPlayers == e[3] and r.friend == false, "members and limit of " .. e[1])
        check(r.ping == e[4], "ping of " .. e[1] .. ": " .. tostring(r.ping))
        check(dataMatches, "data of " .. e[1])
    end
    local again = gog.lobby.pollQueryResult() or {}
    check(#again == #records and again[1] and again[1].id == records[1].id and again[5].ping == records[5].ping,
          "polling again gives the same records")

    -- A lobby of this game: data and settings.
    local h = server.hostGalaxy(2, 4)
    local lobby = waitFor(function()
        local id = server.getLobbyGalaxyID(h)
        return id ~= "0" and id
    end, "the hosted lobby") or "?"
    gog.lobby.setMetaData(lobby, "mode", "duel")
    gog.lobby.setMetaData(lobby, "map", "hills")
    local _, found = search()
    local mine = found[lobby] or {}
    check(mine.data and mine.data.mode == "duel" and mine.data.map == "hills", "set data shows in a later search")
    gog.lobby.unsetMetaData(lobby, "mode")
    _, found = search()
    mine = found[lobby] or {}
    check(mine.data and mine.data.mode == nil and mine.data.map == "hills", "unset data is gone from a later search")

    gog.lobby.setVisibility(lobby, true)
    check(has("SetLobbyType(" .. lobby .. ", 1)"), "a visible lobby becomes Galaxy type 1")
    gog.lobby.setVisibility(lobby, false)
    check(has("SetLobbyType(" .. lobby .. ", 0)"), "an invisible lobby becomes Galaxy type 0")
    gog.lobby.setJoinable(lobby, false)
    check(has("SetLobbyJoinable(" .. lobby .. ", false)"), "joinability reaches Galaxy")
    server.close(h)
end

local function run()
    gog.signInGalaxy()
    waitFor(gog.isAvailable, "the sign-in")
    joining()
    searching()
end

testing.run(run)

return true
