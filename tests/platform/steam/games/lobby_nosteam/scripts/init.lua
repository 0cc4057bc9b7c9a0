-- The Steam lobby functions in the windowed client with Steam switched off: creating clients and
-- servers fails with a logged reason, the other functions answer their neutral values.
local passed, failed = 0, 0
local function check(ok, what)
    if ok then passed = passed + 1 else failed = failed + 1; print("FAILED: " .. what) end
end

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

local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 1 then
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
        elseif ticks == 3 then
            -- The log file is flushed once per frame.
            check(logLines("[warning] Error connecting to Steam lobby: The Steam API is not available") == 1,
                  "the failed connection is logged")
            check(logLines("[error] The Steam API is not available") == 1, "the failed hosting is logged")
            bridge.core.exit()
        end
    elseif event == 2 then
        print(string.format("%d passed, %d failed", passed, failed))
    end
end)

return true
