-- The user's publications gathered page by page: Alice has published 120 items for this game
-- (plus one for another game; Bob has one), which arrive 50 to a page.
local testing = bridge.script.load("testing")()
local check = testing.check

-- How often the stand-in's journal holds the call (a plain text).
local function calls(entry) return testing.occurrences(os.getenv("KVN_STEAM_JOURNAL"), entry) end

local ws = bridge.steam.workshop
local pageQuery = "SteamAPI_ISteamUGC_CreateQueryUserUGCRequest("

local function settle()
    for _ = 1, 60 do
        if ws.isPublicationListUpToDate() then return true end
        coroutine.yield()
    end
    return false
end

-- Exactly the items 5001 to 5120, in creation order.
local function allInOrder(list)
    if #list ~= 120 then return false end
    for i = 1, 120 do
        if list[i] ~= tostring(5000 + i) then return false end
    end
    return true
end

local function run()
    check(ws.isPublicationListUpToDate() == false and #ws.listPublications() == 0, "nothing gathered at first")
    ws.updatePublications()
    check(settle(), "the refresh ends up to date")
    local list = ws.listPublications()
    check(allInOrder(list), "120 ids in creation order, not " .. #list)
    check(calls(pageQuery) == 3 and calls(pageQuery .. "1, 0, 10, 1, 4242, 4242, 3)") == 1,
          "three pages asked for, not " .. calls(pageQuery))

    local item = ws.getMetadata("5077")
    check(type(item) == "table" and item.name == "Item 77" and item.uploader == "76561197960265729",
          "the pages fill the details")
    check(calls("SteamAPI_ISteamUGC_CreateQueryUGCDetailsRequest(") == 0, "without a details query")

    -- A second refresh while the first waits for its second page.
    ws.updatePublications()
    for _ = 1, 10 do
        if #ws.listPublications() > 0 then break end
        coroutine.yield()
    end
    check(#ws.listPublications() == 50 and ws.isPublicationListUpToDate() == false, "the first refresh is half way")
    ws.updatePublications()
    check(#ws.listPublications() == 0 and ws.isPublicationListUpToDate() == false, "a new refresh starts afresh")
    check(settle(), "the new refresh ends up to date")
    for _ = 1, 3 do coroutine.yield() end -- a cancelled page would have arrived by now
    list = ws.listPublications()
    check(allInOrder(list), "only the new refresh's pages fill the list: " .. #list .. " ids")
    check(calls(pageQuery) == 3 + 2 + 3, "pages asked for: " .. calls(pageQuery))
    check(calls("SteamAPI_ISteamUGC_ReleaseQueryUGCRequest(") == calls("SteamAPI_ISteamUGC_SendQueryUGCRequest("),
          "every page's query is released, the cancelled one too")
end

testing.run(run)

return true
