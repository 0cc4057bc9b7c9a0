-- A proxy in the windowed client (only its game has the network.proxy table) between a TCP
-- server and a UDP upstream: an outside TCP client sends messages too long for UDP (over 65500
-- bytes). Each is dropped with a warning; the link, the proxy and the game go on, and the
-- longest message UDP takes still goes through.
local testing = bridge.script.load("testing")()
local check, waitFor, nextEvent = testing.check, testing.waitFor, testing.nextEvent
local client, server, proxy = bridge.network.client, bridge.network.server, bridge.network.proxy
local log = bridge.config.getString("kvn.game.debug.logging.file.name")

testing.run(function()
    local upstream = server.hostUDP(0)
    local template = client.connectUDP("127.0.0.1", server.getPort(upstream), "template")
    local proxied = server.hostTCP(0)
    local p = proxy.open(template, proxied)
    local outside = client.connectTCP("127.0.0.1", server.getPort(proxied))
    nextEvent(client.poll, outside, 1, "the outside client's connect")
    local relayed = waitFor(function()
        local e = server.poll(upstream)
        if e and e.type == 1 and server.getClientIdentity(upstream, e.clientID) == "template0" then
            return e.clientID
        end
    end, "the proxy's upstream connection")

    client.send(outside, string.rep("x", 65500), 3)
    local e = nextEvent(server.poll, upstream, 3, "the longest message UDP takes")
    check(#(e.message or "") == 65500 and e.clientID == relayed, "a message of 65500 bytes is relayed whole")

    for _, size in ipairs({65501, 65535, 70000}) do
        client.send(outside, string.rep("x", size), 3)
        client.send(outside, "after", 3)
        e = nextEvent(server.poll, upstream, 3, "a relayed message")
        check(e.message == "after" and e.clientID == relayed,
            "a message of " .. size .. " bytes is dropped, the next one relayed")
        local warning = "Dropped a message of " .. size .. " bytes from server client"
        waitFor(function() return testing.occurrences(log, warning) > 0 end, "the warning '" .. warning .. "'")
    end
    server.send(upstream, relayed or -1, "back down", 0)
    e = nextEvent(client.poll, outside, 3, "the relayed reply")
    check(e.message == "back down", "the link still relays downstream")
    check(proxy.isOpen(p) and client.isConnected(outside), "the proxy and the outside client stay")
    client.disconnect(outside)
    proxy.close(p)
    server.close(upstream)
end)

return true
