-- A Steam lobby client in the windowed client against a lobby of the stand-in world's bot, which
-- sends every message back: the search, joining and talking to the bot, who owns the lobby, joining
-- again in the frame that left, and the join requests that reach the game once it asks for them.
local testing = bridge.script.load("testing")()
local check, waitFor = testing.check, testing.waitFor

local client = bridge.network.client
local lobbies = bridge.steam.lobby
local bot = "76561197960265800"
local echoRoom = "109775241021923500"

-- The stand-in's journal of the calls the engine made.
local function journalHas(entry)
    return testing.has(os.getenv("KVN_STEAM_JOURNAL"), entry)
end

local function steamFrames()
    return testing.count(os.getenv("KVN_STEAM_JOURNAL"), "SteamAPI_RunCallbacks()")
end

-- The next event of the given type from the client (others are skipped).
local function nextEvent(handle, kind, what)
    return testing.nextEvent(client.poll, handle, kind, what)
end

-- Join requests polled once per tick from the first poll on: the engine keeps only the latest.
local joinRequests, pollingJoinRequests = {}, false

local function joinRequestsBeforeTheFirstPoll()
    -- The world raised an invitation in the third Steam frame.
    waitFor(function() return steamFrames() >= 5 end, "five Steam frames")
    check(client.pollSteamJoinRequest() == nil, "a join request raised before the first poll is never reported")
    pollingJoinRequests = true
end

local function search()
    local index = lobbies.query({resultLimit = 10.9})
    check(index >= 0, "the search starts")
    check(journalHas("SteamAPI_ISteamMatchmaking_AddRequestLobbyListResultCountFilter(10)"), "at most 10 lobbies")
    check(journalHas("SteamAPI_ISteamMatchmaking_AddRequestLobbyListDistanceFilter(1)"), "at distance 1")
    check(lobbies.pollQueryResult(index) == nil, "no results while the search runs")
    local list = waitFor(function() return lobbies.pollQueryResult(index) end, "the search results") or {}
    -- The far lobby and the private one are not listed.
    check(#list == 1, "one lobby found, not " .. #list)
    local found = list[1] or {data = {}}
    check(found.id == echoRoom, "the bot's lobby by its decimal id")
    check(found.players == 1 and found.maxPlayers == 4, "its member count and limit")
    check(found.friend == false, "not found through a friend")
    check(found.data.name == "Echo room" and found.data.mode == "coop", "its data")
    check(lobbies.pollQueryResult(index) == nil, "the results are taken once")
end

local function talkToTheBot()
    local c = client.connectSteam(echoRoom)
    check(c >= 0, "connectSteam gives a client handle")
    check(client.getLobbyOwnerSteamID(c) == "0", "no owner while joining")
    check(client.getSteamLobbyID(c) == echoRoom, "the client's lobby")
    nextEvent(c, 1, "the connection to the lobby's owner")
    check(journalHas("SteamAPI_ISteamMatchmaking_JoinLobby(" .. echoRoom .. ")"), "the lobby was joined")
    check(client.getLobbyOwnerSteamID(c) == bot, "the owner is the bot once connected")

    client.send(c, "hello bot", 1)
    check(nextEvent(c, 3, "the bot's answer").message == "hello bot", "the bot sends the message back")
    client.send(c, "every\0byte", 0)
    check(nextEvent(c, 3, "the bot's second answer").message == "every\0byte", "every byte comes back")

    local udp = client.connectUDP("127.0.0.1", 9, "udp")
    check(udp >= 0, "a UDP client")
    check(client.getLobbyOwnerSteamID(udp) == "" and client.getSteamLobbyID(udp) == "", "a UDP client has no lobby")
    client.disconnect(udp)

    client.disconnect(c)
    check(journalHas("SteamAPI_ISteamMatchmaking_LeaveLobby(" .. echoRoom .. ")"), "the lobby is left")
    check(client.getLobbyOwnerSteamID(c) == "" and client.poll(c) == nil, "the handle is gone")
end

-- What a "reconnect" button does: in one script call the client sends, is disconnected and a new
-- one joins the same lobby. Whatever ended the old connection (its session close, its disconnect
-- packet sent back by the bot) must not end the new one, and the bot's answer to what the old one
-- sent must not reach it.
local function rejoinInOneFrame()
    for _, method in ipairs({1, 2}) do
        local old = client.connectSteam(echoRoom, false, method)
        nextEvent(old, 1, "the connection over method " .. method)
        client.send(old, "before the leave", 1)
        client.disconnect(old)
        local c = client.connectSteam(echoRoom, false, method)
        nextEvent(c, 1, "the new connection over method " .. method)
        client.send(c, "joined again", 1)
        check(nextEvent(c, 3, "the bot's answer to the new client").message == "joined again",
              "the new client over method " .. method .. " talks")
        for _ = 1, 10 do coroutine.yield() end
        local event = client.poll(c)
        while event and event.type ~= 2 do event = client.poll(c) end
        check(event == nil and client.isConnected(c), "the new client over method " .. method .. " stays connected")
        client.disconnect(c)
    end
end

local function laterJoinRequests()
    waitFor(function() return #joinRequests >= 2 end, "two join requests")
    check(#joinRequests == 2, "two join requests reported, not " .. #joinRequests)
    local invitation = joinRequests[1] or {}
    check(invitation.type == "lobby" and invitation.data == echoRoom, "an accepted invitation names its lobby")
    local viaFriend = joinRequests[2] or {}
    check(viaFriend.type == "richPresence" and viaFriend.data == "+connect_lobby " .. echoRoom,
          "a join through the friends list carries the connect string")
end

testing.run(function()
    joinRequestsBeforeTheFirstPoll()
    search()
    talkToTheBot()
    rejoinInOneFrame()
    laterJoinRequests()
end, function()
    if pollingJoinRequests then
        joinRequests[#joinRequests + 1] = client.pollSteamJoinRequest()
    end
end)

return true
