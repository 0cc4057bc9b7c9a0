-- The largest UDP message is 65500 bytes (one datagram of at most 65507 bytes with its 7-byte
-- header). A longer one raises a Lua error naming its size and the limit, in both directions and
-- through a multi-server; nothing is sent and the next message goes through. Over 65535 bytes the
-- error keeps its older text.
local testing = bridge.script.load("testing")()
local check, waitFor, nextEvent = testing.check, testing.waitFor, testing.nextEvent
local client, server, multi = bridge.network.client, bridge.network.server, bridge.network.server.multi

-- Sends each size with send(bytes), then "after"; the messages that arrive are read with
-- receive() until "after" comes. The largest size that fits arrives whole, every other one raises.
local function exercise(direction, send, receive)
    for _, case in ipairs({
        {size = 65500, fits = true},
        {size = 65501, text = "65500"},
        {size = 65535, text = "65500"},
        {size = 65536, text = "exceeds maximum allowed value (65535)"},
    }) do
        local what = string.format("%s: %d bytes", direction, case.size)
        local ok, err = pcall(send, string.rep("m", case.size))
        if case.fits then
            check(ok, what .. " are sent (" .. tostring(err) .. ")")
        else
            err = tostring(err)
            check(not ok and err:find(tostring(case.size), 1, true) and err:find(case.text, 1, true),
                what .. " raise an error naming the size and the limit (ok " .. tostring(ok) .. ", " .. err .. ")")
        end
        send("after")
        local arrived = {}
        waitFor(function()
            local message = receive()
            while message do
                arrived[#arrived + 1] = #message
                if message == "after" then return true end
                message = receive()
            end
        end, what .. ": the message after")
        local expected = case.fits and {case.size, 5} or {5}
        check(table.concat(arrived, ",") == table.concat(expected, ","),
            what .. ": arrived " .. table.concat(arrived, ",") .. ", expected " .. table.concat(expected, ","))
    end
end

-- The next message's bytes out of poll(handle), or nil when none is queued.
local function messages(poll, handle)
    return function()
        local e = poll(handle)
        while e and e.type ~= 3 do e = poll(handle) end
        return e and e.message
    end
end

testing.run(function()
    local s = server.hostUDP(0)
    local c = client.connectUDP("127.0.0.1", server.getPort(s), "limit")
    nextEvent(client.poll, c, 1, "the client's connect")
    local id = nextEvent(server.poll, s, 1, "the server's connect").clientID or -1

    exercise("client to server", function(bytes) client.send(c, bytes, 0) end, messages(server.poll, s))
    exercise("server to client", function(bytes) server.send(s, id, bytes, 0) end, messages(client.poll, c))
    check(client.isConnected(c) and server.isClientConnected(s, id), "the connection stays")
    client.disconnect(c)
    server.close(s)

    -- The same through a multi-server holding a UDP server.
    local m = multi.host()
    local u = server.hostUDP(0)
    local port = server.getPort(u)
    multi.add(m, "udp", u)
    c = client.connectUDP("127.0.0.1", port, "multi")
    nextEvent(client.poll, c, 1, "the client's connect through the multi-server")
    id = nextEvent(server.poll, m, 1, "the multi-server's connect").clientID or -1
    exercise("multi-server to client", function(bytes) server.send(m, id, bytes, 0) end, messages(client.poll, c))
    client.disconnect(c)
    server.close(m)
end)

return true
