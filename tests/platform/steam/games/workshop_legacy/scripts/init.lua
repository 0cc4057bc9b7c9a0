-- Legacy Workshop files written to the cloud and shared, the Workshop legal agreement (the
-- overlay is off; status answers come for another app, then accepted, then accepted but needing
-- action, then accepted), app dependencies and playtime tracking.
local testing = bridge.script.load("testing")()
local check = testing.check

local occurrences = testing.occurrences
-- How often the stand-in's journal holds the call, and the engine's log (beside the game folder) the line.
local function calls(entry) return occurrences(os.getenv("KVN_STEAM_JOURNAL"), entry) end
local function logged(line) return occurrences("../kvn.log", line) end

local steam = bridge.steam
local ws = steam.workshop

local function written(name)
    for _ = 1, 20 do
        if ws.getLegacyFileWriteStatus(name) ~= 1 then break end
        coroutine.yield()
    end
    return ws.getLegacyFileWriteStatus(name)
end

local function legacyFiles()
    check(ws.getLegacyFileWriteStatus("level.dat") == 0, "an unknown file")
    ws.writeLegacyFile("level.dat", "abc")
    check(ws.getLegacyFileWriteStatus("level.dat") == 1, "a write in progress")
    ws.writeLegacyFile("level.dat", "xyz")
    check(calls("SteamAPI_ISteamRemoteStorage_FileWriteAsync(level.dat, ") == 1, "a second write in progress changes nothing")
    check(written("level.dat") == 2, "written and shared")
    check(calls("SteamAPI_ISteamRemoteStorage_FileShare(level.dat)") == 1 and steam.cloud.read("level.dat") == "abc",
          "the first contents are shared")

    ws.writeLegacyFile("level.dat", "abc")
    check(ws.getLegacyFileWriteStatus("level.dat") == 1, "once done, a new write starts")
    check(calls("SteamAPI_ISteamRemoteStorage_FileWriteAsync(level.dat, ") == 2, "and goes to Steam")
    check(written("level.dat") == 2, "identical contents count as shared")
    ws.writeLegacyFile("level.dat", "abcd")
    check(written("level.dat") == 2 and steam.cloud.read("level.dat") == "abcd", "new contents are shared")

    local long = string.rep("n", 300)
    ws.writeLegacyFile(long, "x")
    check(ws.getLegacyFileWriteStatus(long) == 3, "a write Steam refuses fails at once")
    coroutine.yield() -- the log is written out once a frame
    check(logged("Legacy file contents for level.dat are identical") == 1, "identical contents are logged once")
    check(logged("Failed to start upload for legacy file " .. long) == 1, "the refused write is logged")
end

local function afterAnswer()
    ws.updateLicenseAgreementStatus()
    for _ = 1, 5 do coroutine.yield() end
    return ws.isLicenseAgreementAccepted()
end

local function agreement()
    check(ws.showLicenseAgreement() == false and calls("ShowWorkshopEULA") == 0,
          "with the overlay off the agreement is not shown and Steam not asked")
    check(ws.isLicenseAgreementAccepted() == false, "not known to be accepted at first")
    check(afterAnswer() == false, "an answer for another app changes nothing")
    check(afterAnswer() == true, "accepted")
    check(afterAnswer() == false, "accepted but needing action")
    check(afterAnswer() == true, "accepted again")
    check(calls("SteamAPI_ISteamUGC_GetWorkshopEULAStatus()") == 4, "four status requests")
end

local function playtime()
    ws.trackPlaytime({"5"}, true)
    check(calls("SteamAPI_ISteamUGC_StartPlaytimeTracking(5)") == 1, "one id is tracked")
    ws.trackPlaytime({7}, true)
    check(calls("SteamAPI_ISteamUGC_StartPlaytimeTracking(0)") == 1, "a number instead of text reads as id 0")
    ws.trackPlaytime({"5", " 18446744073709551615x"}, false)
    check(calls("SteamAPI_ISteamUGC_StopPlaytimeTracking(5,18446744073709551615)") == 1, "tracking stops for both, in order")
    local before = calls("PlaytimeTracking(")
    local ok, message = pcall(ws.trackPlaytime, 3, true)
    check(not ok and tostring(message):find("attempt to get length of a number value", 1, true) ~= nil,
          "a number has no length: " .. tostring(message))
    check(calls("PlaytimeTracking(") == before, "and nothing is sent")

    ws.setAppDependency("5", 480, true)
    ws.setAppDependency("5", 480, false)
    check(calls("SteamAPI_ISteamUGC_AddAppDependency(5, 480)") == 1 and calls("SteamAPI_ISteamUGC_RemoveAppDependency(5, 480)") == 1,
          "app dependencies are added and removed")
end

local function run()
    legacyFiles()
    agreement()
    playtime()
end

testing.run(run)

return true
