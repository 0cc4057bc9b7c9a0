-- Join requests and the invitation overlay in the client over the stand-in, whose world has no
-- matchmaking: listening starts with the first poll, a lobby invitation reads as its lobby and any
-- other text as a rich-presence join; without matchmaking no lobby is joined, hosted or found.
local testing = bridge.script.load("testing")()
local check, waitFor = testing.check, testing.waitFor

local gog, client, server = bridge.gog, bridge.network.client, bridge.network.server

-- The stand-in's journal of the calls the engine made, one a line.
local function has(line) return testing.has("journal.txt", line) end

local function run()
    check(client.pollGalaxyJoinRequest() == nil, "nothing before listening starts")

    gog.lobby.openInvitationOverlay("12")
    check(has("ShowOverlayInviteDialog(-connect-lobby-12)"), "the overlay opens with -connect-lobby-12")

    check(client.connectGalaxy("17000000000000000101") == -1, "connectGalaxy answers -1 without matchmaking")
    check(server.hostGalaxy(2, 4) == -1, "hostGalaxy answers -1 without matchmaking")
    gog.lobby.query()
    local records = gog.lobby.pollQueryResult()
    check(type(records) == "table" and #records == 0 and next(records) == nil,
          "a search without matchmaking is done at once, empty")

    -- The bot sends the overlay's text as a join request, then another text.
    local request = waitFor(client.pollGalaxyJoinRequest, "the lobby join request") or {}
    check(request.type == "lobby" and request.data == "12", "the overlay's text reads as lobby 12")
    check(client.pollGalaxyJoinRequest() == nil, "a request comes back once")
    request = waitFor(client.pollGalaxyJoinRequest, "the other join request") or {}
    check(request.type == "richPresence" and request.data == "+connect 127.0.0.1:5000",
          "another text is a rich-presence join with the text")
    check(client.pollGalaxyJoinRequest() == nil, "then nothing")
end

testing.run(run)

return true
