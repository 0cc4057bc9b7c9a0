-- A Galaxy lobby server in the client: the stand-in's bot enters the hosted lobby and echoes
-- what it is sent, one short and one fragmented message. The game then exits with the server
-- and its client still open; whoever runs it checks the journal afterwards.
local passed, failed = 0, 0
local function check(ok, what)
    if ok then passed = passed + 1 else failed = failed + 1; print("FAILED: " .. what) end
end

local server = bridge.network.server
local bot = "18000000000000000009"
local short = "hello"
local long = string.rep("0123456789", 120)
local ticks, handle, client = 0, nil, nil
local echoed = {}

local function finish()
    check(echoed[short] == true, "the short message came back")
    check(echoed[long] == true, "the fragmented message came back whole")
    bridge.core.exit()
end

bridge.script.setEventFunction(function(event)
    if event == 2 then
        print(string.format("%d passed, %d failed", passed, failed))
        return
    end
    if event ~= 1 or handle == false then return end
    ticks = ticks + 1
    if ticks == 1 then
        check(bridge.gog.signInGalaxy() == true, "the sign-in request is made")
        return
    end
    if ticks > 3000 then
        check(false, "the bot connected and echoed in time")
        handle = false
        bridge.core.exit()
        return
    end
    if not handle then
        if bridge.gog.isAvailable() then
            handle = server.hostGalaxy(2, 4)
            check(handle >= 0, "the lobby server is hosted")
        end
        return
    end
    local e = server.poll(handle)
    while e do
        if e.type == 1 then
            check(client == nil, "one client connects")
            client = e.clientID
            check(server.getClientIdentity(handle, client) == "gog:" .. bot, "the bot's identity")
            server.send(handle, client, short, 1)
            server.send(handle, client, long, 1)
        elseif e.type == 3 then
            echoed[e.message] = true
            if echoed[short] and echoed[long] then
                handle = false
                finish()
                return
            end
        else
            check(false, "unexpected event " .. e.type .. " (" .. tostring(e.disconnectType) .. ")")
        end
        e = server.poll(handle)
    end
end)
return true
