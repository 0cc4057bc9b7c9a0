-- Hosting a Steam lobby from the windowed client: the lobby ID before and after the lobby exists,
-- directly and through a multi-server, one server per process, the lobby's visibility and data,
-- and ping locations.
local testing = bridge.script.load("testing")()
local check, waitFor, readAll = testing.check, testing.waitFor, testing.readAll

local server = bridge.network.server
local lobbies = bridge.steam.lobby
local ping = bridge.steam.ping
local alice = "76561197960265729"

-- The stand-in's journal of the calls the engine made.
local function journalHas(entry)
    return testing.has(os.getenv("KVN_STEAM_JOURNAL"), entry)
end

local function run()
    local host = server.hostSteam(1, 4)
    check(host >= 0, "hostSteam gives a server handle")
    check(server.getSteamLobbyID(host) == "0", "no lobby before the creation result")
    check(server.hostSteam(1, 4) == -1, "a second server of the process is refused")
    local lobby = waitFor(function()
        local id = server.getSteamLobbyID(host)
        return id ~= "0" and id
    end, "the lobby") or "0"
    check(journalHas("SteamAPI_ISteamMatchmaking_CreateLobby(1, 4)"), "a friends-only lobby for 4 members")
    check(server.getSteamLobbyID(-5) == "", "no lobby for an unknown handle")
    local multi = server.multi.host()
    server.multi.add(multi, "steam", host)
    check(server.getSteamLobbyID(multi) == lobby, "the lobby through a multi-server holding it as \"steam\"")

    lobbies.setVisibility(lobby, true)
    check(journalHas("SteamAPI_ISteamMatchmaking_SetLobbyType(" .. lobby .. ", 1)"), "visible: friends only")
    lobbies.setVisibility(lobby, false)
    check(journalHas("SteamAPI_ISteamMatchmaking_SetLobbyType(" .. lobby .. ", 0)"), "hidden: private")

    lobbies.setMetaData(lobby, "mode", "duel")
    local data = lobbies.getMetaData(lobby)
    local keys = 0
    for _ in pairs(data or {}) do keys = keys + 1 end
    check(keys == 2 and data._LOBBY_OWNER == alice and data.mode == "duel", "the whole data table names the host")
    check(lobbies.getMetaData(lobby, "mode") == "duel", "one value")
    lobbies.unsetMetaData(lobby, "mode")
    check(lobbies.getMetaData(lobby, "mode") == "", "an unset key reads empty")
    check(lobbies.getMetaData("12345", "mode") == nil, "an unknown lobby has no data")

    check(ping.estimatePingTo("junk") == -1000, "junk is no ping location")
    local here = ping.getLocation()
    check(here:find("^kvnping:") ~= nil, "the local ping location")
    check(ping.estimatePingTo(here) >= 0, "a ping estimate to the local location")

    -- The refused second server was logged (the log file is flushed once per frame).
    coroutine.yield()
    check(readAll("../kvn.log"):find("Only one peer-to-peer connection is allowed per application instance", 1, true) ~= nil,
          "the refusal is logged")
end

testing.run(run)

return true
