-- A proxy in the windowed client (only its game has the network.proxy table) between a TCP
-- server and a UDP upstream: an outside TCP client sends a message too long for UDP. The
-- message is dropped; the link, the proxy and the game go on.
local testing = bridge.script.load("testing")()
local check, waitFor, nextEvent = testing.check, testing.waitFor, testing.nextEvent
local client, server, proxy = bridge.network.client, bridge.network.server, bridge.network.proxy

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

    client.send(outside, string.rep("x", 70000), 3)
    client.send(outside, "after", 3)
    local e = nextEvent(server.poll, upstream, 3, "a relayed message")
    check(e.message == "after" and e.clientID == relayed, "the long message is dropped, the next one relayed")
    server.send(upstream, relayed or -1, "back down", 0)
    e = nextEvent(client.poll, outside, 3, "the relayed reply")
    check(e.message == "back down", "the link still relays downstream")
    check(proxy.isOpen(p) and client.isConnected(outside), "the proxy and the outside client stay")
    client.disconnect(outside)
    proxy.close(p)
    server.close(upstream)
end)

return true
