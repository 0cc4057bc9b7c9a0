-- The `gog` table without Galaxy's user and friends interfaces: neutral results, no errors.
local testing = bridge.script.load("testing")()
local check = testing.check

local gog = bridge.gog
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 2 then
        testing.report()
        return
    end
    if event ~= 1 then return end
    ticks = ticks + 1
    if ticks == 1 then
        check(gog.signInGalaxy() == false, "no sign-in without the user interface")
        check(gog.signInToken("t") == false, "no token sign-in either")
    elseif ticks == 3 then
        check(gog.isAvailable() == false, "not available")
        check(gog.hasSignInFailed() == false, "the refused sign-in did not fail")
        check(gog.getUserID() == "0", "identity 0")
        check(gog.getSessionToken() == "", "no token")
        check(gog.getUserName() == "", "no name")
        check(gog.getFriendUserName("8") == "", "no friend's name")
        check(gog.addFriend("8") == false, "no friend invitation")
        check(gog.isFriend("8") == false, "no friends")
        check(gog.inviteFriendToLobby("8", "1") == false, "no lobby invitation")
        check(gog.listFriends() == nil, "no friends list")
        bridge.core.exit()
    end
end)

return true
