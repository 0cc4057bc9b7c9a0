-- Publishing to the Workshop: creating current and legacy items, setting their fields through
-- update handles, submitting and following the upload. The content folder mod/ (10 bytes) and
-- preview.png (6 bytes) lie in the game folder; legacy items publish the user's cloud files.
local testing = bridge.script.load("testing")()
local check = testing.check

-- How often the stand-in's journal holds the call (a plain text).
local function calls(entry) return testing.occurrences(os.getenv("KVN_STEAM_JOURNAL"), entry) end

local read = testing.readAll

local steam = bridge.steam
local ws = steam.workshop

-- Polls the update every frame until its result arrives; the finished report.
local function finish(handle)
    for _ = 1, 30 do
        coroutine.yield()
        local progress = ws.pollUpdateProgress(handle)
        if progress.resultCode ~= 0 then return progress end
    end
    return {}
end

local function unknown(progress)
    return progress.fileID == "0" and progress.status == 0 and progress.resultCode == 0 and progress.progress == 0
           and progress.progressMax == 1
end

local function creations()
    check(steam.cloud.write("a.dat", "legacy level", false), "the legacy item's file is in the cloud")
    check(ws.create() == 1 and ws.create() == 2 and ws.createLegacy("a.dat") == 3, "creation ids 1, 2 and 3")
    check(calls("SteamAPI_ISteamUGC_CreateItem(4242, 0)") == 2, "two items created for this app")
    check(calls("SteamAPI_ISteamRemoteStorage_PublishWorkshopFile(a.dat, , 4242, a.dat, , 3, [], 0)") == 1,
          "a legacy item publishes its file unlisted, titled by its name")
    local result, id = ws.pollCreationResult(1)
    check(result == 0 and id == "0", "a pending creation polls as 0 and \"0\"")
    result, id = ws.pollCreationResult(99)
    check(result == 0 and id == "0", "an unknown creation polls as 0 and \"0\"")
    check(ws.isLicenseAgreementAccepted() == false, "the agreement is not known to be accepted yet")

    local finished = {}
    for _ = 1, 30 do
        coroutine.yield()
        for creation = 1, 3 do
            if not finished[creation] then
                result, id = ws.pollCreationResult(creation)
                if result ~= 0 then finished[creation] = {result, id} end
            end
        end
        if finished[1] and finished[2] and finished[3] then break end
    end
    for creation = 1, 3 do
        local got = finished[creation] or {}
        check(got[1] == 1 and got[2] == tostring(8999 + creation), "creation " .. creation .. " gives item " .. tostring(got[2]))
        result, id = ws.pollCreationResult(creation)
        check(result == 0 and id == "0", "creation " .. creation .. " is reported once")
    end
    check(ws.isLicenseAgreementAccepted() == true, "the results say no agreement is still to be accepted")
end

local function currentUpdate()
    local handle = ws.updateItemInit("9000", false)
    check(handle:match("^%d+$") ~= nil and handle ~= "0", "an update handle as decimal text")
    local setters = calls("SteamAPI_ISteamUGC_SetItem")
    check(ws.updateItemSet(handle, 0, "x") == false and ws.updateItemSet(handle, 10, "x") == false,
          "fields 0 and 10 are refused")
    check(ws.updateItemSet("424242", 2, "x") == false, "an unknown handle is refused")
    check(calls("SteamAPI_ISteamUGC_SetItem") == setters, "refused fields call nothing")

    local fields = {{1, "mod"}, {2, "Title"}, {3, "Words"}, {4, "preview.png"}, {5, "red,,blue,"}, {6, "english"},
                    {7, "x"}, {7, "2"}, {8, "meta"}, {9, "First version"}}
    for _, field in ipairs(fields) do
        check(ws.updateItemSet(handle, field[1], field[2]) == true, "field " .. field[1] .. " is set")
    end
    check(calls("SteamAPI_ISteamUGC_SetItemTitle(" .. handle .. ", Title)") == 1, "the title goes to the update handle")
    check(calls("SteamAPI_ISteamUGC_SetItemTags(" .. handle .. ", [red|blue])") == 1, "exactly the tags red and blue")
    check(calls("SteamAPI_ISteamUGC_SetItemVisibility(" .. handle .. ", 0)") == 1
          and calls("SteamAPI_ISteamUGC_SetItemVisibility(" .. handle .. ", 2)") == 1, "\"x\" is public and \"2\" private")
    check(calls("SubmitItemUpdate") == 0, "the change note waits for the submission")

    local progress = ws.pollUpdateProgress(handle)
    check(progress.fileID == "9000" and progress.resultCode == 0, "an update not yet submitted")
    check(ws.updateItemFinish(handle) == true, "the submission starts")
    check(calls("SteamAPI_ISteamUGC_SubmitItemUpdate(" .. handle .. ", First version)") == 1, "with the change note")
    progress = ws.pollUpdateProgress(handle)
    check(progress.status == 3 and progress.progress == 8 and progress.progressMax == 16 and progress.resultCode == 0,
          "uploading: half of the content and preview bytes")

    progress = finish(handle)
    check(progress.resultCode == 1 and progress.fileID == "9000", "the submission's result is reported")
    check(unknown(ws.pollUpdateProgress(handle)), "the handle is unknown afterwards")
    check(ws.updateItemFinish(handle) == false, "and cannot be submitted again")

    ws.updatePublications()
    for _ = 1, 30 do
        if ws.isPublicationListUpToDate() then break end
        coroutine.yield()
    end
    local list = ws.listPublications()
    check(#list == 3 and list[1] == "9000" and list[3] == "9002", "the new items are the user's publications")
    local item = ws.getMetadata("9000")
    item = type(item) == "table" and item or {}
    check(item.name == "Title" and item.description == "Words" and item.raw == "meta", "title, description, metadata")
    check(item.tags == "red,blue" and item.visibility == 2, "tags and visibility")
    local preview = (item.imageURLs or {})[1] or ""
    check(preview:match("^file://.*/store/9000/preview%-" .. handle .. "$") ~= nil,
          "the preview is a copy named by the stand-in: " .. preview)

    check(ws.download("9000", true), "the published item downloads")
    for _ = 1, 5 do coroutine.yield() end
    check(read(ws.getInstallPath("9000") .. "/data.txt") == "0123456789", "with the content folder's files")
end

local function legacyUpdate()
    check(steam.cloud.write("b.dat", "second level", false), "the new file is in the cloud")
    local handle = ws.updateItemInit("9002", true)
    check(handle:match("^%d+$") ~= nil and handle ~= "0", "a legacy update handle")
    check(ws.updateItemSet(handle, 6, "english") == false and ws.updateItemSet(handle, 8, "meta") == false,
          "no language and no metadata for a legacy item")
    for _, field in ipairs({{1, "b.dat"}, {2, "Legacy title"}, {5, "old"}, {7, "3"}, {9, "Second"}}) do
        check(ws.updateItemSet(handle, field[1], field[2]) == true, "legacy field " .. field[1] .. " is set")
    end
    check(calls("SteamAPI_ISteamRemoteStorage_UpdatePublishedFileSetChangeDescription(" .. handle .. ", Second)") == 1,
          "a legacy change note goes to Steam at once")
    check(ws.updateItemFinish(handle) == true and calls("SteamAPI_ISteamRemoteStorage_CommitPublishedFileUpdate(" .. handle .. ")") == 1,
          "a legacy update is committed")
    local progress = finish(handle)
    check(progress.resultCode == 1 and progress.fileID == "9002", "the commit's result is reported")

    check(ws.download("9002", false), "the legacy item downloads")
    for _ = 1, 5 do coroutine.yield() end
    check(ws.getLegacyData("9002", -1) == "second level", "with the new file")
end

local function run()
    creations()
    currentUpdate()
    legacyUpdate()
end

testing.run(run)

return true
