-- Closing UDP clients and servers through the script tables: 20 clients closed in one frame cost
-- the game thread far less than each client's receive wait (up to 100 ms), and each still says
-- goodbye to the server; a server with a connected client closes as promptly, and its client
-- still hears that the server left.
local ffi = require("ffi")
ffi.cdef(bridge.script.getFFIHeader())
local C = ffi.C
local testing = bridge.script.load("testing")()
local check = testing.check
local client = bridge.network.client
local server = bridge.network.server

-- Counts the server's events of one type (and disconnect reason) until `count` have come.
local function awaitServerEvents(s, count, kind, reason, what)
    local seen = 0
    testing.waitFor(function()
        local e = server.poll(s)
        while e do
            if e.type == kind and (reason == nil or e.disconnectType == reason) then seen = seen + 1 end
            e = server.poll(s)
        end
        return seen == count
    end, what)
end

testing.run(function()
    local count = 20
    local s = server.hostUDP(0)
    local clients = {}
    for i = 1, count do
        clients[i] = client.connectUDP("127.0.0.1", server.getPort(s), "closing" .. i)
    end
    for i = 1, count do
        testing.nextEvent(client.poll, clients[i], 1, "client " .. i .. " to connect")
    end
    awaitServerEvents(s, count, 1, nil, "the server to accept every client")
    -- A few frames, so that the clients' receive threads are back in their waits.
    for _ = 1, 10 do coroutine.yield() end

    local started = C.kvnC_sys_getClockMicroseconds()
    for i = 1, count do client.disconnect(clients[i]) end
    local ms = (C.kvnC_sys_getClockMicroseconds() - started) / 1000
    print(string.format("closing %d UDP clients took %.1f ms", count, ms))
    -- Sitting out each client's receive wait took about 1.5 to 2 s for the 20 (their waits run in
    -- step, restarted by the server's pings); a prompt close takes a few milliseconds each, up to
    -- about 10 under sanitizers on two busy cores. The bound sits far from both.
    check(ms < 600, string.format("closing %d UDP clients in one frame took %.1f ms", count, ms))

    awaitServerEvents(s, count, 2, 2, "the server to see every client leave with its notice")
    server.close(s)

    -- One server at a time, closed right after its client connected: its receive thread has just
    -- taken the connect exchange and a ping, so it is at the start of its receive wait.
    local times = {}
    for i = 1, count do
        local host = server.hostUDP(0)
        local c = client.connectUDP("127.0.0.1", server.getPort(host), "left" .. i)
        testing.nextEvent(client.poll, c, 1, "client " .. i .. " to connect")
        awaitServerEvents(host, 1, 1, nil, "server " .. i .. " to accept its client")
        local closeStarted = C.kvnC_sys_getClockMicroseconds()
        server.close(host)
        times[i] = (C.kvnC_sys_getClockMicroseconds() - closeStarted) / 1000
        local left = testing.nextEvent(client.poll, c, 2, "client " .. i .. " to hear its server leave")
        check(left.disconnectType == 2, "client " .. i .. " heard its server leave with its notice")
        client.disconnect(c)
    end
    table.sort(times)
    local median = (times[count / 2] + times[count / 2 + 1]) / 2
    print(string.format("closing a UDP server with a connected client: median %.1f ms, longest %.1f ms",
        median, times[count]))
    -- Sitting out the receive wait took about 90 to 110 ms each; a prompt close takes well under a
    -- millisecond, up to about 10 under sanitizers on two busy cores. The median keeps one slow
    -- close from deciding, and the bound sits far from both.
    check(median < 50, string.format("closing a UDP server took %.1f ms (median of %d)", median, count))
end)
