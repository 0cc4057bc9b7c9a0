-- Writes what the engine gave this game's scripts into the file, one entry a line:
--   function <dotted name>   every function under `bridge`, found by walking it
--   table <dotted name>      every table under `bridge`
--   value <dotted name>      anything else under `bridge`
--   global <name>            every global that a plain LuaJIT state does not have
--   global <name> = <name>   such a global that is the same table as a standard one
--   function <name>.<key>    the functions of such a global table (the script types' methods)
-- Globals whose names are no Lua names (the engine's error handler) are left out: no script can
-- call them by name.
local standard = {}
for name in ([[_G _VERSION assert collectgarbage coroutine debug dofile error gcinfo getfenv
    getmetatable io ipairs jit load loadfile loadstring math module newproxy next os package pairs
    pcall print rawequal rawget rawset require select setfenv setmetatable string table tonumber
    tostring type unpack xpcall bit ffi]]):gmatch("%S+") do
    standard[name] = true
end

return function(file)
    local lines = {}
    local function walk(t, path, seen)
        for key, value in pairs(t) do
            local name = path .. "." .. tostring(key)
            if type(value) == "function" then
                lines[#lines + 1] = "function " .. name
            elseif type(value) == "table" and not seen[value] then
                seen[value] = true
                lines[#lines + 1] = "table " .. name
                walk(value, name, seen)
            else
                lines[#lines + 1] = "value " .. name
            end
        end
    end
    walk(bridge, "bridge", {})
    for name, value in pairs(_G) do
        if type(name) == "string" and name:match("^[%a_][%w_]*$") and not standard[name] and name ~= "bridge" then
            local same
            for other in pairs(standard) do
                if _G[other] == value then same = other end
            end
            if same then
                lines[#lines + 1] = "global " .. name .. " = " .. same
            else
                lines[#lines + 1] = "global " .. name
                if type(value) == "table" then
                    for key, member in pairs(value) do
                        if type(member) == "function" then
                            lines[#lines + 1] = "function " .. name .. "." .. tostring(key)
                        end
                    end
                end
            end
        end
    end
    table.sort(lines)
    -- Written under another name first: the file appears whole or not at all.
    local out = assert(io.open(file .. ".part", "w"))
    out:write(table.concat(lines, "\n"), "\n")
    out:close()
    assert(os.rename(file .. ".part", file))
end
