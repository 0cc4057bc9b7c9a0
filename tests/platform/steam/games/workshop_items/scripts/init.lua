-- Workshop items over a stand-in world: subscriptions and their notices, item state, downloads
-- into install folders, legacy item files, item details fetched once and the publications of a
-- user who has none. Alice is signed in; every item belongs to Bob.
local testing = bridge.script.load("testing")()
local check, read = testing.check, testing.readAll

-- How often the stand-in's journal holds the call (a plain text).
local function calls(entry) return testing.occurrences(os.getenv("KVN_STEAM_JOURNAL"), entry) end

-- The engine's log, which the test runner writes beside the game folder.
local function logged(line) return testing.occurrences("../kvn.log", line) end

local ws = bridge.steam.workshop

local function contains(list, id)
    for _, value in ipairs(list) do if value == id then return true end end
    return false
end

local function run()
    check(ws.pollSubscriptionUpdate() == true and ws.pollSubscriptionUpdate() == false,
          "the first poll reports a change, the second none")
    local subscribed = ws.listSubscriptions()
    check(#subscribed == 2 and subscribed[1] == "1001" and subscribed[2] == "1003", "subscriptions as decimal text")

    check(ws.getStatus("1001") == 5, "a subscribed, installed item")
    check(ws.getStatus("1003") == 7, "a subscribed, installed legacy item")
    check(ws.getStatus("1002") == 0 and ws.getStatus("9999") == 0, "items neither subscribed nor installed")
    check(ws.getStatus(1001) == 5, "a small whole number prints as the item's id")
    check(ws.getStatus(1001.5) == 0 and ws.getInstallPath(1001.5) == "", "a fractional number names no item")
    local castle = ws.getInstallPath("1001")
    check(castle:find("/content/4242/1001$") ~= nil and read(castle .. "/readme.txt") == "castle",
          "an installed item's folder holds its files")
    check(ws.getInstallPath("1002") == "", "an item not installed has no folder")
    check(ws.getInstallPath("1003"):find("/1003/level.dat$") ~= nil, "a legacy item's path is its file")

    check(ws.getLegacyData("1003", 0) == "", "limit 0 reads nothing")
    check(ws.getLegacyData("1003", -1) == "LEVELDATA", "a negative limit reads the whole file")
    check(ws.getLegacyData("1003", 3) == "LEV", "a limit reads that many bytes")
    check(ws.getLegacyData("1003", 100) == "LEVELDATA", "a limit past the end reads the file")
    check(ws.getLegacyData("1001", -1) == "" and ws.getLegacyData("1002", -1) == "",
          "no data for a current item or one not installed")

    check(ws.download("1002", true) == true and ws.download("1004", false) == true, "downloads start")
    check(ws.getStatus("1002") == 16, "a download in progress")

    check(ws.getMetadata("1001") == nil, "details are loading at first")
    check(calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(1001)") == 1, "one details query starts")
    check(ws.getMetadata("1001") == nil, "still loading")
    check(calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(1001)") == 1, "asking again starts no query")
    check(ws.getMetadata("1005") == nil, "the failing query is loading at first")

    ws.updatePublications()
    check(ws.isPublicationListUpToDate() == false, "a refresh is under way")

    -- Frames until everything has arrived; the subscription poll is watched on every frame.
    local changes, listAtChange = 0, nil
    local metadata, failing
    for _ = 1, 60 do
        coroutine.yield()
        if ws.pollSubscriptionUpdate() then
            changes = changes + 1
            listAtChange = listAtChange or ws.listSubscriptions()
        end
        metadata, failing = ws.getMetadata("1001"), ws.getMetadata("1005")
        if changes > 0 and type(metadata) == "table" and failing == false and ws.isPublicationListUpToDate()
            and ws.getStatus("1002") == 5 then
            break
        end
    end

    check(changes == 1, "one change reported, for this app's notice only: " .. changes)
    check(listAtChange and #listAtChange == 3 and listAtChange[3] == "1002" and not contains(listAtChange, "1004"),
          "the change reported is this app's subscription")
    check(ws.pollSubscriptionUpdate() == false, "a change is reported once")

    check(type(metadata) == "table", "the details arrive as a table")
    metadata = type(metadata) == "table" and metadata or {}
    check(metadata.fileID == "1001" and metadata.name == "Castle" and metadata.description == "A castle on a hill",
          "id, title and description")
    check(metadata.uploader == "76561197960265730", "the owner's id as text")
    check(metadata.raw == "castle-meta" and metadata.tags == "map,large" and metadata.filename == "",
          "metadata text, tags and file name")
    check(metadata.visibility == 1 and metadata.timestampCreate == 1600000000 and metadata.timestampUpdate == 1600000100,
          "visibility and times")
    local images = metadata.imageURLs or {}
    check(#images == 3 and images[1] == "https://img.test/1001/main.png" and images[2] == "https://img.test/1001/a.png"
          and images[3] == "https://img.test/1001/b.png", "image previews only, the main one first")
    local keys = metadata.keyValue or {}
    check(keys.mode == "ctf" and keys.size == "big", "the first value of a repeated key")
    check(type(metadata.dependencies) == "table" and #metadata.dependencies == 0, "no dependencies")
    check(type(ws.getMetadata("1001")) == "table" and calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(1001)") == 1,
          "a loaded record is answered without a new query")

    check(failing == false and ws.getMetadata("1005") == false, "a failed query answers false")
    check(calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(1005)") == 1, "a failed query is not repeated")

    check(ws.isPublicationListUpToDate() == true and #ws.listPublications() == 0,
          "a user without publications gets an up-to-date empty list")
    check(calls("SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(") == 1
          and calls("SteamAPI_ISteamUGC_CreateQueryUserUGCRequest(1, 0, 10, 1, 4242, 4242, 1)") == 1,
          "one page of the user's items is asked for")

    local tower = ws.getInstallPath("1002")
    check(ws.getStatus("1002") == 5 and read(tower .. "/tower.txt") == "tower",
          "the downloaded item is installed (and subscribed by now)")
    check(ws.getStatus("1004") == 0 and ws.getInstallPath("1004") == "", "a failed download installs nothing")

    coroutine.yield() -- the log is written out once a frame
    check(logged("Downloading item 1002 from the workshop...") == 1 and logged("Downloading item 1004 from the workshop...") == 1,
          "downloads are logged")
    check(logged("Workshop item 1002 downloaded successfully to path '" .. tower .. "'") == 1, "a finished download is logged")
    check(logged("Failed to download workshop item 1004 (error code 16)") == 1, "a failed download is logged")
    check(logged("Failed to download metadata for item 1005") == 1, "a failed query is logged")
    check(logged("Subscribed item list changed") == 1, "the other app's notice is ignored")
end

testing.run(run)

return true
