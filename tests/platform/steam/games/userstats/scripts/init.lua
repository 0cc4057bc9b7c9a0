-- The userStats table over Steam: the statistics arrive a frame after a refresh for this user and
-- game only, numbers are truncated to 32-bit integers, and the world's maximum makes increase()
-- fall back to one step.
local testing = bridge.script.load("testing")()
local check = testing.check

-- The stand-in's journal of the calls the engine made.
local function journalHas(entry) return testing.has(os.getenv("KVN_STEAM_JOURNAL"), entry) end

local stats = bridge.userStats
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 1 then
            check(not stats.isAvailable(), "not available before the statistics arrive")
            check(stats.get("kills") == 0, "reads answer 0 before the statistics arrive")
            check(stats.achieve("a") == false, "writes are refused before the statistics arrive")
            stats.refresh() -- answered for another user
        elseif ticks == 2 then
            check(not stats.isAvailable(), "an answer for another user changes nothing")
            stats.refresh() -- answered for another game
        elseif ticks == 3 then
            check(not stats.isAvailable(), "an answer for another game changes nothing")
            stats.refresh()
        elseif ticks == 4 then
            check(stats.isAvailable(), "available a frame after the refresh")
            check(stats.get("kills") == 3, "the stored value is read")
            stats.set("kills", 12.9)
            check(journalHas("SteamAPI_ISteamUserStats_SetStatInt32(kills, 12)"), "12.9 is written as 12")
            check(stats.get("kills") == 3, "a value above the maximum is refused")
            stats.set("kills", -12.9)
            check(journalHas("SteamAPI_ISteamUserStats_SetStatInt32(kills, -12)"), "-12.9 is written as -12")
            check(stats.get("kills") == -12, "-12 is stored")
            stats.set("kills", 3)
            stats.increase("kills", 10)
            check(stats.get("kills") == 4, "increase over the maximum goes up by one")
            stats.achieveProgress("a", 3.7, 10)
            check(journalHas("SteamAPI_ISteamUserStats_IndicateAchievementProgress(a, 3, 10)"), "progress passes 3 and 10")
            check(stats.achieve("a") == true and stats.isAchieved("a"), "achieved once available")
            check(stats.unachieve("a") == true and not stats.isAchieved("a"), "cleared again")
            stats.upload()
            check(journalHas("SteamAPI_ISteamUserStats_StoreStats()"), "upload stores the statistics")
            stats.refresh() -- answered with a failure
        elseif ticks == 6 then
            check(stats.isAvailable(), "a later failed answer leaves the statistics available")
            bridge.core.exit()
        end
    elseif event == 2 then
        testing.report()
    end
end)

return true
