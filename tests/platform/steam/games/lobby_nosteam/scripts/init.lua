-- The Steam lobby functions in the windowed client with Steam switched off: creating clients and
-- servers fails with a logged reason, the other functions answer their neutral values.
local testing = bridge.script.load("testing")()
local check = testing.check

local client = bridge.network.client
local server = bridge.network.server
local lobbies = bridge.steam.lobby
local lobby = "109775241021923500"

local function logLines(text)
    local file = io.open("../kvn.log", "r")
    if not file then return 0 end
    local count = 0
    for line in file:lines() do
        if line:find(text, 1, true) then count = count + 1 end
    end
    file:close()
    return count
end

testing.run(function()
    check(client.connectSteam(lobby) == -1, "connectSteam fails")
    check(server.hostSteam(1, 4) == -1, "hostSteam fails")
    check(client.pollSteamJoinRequest() == nil, "no join requests")
    check(lobbies.query({resultLimit = 5}) == -1, "no search")
    check(lobbies.pollQueryResult(0) == nil, "no search results")
    check(lobbies.getMetaData(lobby) == nil and lobbies.getMetaData(lobby, "name") == nil, "no lobby data")
    lobbies.setMetaData(lobby, "k", "v")
    lobbies.setVisibility(lobby, true)
    lobbies.setJoinable(lobby, false)
    check(bridge.steam.ping.getLocation() == "", "no ping location")
    check(bridge.steam.ping.estimatePingTo("kvnping:1:1") == -1000, "no ping estimate")
    check(bridge.steam.initAuthentication() == false, "no relay authentication")

    -- The log file is flushed once per frame.
    coroutine.yield()
    coroutine.yield()
    check(logLines("[warning] Error connecting to Steam lobby: The Steam API is not available") == 1,
          "the failed connection is logged")
    check(logLines("[error] The Steam API is not available") == 1, "the failed hosting is logged")
end)

return true
