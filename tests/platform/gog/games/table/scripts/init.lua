-- The `gog` table in the client over the stand-in Galaxy world: Alice signs in, her friends Bob
-- and Carol are listed, names arrive a frame after they are asked for, invitations are journalled.
local testing = bridge.script.load("testing")()
local check = testing.check

local gog = bridge.gog
local function journal()
    local file = io.open("journal.txt", "r")
    if not file then return {} end
    local lines = {}
    for line in file:lines() do lines[#lines + 1] = line end
    file:close()
    return lines
end
local function count(prefix)
    local n = 0
    for _, line in ipairs(journal()) do
        if line:sub(1, #prefix) == prefix then n = n + 1 end
    end
    return n
end
local function has(line) return testing.has("journal.txt", line) end

local ticks, signedInAt, nameAskedAt = 0, nil, nil
bridge.script.setEventFunction(function(event)
    if event == 2 then
        testing.report()
        return
    end
    if event ~= 1 then return end
    ticks = ticks + 1
    if ticks == 1 then
        check(count("Init(") == 1, "Galaxy was initialised once")
        check(gog.isAvailable() == false, "not available before the sign-in")
        check(gog.getUserID() == "0", "no identity before the sign-in")
        check(gog.getSessionToken() == "", "no token before the sign-in")
        check(gog.signInGalaxy() == true, "the sign-in request is made")
        check(gog.hasSignInFailed() == false, "the sign-in has not failed")
        signedInAt = ticks
    elseif not nameAskedAt and ticks < 60 then
        if not gog.isAvailable() then return end
        check(ticks - signedInAt <= 3, "available a few frames after the sign-in")
        check(gog.getUserID() == "18000000000000000001", "the identity above 2^63, digit for digit")
        check(gog.getUserName() == "Alice", "the user's own name")
        check(gog.getSessionToken() == "alice-token", "the session token")
        check(gog.isFriend("2") and gog.isFriend("3") and not gog.isFriend("4"), "friends are told apart")
        check(gog.getFriendUserName("4") == "", "an unknown user's name is asked for")
        check(count("RequestUserInformation(4, 0)") == 1, "the user's information is requested")
        check(gog.addFriend("junk") == true, "a friend invitation to junk is sent")
        check(has("SendFriendInvitation(0)"), "junk invites identity 0")
        check(gog.isFriend(2) and not gog.isFriend(2.5), "a small whole number is its id, a fractional one none")
        -- A large Lua number arrives printed ("3e+16"): identity 0, not 3 (Carol).
        check(gog.addFriend(30000000000000000) == true and count("SendFriendInvitation(0)") == 2
              and count("SendFriendInvitation(3)") == 0, "a large number given as an id invites identity 0")
        check(gog.inviteFriendToLobby("2", "abc") == true, "a lobby invitation is sent")
        check(has("SendInvitation(2, -connect-lobby-abc)"), "the lobby text follows -connect-lobby- unchanged")
        nameAskedAt = ticks
    elseif nameAskedAt and ticks == nameAskedAt + 1 then
        check(gog.getFriendUserName("4") == "Dave", "the name after the next frame")
        local friends = gog.listFriends()
        check(type(friends) == "table", "the friends list is a table")
        check(#friends.id == 2 and friends.id[1] == "2" and friends.id[2] == "3", "ids in index order")
        check(friends.userName[1] == "Bob" and friends.userName[2] == "Carol", "names in index order")
        check(friends.status[1] == 0 and friends.status[2] == 1, "persona states as numbers")
        check(friends.inGame[1] == 0 and friends.inGame[2] == 1, "inGame as the numbers 0 and 1")

        os.remove("opened.txt")
        check(gog.openStore("a_game") == true, "the store opens when the handler exits with 0")
        local file = io.open("opened.txt", "r")
        local opened = file and file:read("*a") or ""
        if file then file:close() end
        local address = opened:match("^1\n(.*)\n$") or ""
        check(address:match("^https://[^/]+") ~= nil, "one argument: an https address")
        check(address:sub(-15) == "/en/game/a_game", "the store page of a_game: " .. opened)
        check(gog.openStore("refused") == false, "false when the handler exits with 1")
        check(count("ProcessData(") >= ticks - 1, "the object is pumped every frame")
        bridge.core.exit()
    elseif ticks >= 60 then
        check(false, "the sign-in went through within 60 frames")
        bridge.core.exit()
    end
end)

return true
