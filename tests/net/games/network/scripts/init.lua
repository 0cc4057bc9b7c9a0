-- Network test game. Hosts servers, connects clients to them (over UDP, TCP and a multi-server),
-- exchanges messages, checks the polled event tables, talks to itself over the IPC socket through
-- a Python sender and, where the game has the network.proxy table, relays a client through a
-- proxy. Prints one line per failure and ends with "N passed, N failed", then asks to exit.

local client = bridge.network.client
local server = bridge.network.server
local multi = bridge.network.server.multi
local proxy = bridge.network.proxy
local ipc = bridge.ipc

passed, failed, done = 0, 0, false

local function check(ok, what)
    if ok then
        passed = passed + 1
    else
        failed = failed + 1
        print("FAILED: " .. what)
    end
end

-- Runs f once per tick until it answers a true value; nil after too many ticks. A slow machine
-- (sanitizers, load) can run ticks back to back to catch up, so it also waits at least 20 s.
local function waitFor(f, what, ticks)
    local started = os.time()
    local ticked = 0
    while true do
        local value = f()
        if value then
            return value
        end
        ticked = ticked + 1
        if ticked >= (ticks or 20000) and os.time() - started >= 20 then
            break
        end
        coroutine.yield()
    end
    check(false, "timed out waiting for " .. what)
end

-- The next event of the given type (others are skipped), or nil.
local function nextEvent(poll, handle, kind, what)
    return waitFor(function()
        local event = poll(handle)
        while event and event.type ~= kind do
            event = poll(handle)
        end
        return event
    end, what)
end

local function testTcp()
    local s = server.hostTCP(0)
    check(s >= 0, "hostTCP gives a handle")
    local port = server.getPort(s)
    check(port > 0, "a TCP server on port 0 reports the port the system chose")
    local c = client.connectTCP("127.0.0.1", port)
    check(c >= 0 and client.isConnecting(c), "connectTCP answers a connecting handle at once")

    local e = nextEvent(client.poll, c, 1, "the TCP client's connect event") or {}
    check(e.clientID == nil and e.disconnectType == 0 and e.message == "" and type(e.timestamp) == "number",
          "a client event has no clientID, disconnect type 0, no message and a time stamp")
    check(client.isConnected(c), "isConnected after the connect event")
    local se = nextEvent(server.poll, s, 1, "the TCP server's connect event") or {}
    check(se.clientID == 0, "the first TCP client gets ID 0")
    check(server.isClientConnected(s, 0), "isClientConnected")
    check(server.getClientIdentity(s, 0):match("^127%.0%.0%.1:%d+$") ~= nil, "a TCP identity is address:port")

    client.send(c, "ping\0bytes", 0)
    local m = nextEvent(server.poll, s, 3, "the TCP message") or {}
    check(m.message == "ping\0bytes" and m.clientID == 0, "the server gets every byte with the client ID")
    server.send(s, 0, "pong", 1)
    m = nextEvent(client.poll, c, 3, "the TCP reply") or {}
    check(m.message == "pong" and m.clientID == nil, "the client gets the reply")
    check(client.isMessageModeSupported(c, 3) and not client.isMessageModeSupported(c, 4), "TCP message modes")
    check(client.getLatency(c) == 0, "TCP latency is zero")

    server.disconnectClient(s, 0)
    local d = nextEvent(server.poll, s, 2, "the server-side disconnect") or {}
    check(d.clientID == 0 and d.disconnectType == 1, "disconnectClient reports reason 1 on the server")
    d = nextEvent(client.poll, c, 2, "the client's disconnect") or {}
    check(d.disconnectType == 2, "the client sees the peer's notice as reason 2")
    waitFor(function() return not client.isConnected(c) and client.getDebugInfo(c, 0) == "" and client.poll(c) == nil end,
            "the ended client to leave its table")

    server.close(s)
    check(server.getPort(s) == -1 and server.reserveClientID(s) == -1, "a closed server's handle is invalid")
    check(client.poll(c) == nil and client.getLatency(c) == 0, "an invalid client handle answers neutral values")
end

local function testUdp()
    local s = server.hostUDP(0)
    local port = server.getPort(s)
    check(s >= 0 and port > 0, "hostUDP")
    local c = client.connectUDP("127.0.0.1", port, "lua client")
    nextEvent(client.poll, c, 1, "the UDP client's connect event")
    local se = nextEvent(server.poll, s, 1, "the UDP server's connect event") or {}
    check(server.getClientIdentity(s, se.clientID or -1) == "lua client", "the UDP identity reaches the server")
    check(client.isMessageModeSupported(c, 0) and not client.isMessageModeSupported(c, 1), "UDP message modes")

    client.send(c, "over udp", 0)
    local m = nextEvent(server.poll, s, 3, "the UDP message") or {}
    check(m.message == "over udp" and m.clientID == se.clientID, "UDP message to the server")
    server.send(s, se.clientID or -1, "udp reply", 0)
    m = nextEvent(client.poll, c, 3, "the UDP reply") or {}
    check(m.message == "udp reply", "UDP message to the client")

    client.disconnect(c)
    check(client.poll(c) == nil and not client.isConnected(c) and not client.isConnecting(c),
          "a disconnected client's handle is invalid at once")
    local d = nextEvent(server.poll, s, 2, "the UDP server-side disconnect") or {}
    check(d.disconnectType == 2 and d.clientID == se.clientID, "the UDP server sees the client leave")
    server.close(s)
end

local function testMulti()
    local m = multi.host()
    check(m >= 0 and server.getPort(m) == 0, "multi.host gives a handle without a port")
    local u = server.hostUDP(0)
    local t = server.hostTCP(0)
    local udpPort, tcpPort = server.getPort(u), server.getPort(t)
    multi.add(m, "udp", u)
    multi.add(m, "tcp", t)
    check(server.getPort(u) == -1 and server.getPort(t) == -1, "added servers leave the table")

    local uc = client.connectUDP("127.0.0.1", udpPort, "multi udp")
    local e = nextEvent(server.poll, m, 1, "the multi-server's first connect") or {}
    check(e.clientID == 0, "the UDP client is multi client 0")
    local tc = client.connectTCP("127.0.0.1", tcpPort)
    e = nextEvent(server.poll, m, 1, "the multi-server's second connect") or {}
    check(e.clientID == 1, "the TCP client is multi client 1")
    check(server.getClientIdentity(m, 0) == "multi udp", "identities are routed")

    server.send(m, 0, "to udp", 0)
    server.send(m, 1, "to tcp", 0)
    e = nextEvent(client.poll, uc, 3, "the routed UDP message") or {}
    check(e.message == "to udp", "multi client 0 is the UDP client")
    e = nextEvent(client.poll, tc, 3, "the routed TCP message") or {}
    check(e.message == "to tcp", "multi client 1 is the TCP client")
    client.send(tc, "from tcp", 0)
    e = nextEvent(server.poll, m, 3, "the TCP client's message through the multi-server") or {}
    check(e.clientID == 1 and e.message == "from tcp", "messages arrive under the multi-server's IDs")

    multi.remove(m, "tcp")
    e = nextEvent(server.poll, m, 2, "the removed server's client") or {}
    check(e.clientID == 1 and e.disconnectType == 1, "multi.remove ends its clients with reason 1")
    e = nextEvent(client.poll, tc, 2, "the TCP client's notice") or {}
    check(e.disconnectType == 2, "the removed TCP server said goodbye")
    check(not server.isClientConnected(m, 1) and server.isClientConnected(m, 0), "only the removed server's client left")

    -- A target that is not a multi-server destroys the server given.
    local plain = server.hostTCP(0)
    local given = server.hostTCP(0)
    multi.add(plain, "x", given)
    check(server.getPort(given) == -1 and server.getPort(plain) > 0, "multi.add into a plain server")
    multi.remove(plain, "x")

    client.disconnect(uc)
    server.close(plain)
    server.close(m)
end

local function testIpc()
    check(ipc.init() == false and ipc.poll() == "", "IPC is off unless enabled")
    -- A free UDP port: the system's choice for a server that is closed again at once.
    local probe = server.hostUDP(0)
    local port = server.getPort(probe)
    server.close(probe)
    bridge.config.setBool("kvn.game.ipc.enabled", true)
    bridge.config.setString("kvn.game.ipc.ip", "127.0.0.1")
    bridge.config.setInt("kvn.game.ipc.port", port)
    check(ipc.init(), "ipc.init binds")
    check(ipc.init(), "ipc.init answers true once bound")

    local sender = [[python3 -c "
import socket, sys
port = int(sys.argv[1])
local = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
local.bind(('127.0.0.1', 0))
other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
other.bind(('127.0.0.2', 0))
local.sendto(b'hello\0ipc', ('127.0.0.1', port))
other.sendto(b'from another address', ('127.0.0.1', port))
local.sendto(b'second', ('127.0.0.1', port))
" ]] .. port
    local status = os.execute(sender)
    check(status == 0 or status == true, "the Python sender ran")
    local got = {}
    waitFor(function()
        local datagram = ipc.poll()
        if datagram ~= "" then
            got[#got + 1] = datagram
        end
        return #got >= 2
    end, "two IPC datagrams")
    check(got[1] == "hello\0ipc" and got[2] == "second", "datagrams from 127.0.0.1 arrive in order, bytes intact")
    for _ = 1, 5 do
        coroutine.yield()
        check(ipc.poll() == "", "the datagram from another address was dropped")
    end
end

local function testProxy()
    local upstream = server.hostUDP(0)
    local template = client.connectUDP("127.0.0.1", server.getPort(upstream), "template")
    local local_ = server.hostUDP(0)
    local p = proxy.open(template, local_)
    check(p == 0 and proxy.isOpen(p), "proxy.open gives ID 0")
    check(not proxy.isOpen(99), "an unknown proxy ID is not open")
    proxy.close(99)

    local outside = client.connectUDP("127.0.0.1", server.getPort(local_), "outside")
    nextEvent(client.poll, outside, 1, "the outside client's connect")
    local relayed
    waitFor(function()
        local e = server.poll(upstream)
        if e and e.type == 1 and server.getClientIdentity(upstream, e.clientID) == "template0" then
            relayed = e.clientID
        end
        return relayed
    end, "the proxy's upstream connection")
    client.send(outside, "through the proxy", 0)
    local e = nextEvent(server.poll, upstream, 3, "the relayed message") or {}
    check(e.message == "through the proxy" and e.clientID == relayed, "the proxy relays upstream")
    server.send(upstream, relayed or -1, "back down", 0)
    e = nextEvent(client.poll, outside, 3, "the relayed reply") or {}
    check(e.message == "back down", "the proxy relays downstream")

    proxy.close(p)
    check(not proxy.isOpen(p), "a closed proxy is not open")
    check(server.getPort(local_) == -1 and not client.isConnected(template), "closing destroys the server and template")
    check(proxy.open(template, local_) == 0, "the next proxy reuses ID 0")
    client.disconnect(outside)
    server.close(upstream)
end

local tests = coroutine.create(function()
    for _, test in ipairs({testTcp, testUdp, testMulti, testIpc, proxy and testProxy or nil}) do
        local ok, message = pcall(test)
        check(ok, tostring(message))
    end
    print(string.format("%d passed, %d failed", passed, failed))
    done = true
    bridge.core.exit()
end)

bridge.script.setEventFunction(function(kind)
    if kind == 1 and coroutine.status(tests) == "suspended" then
        local ok, message = coroutine.resume(tests)
        if not ok then
            failed = failed + 1
            print("FAILED: " .. tostring(message))
            print(string.format("%d passed, %d failed", passed, failed))
            done = true
            bridge.core.exit()
        end
    end
end)

return true
