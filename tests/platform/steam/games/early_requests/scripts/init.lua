-- What a game sees of Steam in its first frames and at Steam's limits: the engine reads Steam
-- Input after the scripts' tick, does not load the statistics by itself, and leaderboard
-- requests made before the leaderboard is found fail at once; cloud names and user lists have
-- their upper bounds.
local testing = bridge.script.load("testing")()
local check = testing.check

local input, stats, lb, cloud = bridge.steam.input, bridge.userStats, bridge.leaderboard, bridge.steam.cloud
local alice = "76561197960265729"

local function run()
    -- The first tick: nothing read from Steam Input yet, the statistics not asked for.
    local first = input.poll()
    check(#first.controllers == 0 and #first.actions == 0, "the first tick sees no controllers")
    local jump = input.registerAction("jump")
    check(#input.poll().actions == 0, "an action registered in this tick is not read yet")

    local daily = lb.find("daily")
    check(daily:getStatus() == 0, "the leaderboard is pending")
    check(daily:getEntriesAbsolute(1, 10):getStatus() == 2, "entries asked of a pending leaderboard fail at once")
    check(daily:submit(lb.createSubmission(5, 1, {}, "")):getStatus() == 2, "a submission to it fails at once")

    check(cloud.getTimestamp("never-written") == 0, "a missing cloud file has timestamp 0")
    check(cloud.write(string.rep("n", 259), "x") == true, "a cloud name of 259 bytes is taken")
    check(cloud.write(string.rep("n", 260), "x") == false, "a cloud name of 260 bytes is refused")
    check(cloud.write("", "x") == false, "an empty cloud name is refused")

    coroutine.yield()
    local state = input.poll()
    check(#state.controllers == 1 and state.actions[1] == state.controllers[1] and state.actions[2] == jump,
          "the next tick reads the controller and the registered action")

    testing.waitFor(function() return daily:getStatus() ~= 0 end, "the leaderboard")
    check(daily:getStatus() == 1, "the leaderboard is found")
    local users = {}
    for i = 1, 101 do users[i] = alice end
    check(daily:getEntriesForUsers(users):getStatus() == 2, "101 users fail at once")
    users[101] = nil
    check(daily:getEntriesForUsers(users):getStatus() == 0, "100 users are asked for")

    for _ = 1, 3 do coroutine.yield() end
    check(not stats.isAvailable() and stats.get("kills") == 0, "no statistics without a refresh")
    stats.refresh()
    testing.waitFor(function() return stats.isAvailable() end, "the statistics")
    check(stats.get("kills") == 3, "the statistics arrive after a refresh")
end

testing.run(run)

return true
