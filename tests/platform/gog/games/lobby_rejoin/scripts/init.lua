-- What a "reconnect" button does, in the client over the stand-in: in one script call the game
-- sends on its client of a bot's Galaxy lobby, disconnects it, connects a new one to the same lobby
-- and lets a local TCP client in through a proxy, which splits the new client at once. The old
-- client's "lobby left" notice must end neither, and the bot's echo of what the old client sent
-- must reach neither: both connect, stay, and hear the bot echo them.
local testing = bridge.script.load("testing")()
local check, waitFor, nextEvent = testing.check, testing.waitFor, testing.nextEvent

local gog, client, server, proxy = bridge.gog, bridge.network.client, bridge.network.server, bridge.network.proxy
local BotLobby = "17000000000000000101"

local function journalCount(call) return testing.count("journal.txt", call) end

local function run()
    gog.signInGalaxy()
    waitFor(gog.isAvailable, "the sign-in")
    local first = client.connectGalaxy(BotLobby)
    nextEvent(client.poll, first, 1, "the first client's connect")

    local local_ = server.hostTCP(0)
    client.send(first, "before the leave", 1)
    client.disconnect(first)
    local again = client.connectGalaxy(BotLobby)
    check(proxy.open(again, local_) >= 0, "a proxy over the new client")
    local tcp = client.connectTCP("127.0.0.1", server.getPort(local_))

    nextEvent(client.poll, again, 1, "the new client's connect")
    client.send(again, "joined again", 1)
    check(nextEvent(client.poll, again, 3, "the bot's echo").message == "joined again", "the new client talks")
    nextEvent(client.poll, tcp, 1, "the local client's connect")
    client.send(tcp, "through the proxy", 1)
    check(nextEvent(client.poll, tcp, 3, "the echo through the proxy").message == "through the proxy",
          "the split client made at once talks")

    -- Nothing ends them later, and the lobby was left only by the old client.
    for _ = 1, 10 do coroutine.yield() end
    for _, handle in ipairs({again, tcp}) do
        local event = client.poll(handle)
        while event and event.type ~= 2 do event = client.poll(handle) end
        check(event == nil and client.isConnected(handle), "client " .. handle .. " stays connected")
    end
    check(journalCount("LeaveLobby(" .. BotLobby .. ", no listener)") == 1, "the lobby is left once")
    client.disconnect(tcp)
    server.close(local_)
end

testing.run(run)

return true
