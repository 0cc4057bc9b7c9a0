-- The leaderboard table over Steam: finding, downloading entries with their attached files and
-- uploading scores, details and a file, with the outcome reported by each object's status.
local testing = bridge.script.load("testing")()
local check = testing.check

local function journal() return testing.readAll(os.getenv("KVN_STEAM_JOURNAL")) end

local lb = bridge.leaderboard
local alice = "76561197960265729"

-- Waits, a frame at a time, until the object leaves status 0.
local function settle(object)
    for _ = 1, 20 do
        if object:getStatus() ~= 0 then return object:getStatus() end
        coroutine.yield()
    end
    return object:getStatus()
end

local function run()
    local daily = lb.find("daily")
    check(daily:getStatus() == 0, "a find is pending first")
    check(settle(daily) == 1, "the leaderboard is found")
    check(daily:getEntryCount() == 3, "the leaderboard counts its entries")

    local top = daily:getEntriesAbsolute(1, 10)
    check(settle(top) == 1 and top:getEntryCount() == 3, "three entries downloaded")
    check(top:getEntryRank(0) == 1 and top:getEntryUserName(0) == "Big", "rank and name of the first entry")
    check(top:getEntryUserID(0) == "18014398509481985", "an id above 2^53 keeps its digits")
    check(top:getEntryScore(0) == 70, "the first entry's score")
    local details = top:getEntryAuxiliaryData(0)
    check(#details == 3 and details[1] == 1 and details[3] == 3, "the first entry's details")
    check(top:getEntryUserName(1) == "Bob" and top:getEntryUserID(2) == alice, "the other entries")

    local replay = top:getEntryAttachment(1)
    check(settle(replay) == 1 and replay:getData() == "Bob's replay", "another user's file is downloaded")
    local none = top:getEntryAttachment(0)
    check(none:getStatus() == 3 and none:getData() == "", "an entry without a file has an empty attachment")

    local seventy = {}
    for i = 1, 70 do seventy[i] = i end
    local forced = daily:submit(lb.createSubmission(99.9, 1, seventy, ""))
    check(settle(forced) == 1, "a forced upload is accepted")
    check(journal():find("UploadLeaderboardScore%(%d+, 2, 99, 64 details%)") ~= nil, "99.9 uploads 99 with the first 64 details")

    local worse = daily:submit(lb.createSubmission(50, 0, {}, "zzz"))
    check(settle(worse) == 3 and worse:getEntryCount() == 0, "keep-best with a worse score changes nothing")
    check(journal():find("FileWrite", 1, true) == nil, "no file is written for it")

    local negative = daily:submit(lb.createSubmission(-2.5, 1, {}, ""))
    check(settle(negative) == 1, "a negative score is accepted")
    check(journal():find("UploadLeaderboardScore%(%d+, 2, %-2, 0 details%)") ~= nil, "-2.5 uploads -2")

    local better = daily:submit(lb.createSubmission(60, 0, {}, ""))
    check(settle(better) == 1 and better:getEntryCount() == 1, "a better score gives the user's entry")
    check(better:getEntryUserID(0) == "0" and better:getEntryUserName(0) == "Alice", "the entry names the signed-in user")
    check(better:getEntryRank(0) == 2, "with the new global rank")

    local withFile = daily:submit(lb.createSubmission(65, 1, {}, "abc"))
    check(settle(withFile) == 1, "the file is written, shared and attached")
    local handle = journal():match("FileWrite%(lb_ugc_(%d+), 3 bytes%)")
    check(handle ~= nil, "the file is named after the leaderboard handle")
    check(journal():find("FileShare(lb_ugc_" .. tostring(handle) .. ")", 1, true) ~= nil, "the file is shared")
    check(journal():find("AttachLeaderboardUGC(" .. tostring(handle) .. ", ", 1, true) ~= nil, "and attached")

    local again = daily:getEntriesAbsolute(1, 10)
    settle(again)
    local mine
    for i = 0, again:getEntryCount() - 1 do
        if again:getEntryUserID(i) == alice then mine = i end
    end
    check(mine ~= nil and again:isEntryWithAttachment(mine), "the user's entry carries the file")
    local attached = again:getEntryAttachment(mine or 0)
    check(settle(attached) == 1 and attached:getData() == "abc", "the attached file reads back")
end

testing.run(run)

return true
