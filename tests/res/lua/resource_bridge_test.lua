-- The res table over a tree with a directory, an asset package, a zip archive named "*.dat" and
-- a Lua function source. The test host sets ROOT (the temporary folder), BIG_SIZE, BIG_HASH
-- (hexadecimal BLAKE2s of big.bin) and calls the stage functions in order; each stage records
-- into passed / failed / failures.

local res = bridge.res

passed, failed, failures = 0, 0, {}

local function check(name, ok, detail)
    if ok then
        passed = passed + 1
    else
        failed = failed + 1
        failures[#failures + 1] = name .. (detail ~= nil and (": " .. tostring(detail)) or "")
    end
end

local function hex(s)
    if s == nil then return "nil" end
    return (s:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

-- The same bytes the host wrote into big.bin everywhere: byte i is i % 251.
local function makeBig(n)
    local parts = {}
    for i = 0, n - 1, 1000 do
        local chunk = {}
        for j = i, math.min(i + 999, n - 1) do chunk[#chunk + 1] = j % 251 end
        parts[#parts + 1] = string.char(unpack(chunk))
    end
    return table.concat(parts)
end
local big = makeBig(BIG_SIZE)

local function listEquals(a, b)
    if #a ~= #b then return false end
    for i = 1, #a do if a[i] ~= b[i] then return false end end
    return true
end

local function drainChanges()
    local changes, count = {}, 0
    while true do
        local path, kinds = res.pollChanges()
        if path == nil then break end
        changes[path] = kinds
        count = count + 1
    end
    return changes, count
end

-- What the function source serves. Its poll reports one queued change at a time.
local served = { ["abc.txt"] = "abc", ["big.bin"] = big, ["empty.txt"] = "" }
luaQueue = {}
local function handler(request)
    if request.event == "load" then
        request.data = served[request.name]
    elseif request.event == "check" then
        request.exists = served[request.name] ~= nil
    elseif request.event == "list" then
        request.resources = (request.path == "" or request.path == "/") and { "abc.txt", "big.bin", "empty.txt" } or {}
    elseif request.event == "poll" then
        local name = table.remove(luaQueue, 1)
        request.type = name and 4 or nil -- ADDED
        request.name = name
    end
end

function stageMount()
    local F = res.getListFlags()
    check("flags", F.FILES == 1 and F.DIRECTORIES == 2 and F.RECURSIVE == 4 and F.SORTED == 8 and F.FULL_PATH == 16)
    F.FILES = 99
    check("flags are a new table each call", res.getListFlags().FILES == 1)
    check("nothing pending at start", res.pollChanges() == nil)

    res.addDirectorySource("dir", "dir", 10, ROOT .. "/mod", false, true)
    res.addPackageSource("pkg", "pkg", 11, ROOT .. "/assets.kvp")
    res.addPackageSource("zip", "zip", 12, ROOT .. "/archive.dat") -- a zip by its first bytes
    res.addFunctionSource("lua", "lua", 13, handler)
    res.addMemorySource("short", "short", 14, handler)
    res.addPackageSource("short", "short", 14, ROOT .. "/short.bin") -- replaces the memory source
end

function stageRead()
    for _, prefix in ipairs({ "dir", "pkg", "zip", "lua" }) do
        local path = prefix .. "/big.bin"
        local limits = {
            { 10, big:sub(1, 10) }, { 70000, big:sub(1, 70000) }, { -1, big }, { 200000, big }, { 0, "" },
            { 65536, big:sub(1, 65536) }, { 65537, big:sub(1, 65537) },
        }
        for _, case in ipairs(limits) do
            local got = res.readFileToString(path, case[1])
            check(path .. " limit " .. case[1], got == case[2], got and #got or "nil")
        end
        check(path .. " without a limit", res.readFileToString(path) == "")
        check(prefix .. " missing file", res.readFileToString(prefix .. "/missing.txt", -1) == nil)
        check(prefix .. " exists", res.resourceExists(prefix .. "/abc.txt") == true)
        check(prefix .. " does not exist", res.resourceExists(prefix .. "/missing.txt") == false)

        check(prefix .. " hash of abc", hex(res.getHash(prefix .. "/abc.txt")) ==
            "508c5e8c327c14e2e1a72ba34eeb452f37458b209ed63a294d999b4c86675982", hex(res.getHash(prefix .. "/abc.txt")))
        check(prefix .. " hash of big", hex(res.getHash(path)) == BIG_HASH, hex(res.getHash(path)))
        check(prefix .. " hash of missing", res.getHash(prefix .. "/missing.txt") == nil)
    end
    check("nul bytes survive", res.readFileToString("dir/nul.bin", -1) == "a\0b")
    check("hash of empty", hex(res.getHash("lua/empty.txt")) ==
        "69217a3079908094e11121d042354a7c1f55b6482ca1a51e1b250dfd1ed0eef9")
    check("empty resource", res.readFileToString("lua/empty.txt", 0) == "")
    check("hash of an unreadable stream is nil", res.getHash("broken.bin") == nil)
    check("zip entry", res.readFileToString("zip/z.txt", -1) == "zip only")
    check("short file went to the package loader", res.readFileToString("short/abc.txt", -1) == nil)

    check("absolute path", res.readAbsolutePathFileToString(ROOT .. "/mod/abc.txt", -1) == "abc")
    check("absolute path with a limit", res.readAbsolutePathFileToString(ROOT .. "/mod/abc.txt", 2) == "ab")
    check("absolute path missing", res.readAbsolutePathFileToString(ROOT .. "/none.txt", -1) == "")
end

function stageList()
    local F = res.getListFlags()
    local all = res.listResources("", F.FILES + F.RECURSIVE + F.SORTED)
    local expected = {
        "dir/abc.txt", "dir/big.bin", "dir/nul.bin", "dir/sub/deep.txt", "dir/watched.txt", "game.txt",
        "lua/abc.txt", "lua/big.bin", "lua/empty.txt", "pkg/abc.txt", "pkg/big.bin", "pkg/p.txt",
        "scripts/init.lua", "zip/abc.txt", "zip/big.bin", "zip/z.txt",
    }
    check("merged sorted listing", listEquals(all, expected), table.concat(all, " "))
    local pkg = res.listResources("pkg", F.FILES + F.SORTED + F.FULL_PATH)
    check("full paths", listEquals(pkg, { "pkg/abc.txt", "pkg/big.bin", "pkg/p.txt" }), table.concat(pkg, " "))
    local none = res.listResources("nowhere", F.FILES)
    check("empty listing", type(none) == "table" and #none == 0)
end

function stageMountAgain()
    res.addDirectorySource("twice", "t", 30, ROOT .. "/one", false, false)
    res.addDirectorySource("twice", "t", 30, ROOT .. "/two", false, false)
    check("second mount wins", res.readFileToString("t/f.txt", -1) == "two")
    check("first mount is gone", res.readFileToString("t/only-one.txt", -1) == nil)

    res.addDirectorySource("over", "", 40, ROOT .. "/over", false, false)
    check("game answers first", res.readFileToString("game.txt", -1) == "game")
    res.setSourceOrder("over", -1)
    check("reordered mount answers first", res.readFileToString("game.txt", -1) == "over")
    res.removeSource("over")
    check("removed mount is gone", res.readFileToString("game.txt", -1) == "game")
end

function stageChanges()
    local changes = drainChanges()
    check("modified twice then removed", changes["dir/watched.txt"] == 9, changes["dir/watched.txt"])
    check("function source change", changes["lua/gen.txt"] == 4, changes["lua/gen.txt"])
    check("drained", res.pollChanges() == nil)

    res.fireEvent("textures/a.png", 1)
    res.fireEvent("textures/b.png", 0)
    local path, kinds = res.pollChanges()
    check("fired event", path == "textures/a.png" and kinds == 1, tostring(path) .. " " .. tostring(kinds))
    check("kind 0 reaches nobody", res.pollChanges() == nil)
end

function stageClear()
    res.clearSources()
    check("mounts are gone", res.readFileToString("dir/abc.txt", -1) == nil and res.resourceExists("lua/abc.txt") == false)
    check("game sources stay", res.readFileToString("game.txt", -1) == "game")
end

return true
