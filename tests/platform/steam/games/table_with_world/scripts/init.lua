-- The `steam` table in the client over a stand-in Steam world: Alice is signed in; her friends
-- are Bob (in this game, in a lobby), Carol (in another game, her avatar still loading) and Dave
-- (not in a game). Cloud files, both kinds of ticket and the overlay go through the stand-in.
local ffi = require("ffi")
ffi.cdef(bridge.script.getFFIHeader())
local C = ffi.C

local testing = bridge.script.load("testing")()
local check = testing.check

local steam = bridge.steam
local alice, bob, carol, dave = "76561197960265729", "76561197960265730", "76561197960265731", "76561197960265732"
local lobby = "109775241021923456"

local function lines(name)
    local file = io.open(name, "r")
    if not file then return {} end
    local found = {}
    for line in file:lines() do found[#found + 1] = line end
    file:close()
    return found
end

local ticks = 0
local appTicket, firstTicket, failingTicket, ticketBytes
local asyncData = string.rep("async-", 100) .. "\0end"

local function firstFrame()
    check(steam.isAvailable(), "Steam is available")
    check(steam.getUserName() == "Alice", "the user's name")
    check(steam.getUserID() == alice, "the user's decimal id")
    print("user " .. steam.getUserName() .. " " .. steam.getUserID())
    check(steam.getFriendUserName(bob) == "Bob", "a friend's name")
    check(steam.getFriendUserName("not a number") == "", "id 0 has no name")
    check(steam.isFriend(bob) and not steam.isFriend(alice), "friendship")
    check(steam.getLanguage() == "german", "the language")
    check(steam.getLaunchCommandLine() == "+connect_lobby " .. lobby, "the launch command line")
    check(steam.isDeck() == true, "the Steam Deck flag")
    check(steam.inviteFriendToLobby(bob, lobby) == true, "an invitation is sent")
    -- A 64-bit id given as a Lua number arrives printed ("7.6561197960266e+16"): no id, not 7.
    check(steam.inviteFriendToLobby(tonumber(bob), lobby) == false, "a user id given as a number invites nobody")
    check(steam.inviteFriendToLobby(bob, tonumber(lobby)) == false, "a lobby id given as a number is no lobby")

    local friends = steam.listFriends()
    local keys = {"id", "userName", "richPresence", "status", "inGame", "lobby"}
    local arrays = 0
    for _ in pairs(friends or {}) do arrays = arrays + 1 end
    check(arrays == 6, "six arrays of friends")
    for _, key in ipairs(keys) do check(type(friends[key]) == "table", "the array " .. key) end
    check(friends.id[1] == bob and friends.id[2] == carol and friends.id[3] == dave and friends.id[4] == nil,
          "the friends in the platform's order")
    check(friends.userName[1] == "Bob" and friends.userName[3] == "Dave", "friends' names")
    check(friends.inGame[1] == 1 and friends.inGame[2] == -1 and friends.inGame[3] == 0, "where the friends play")
    check(friends.lobby[1] == lobby and friends.lobby[2] == "0" and friends.lobby[3] == "0", "the friends' lobbies")
    check(friends.richPresence[1] == "In the menu" and friends.richPresence[2] == nil and friends.richPresence[3] == nil,
          "rich presence under the engine's key only")
    check(friends.status[1] == 1 and friends.status[2] == 3 and friends.status[3] == 0, "persona states")

    local w, h, image = steam.getAvatar(carol)
    check(w == 0 and h == 0 and image == -1, "a loading avatar")
    w, h, image = steam.getAvatar(bob)
    check(w == 2 and h == 1 and image > 0, "a loaded avatar's size")
    local context = bridge.array.getContext()
    local id = C.kvnC_array_new(context, 8)
    check(steam.getAvatarData(image, context, id) == true, "the avatar's pixels are copied")
    local info = C.kvnC_array_getArrayInfo(context, id)
    check(ffi.string(info.data, 8) == "\255\0\0\128\0\255\0\255", "the avatar's RGBA bytes")
    check(steam.getAvatarData(image, context, id + 1000) == false, "a missing array")
    local small = C.kvnC_array_new(context, 4)
    check(steam.getAvatarData(image, context, small) == false, "an array too small for the image")

    check(steam.cloud.isEnabled(0), "the cloud is enabled")
    check(steam.cloud.write("sync.sav", "hello\0world", false), "a synchronous write")
    check(steam.cloud.write("async.sav", asyncData, true), "an asynchronous write starts")
    check(steam.cloud.exists("sync.sav") and not steam.cloud.exists("async.sav"), "only the synchronous file exists yet")
    check(steam.cloud.getTimestamp("sync.sav") > 1600000000, "the write's time")
    check(steam.cloud.read("sync.sav") == "hello\0world", "a read gives the same bytes")
    check(steam.cloud.read("missing.sav") == nil, "a missing file reads as nil")
    check(steam.cloud.write("empty.sav", "", false) and steam.cloud.read("empty.sav") == nil, "an empty file reads as nil")
    check(steam.cloud.write("../../outside", "x", false) and steam.cloud.read("../../outside") == "x",
          "a name with dots is only a name")
    check(steam.cloud.delete("sync.sav") and not steam.cloud.exists("sync.sav"), "a delete")
    check(steam.cloud.delete("sync.sav") == false, "a second delete")

    check(steam.appTicket.poll() == nil, "no app ticket before a request")
    check(steam.appTicket.request("sealed"), "an app ticket is requested")
    check(steam.appTicket.poll() == nil, "the app ticket waits for its answer")

    check(steam.authTicket.poll(0) == false, "ticket 0 is no ticket")
    firstTicket = steam.authTicket.request()
    failingTicket = steam.authTicket.request()
    check(firstTicket > 0 and failingTicket > 0 and firstTicket ~= failingTicket, "two ticket handles")
    check(steam.authTicket.poll(firstTicket) == nil, "a new ticket is pending")

    check(steam.openStore(4242, true) == true, "the store opens in the overlay")
    check(steam.openUserProfile(bob) == true and steam.addFriend(dave) == true, "overlay pages for users")
    local pages = lines("overlay-pages.txt")
    check(pages[1] == "store 4242 2" and pages[2] == "steamid " .. bob and pages[3] == "friendadd " .. dave,
          "the overlay pages: " .. table.concat(pages, ", "))
    check(#lines("opened.txt") == 0, "no web page is opened while the overlay is on")
end

local function secondFrame()
    check(steam.cloud.exists("async.sav") and steam.cloud.read("async.sav") == asyncData,
          "the asynchronous write arrived whole")
    appTicket = steam.appTicket.poll()
    check(type(appTicket) == "string" and #appTicket > 0, "the app ticket arrived")
    ticketBytes = steam.authTicket.poll(firstTicket)
    check(type(ticketBytes) == "string" and #ticketBytes > 0, "the confirmed ticket's bytes")
    check(steam.authTicket.poll(failingTicket) == false, "a failed ticket polls false")
    check(steam.authTicket.poll(99999) == false, "an unknown ticket polls false")
end

local function thirdFrame()
    check(steam.appTicket.poll() == appTicket, "the app ticket on every poll")
    check(steam.authTicket.poll(firstTicket) == ticketBytes, "the ticket on every poll")
    check(steam.authTicket.release(firstTicket) == true, "a release")
    check(steam.authTicket.release(firstTicket) == false, "a second release")
    check(steam.authTicket.poll(firstTicket) == false, "a released ticket polls false")
    check(steam.authTicket.release(failingTicket) == true, "a failed ticket is released too")
end

bridge.script.setEventFunction(function(event)
    if event == 2 then
        testing.report()
        return
    end
    if event ~= 1 then return end
    ticks = ticks + 1
    if ticks == 1 then
        firstFrame()
    elseif ticks == 2 then
        secondFrame()
    elseif ticks == 3 then
        thirdFrame()
    elseif ticks == 5 then
        -- The engine's log file (the test runner puts it beside the game folder).
        local failures, secrets = 0, 0
        for _, line in ipairs(lines("../kvn.log")) do
            if line:find("Failed to retrieve auth session ticket (2)", 1, true) then failures = failures + 1 end
            if line:find("kvn-session", 1, true) or (ticketBytes and line:find(ticketBytes, 1, true)) then
                secrets = secrets + 1
            end
        end
        check(failures == 1, "the failed ticket is logged once, not " .. failures .. " times")
        check(secrets == 0, "no ticket bytes in the log")
        bridge.core.exit()
    end
end)

return true
