-- The `steam` table in the client with Steam switched off: every function answers its neutral
-- value, a wrong array context is still the script's error, the store opens as a web page and the
-- leaderboards are the null ones.
local testing = bridge.script.load("testing")()
local check = testing.check

local steam = bridge.steam
local arrays = bridge.array.getContext()

local function opened()
    local file = io.open("opened.txt", "r")
    if not file then return {} end
    local lines = {}
    for line in file:lines() do lines[#lines + 1] = line end
    file:close()
    return lines
end

-- name, arguments, the values expected without Steam (as text, one word per value)
local cases = {
    {"isAvailable", {}, "false"},
    {"getUserName", {}, '""'},
    {"getFriendUserName", {"76561197960265730"}, '""'},
    {"getUserID", {}, '""'},
    {"getLaunchCommandLine", {}, '""'},
    {"isFriend", {"76561197960265730"}, "false"},
    {"inviteFriendToLobby", {"76561197960265730", "109775241021923456"}, "false"},
    {"getAvatar", {"76561197960265730"}, "0 0 0"},
    {"getAvatarData", {1, arrays, 1}, "false"},
    {"listFriends", {}, "nil"},
    {"getLanguage", {}, '""'},
    {"openUserProfile", {"76561197960265730"}, "false"},
    {"addFriend", {"76561197960265730"}, "false"},
    {"isDeck", {}, "false"},
    {"cloud.isEnabled", {0}, "false"},
    {"cloud.exists", {"save"}, "false"},
    {"cloud.getTimestamp", {"save"}, "0"},
    {"cloud.read", {"save"}, "nil"},
    {"cloud.write", {"save", "data", false}, "false"},
    {"cloud.write", {"save", "data", true}, "false"},
    {"cloud.delete", {"save"}, "false"},
    {"appTicket.request", {"data"}, "false"},
    {"appTicket.poll", {}, "false"},
    {"authTicket.request", {}, "0"},
    {"authTicket.poll", {1}, "false"},
    {"authTicket.release", {1}, "false"},
}

-- The values a call answered, as text.
local function answers(...)
    local words = {}
    for i = 1, select("#", ...) do
        local value = select(i, ...)
        words[i] = value == "" and '""' or tostring(value)
    end
    return table.concat(words, " ")
end

local function lookup(name)
    local value = steam
    for part in name:gmatch("[^.]+") do value = value and value[part] end
    return value
end

local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 2 then
        testing.report()
        return
    end
    if event ~= 1 then return end
    ticks = ticks + 1
    if ticks == 1 then
        for _, case in ipairs(cases) do
            local name, args, expected = case[1], case[2], case[3]
            local fn = lookup(name)
            if type(fn) ~= "function" then
                check(false, name .. " is a function")
            else
                local ok, text = pcall(function() return answers(fn(unpack(args))) end)
                check(ok and text == expected, name .. " answers " .. expected .. ", not " .. tostring(text))
            end
        end

        local ok, message = pcall(steam.getAvatarData, 0, 300, 1)
        check(not ok and tostring(message):find("Attempt to access invalid array context 300", 1, true) == 1,
              "a wrong array context raises its error: " .. tostring(message))

        check(steam.openStore(4242, true) == true, "the store page opens without Steam")
        local pages = opened()
        check(#pages == 1 and pages[1]:sub(-9) == "/app/4242" and pages[1]:sub(1, 8) == "https://",
              "the web page of app 4242 was opened: " .. tostring(pages[1]))
        check(steam.openStore(4294967297, false) == true and opened()[2]:sub(-6) == "/app/1",
              "the app id is an unsigned 32-bit number")

        check(bridge.leaderboard.getStatus() == 3, "the leaderboards are the null ones")
    elseif ticks == 3 then
        bridge.core.exit()
    end
end)

return true
