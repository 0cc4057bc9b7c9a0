-- Calls every exported engine function through LuaJIT's FFI, with the declarations the script
-- manager assembles from the game's FFI folder.
--
-- Arguments: the index of a serialization context the host registered, and the id of a second
-- array context whose next array id is 2147483647 and which already holds arrays 1 and 2.
-- Returns (and prints) "N passed, N failed", then the failures, one per line.

local serialContext, wrapContext = ...
local ffi = require("ffi")
local C = ffi.C

ffi.cdef(bridge.script.getFFIHeader())

local passed, failed, failures = 0, 0, {}

local function check(name, condition, detail)
    if condition then
        passed = passed + 1
    else
        failed = failed + 1
        failures[#failures + 1] = name .. (detail and (": " .. detail) or "")
    end
end

local function eq(name, got, want)
    check(name, got == want, "got " .. tostring(got) .. ", want " .. tostring(want))
end

-- Counts the traces LuaJIT finishes while f runs, to show that a loop was compiled.
local function tracesCompiledBy(f)
    local count = 0
    local function onTrace(what) if what == "stop" then count = count + 1 end end
    jit.attach(onTrace, "trace")
    f()
    jit.attach(onTrace)
    return count
end

-- Arrays ---------------------------------------------------------------------------------------

local ctx = bridge.array.getContext()
check("array.getContext gives a slot number", type(ctx) == "number" and ctx >= 0 and ctx <= 255)

eq("first array id", C.kvnC_array_new(ctx, 16), 1)
eq("second array id", C.kvnC_array_new(ctx, 0), 2)
do
    local info = C.kvnC_array_getArrayInfo(ctx, 1)
    eq("array size", info.size, 16)
    local zero = true
    for i = 0, 15 do zero = zero and info.data[i] == 0 end
    check("new array is zero-filled", zero)
    info.data[15] = 200
    eq("bytes written through the pointer stay", C.kvnC_array_getArrayInfo(ctx, 1).data[15], 200)
    local empty = C.kvnC_array_getArrayInfo(ctx, 2)
    eq("empty array size", empty.size, 0)
    check("empty array still has a pointer", empty.data ~= nil)
end

check("arrays start unowned", not C.kvnC_array_isOwned(ctx, 1))
C.kvnC_array_setOwnership(ctx, 1, true)
check("ownership is kept", C.kvnC_array_isOwned(ctx, 1))
check("missing array is unowned", not C.kvnC_array_isOwned(ctx, 99))

for expected = 3, 7 do eq("rising ids", C.kvnC_array_new(ctx, 4), expected) end
-- The delete handle: context in bits 0 to 31, array in bits 32 to 63.
C.kvnC_array_delete(7ULL * 4294967296ULL + ctx)
do
    local gone = C.kvnC_array_getArrayInfo(ctx, 7)
    check("delete by handle (7 << 32) | ctx", gone.data == nil and gone.size == 0)
    -- The same bits as a record of two int32_t, context first.
    local record = ffi.new("int32_t[2]", ctx, 6)
    C.kvnC_array_delete(ffi.cast("uint64_t*", record)[0])
    check("delete by record", C.kvnC_array_getArrayInfo(ctx, 6).data == nil)
end
C.kvnC_array_delete(99ULL * 4294967296ULL + ctx) -- missing array: nothing happens

eq("negative size is refused", C.kvnC_array_new(ctx, -5), -1)
eq("a refused size uses up no id", C.kvnC_array_new(ctx, 1), 8)

for _, bad in ipairs({ 256, -1, 200 }) do
    eq("new in invalid context " .. bad, C.kvnC_array_new(bad, 4), -1)
    local info = C.kvnC_array_getArrayInfo(bad, 1)
    check("info in invalid context " .. bad, info.data == nil and info.size == 0)
    check("isOwned in invalid context " .. bad, not C.kvnC_array_isOwned(bad, 1))
    C.kvnC_array_setOwnership(bad, 1, true)
    C.kvnC_array_delete(1ULL * 4294967296ULL + ffi.cast("uint32_t", bad))
end
check("invalid contexts leave this one alone", C.kvnC_array_getArrayInfo(ctx, 1).size == 16)

if wrapContext then
    eq("last id before the wrap", C.kvnC_array_new(wrapContext, 1), 2147483647)
    eq("ids wrap to 0", C.kvnC_array_new(wrapContext, 1), 0)
    eq("after the wrap ids in use are skipped", C.kvnC_array_new(wrapContext, 1), 3)
    C.kvnC_array_delete(0ULL * 4294967296ULL + wrapContext)
    eq("ids go on upward", C.kvnC_array_new(wrapContext, 1), 4)
end

do
    -- An invalid context inside loops that LuaJIT compiles: no exception may leave the calls.
    local wrong = 0
    local traces = tracesCompiledBy(function()
        for i = 1, 1000000 do
            if C.kvnC_array_new(200, 1) ~= -1 then wrong = wrong + 1 end
            if C.kvnC_array_isOwned(-1, i) then wrong = wrong + 1 end
            C.kvnC_array_setOwnership(256, i, true)
        end
        -- Refusals raised as exceptions inside the engine.
        for i = 1, 2000 do
            if C.kvnC_array_new(ctx, -i) ~= -1 then wrong = wrong + 1 end
            if C.kvnC_serial_newBuffer(4000 + i % 3) ~= -1 then wrong = wrong + 1 end
        end
    end)
    eq("hot loops over invalid contexts answer neutral values", wrong, 0)
    check("the hot loops were compiled", traces > 0, "no trace finished")
end

-- Noise and system functions -------------------------------------------------------------------

eq("gen3(0, 0, 0)", C.kvnC_noise_gen3(0, 0, 0), 878055299)
eq("gen3(1, 2, 3)", C.kvnC_noise_gen3(1, 2, 3), 1350614992)
eq("gen3(2, 3, 1)", C.kvnC_noise_gen3(2, 3, 1), 1350614992)
eq("gen3(3, 1, 2)", C.kvnC_noise_gen3(3, 1, 2), 1350614992)
eq("gen3(2, 1, 3)", C.kvnC_noise_gen3(2, 1, 3), 696014932)

eq("hash of no bytes", C.kvnC_sys_getHash("abc", 0), 0x9E3779B9)
eq("negative length hashes no bytes", C.kvnC_sys_getHash("abc", -4), 0x9E3779B9)
check("hash of bytes", C.kvnC_sys_getHash("abc", 3) ~= 0x9E3779B9)
eq("hash covers only the given length", C.kvnC_sys_getHash("abcdef", 3), C.kvnC_sys_getHash("abc", 3))

do
    local t0 = C.kvnC_sys_getClockMicroseconds()
    C.kvnC_sys_sleep(-5)
    C.kvnC_sys_sleep(1500.9)
    local t1 = C.kvnC_sys_getClockMicroseconds()
    check("sleep lasts at least its whole microseconds", t1 - t0 >= 1500, tostring(t1 - t0))
    local last, decreased = t1, false
    for _ = 1, 1000 do
        local now = C.kvnC_sys_getClockMicroseconds()
        decreased = decreased or now < last
        last = now
    end
    check("the clock never decreases", not decreased)
end

-- Serialization buffers ------------------------------------------------------------------------

eq("max buffer size", C.kvnC_serial_getMaxBufferSize(), 524288)
do
    local bad = 12345
    eq("newBuffer in invalid context", C.kvnC_serial_newBuffer(bad), -1)
    check("bufferExists in invalid context", not C.kvnC_serial_bufferExists(bad, 0))
    eq("getBufferSize in invalid context", C.kvnC_serial_getBufferSize(bad, 0), 0)
    eq("getBufferPosition in invalid context", C.kvnC_serial_getBufferPosition(bad, 0), 0)
    C.kvnC_serial_setBufferSize(bad, 0, 64)
    C.kvnC_serial_setBufferPosition(bad, 0, 8)
    check("isBufferEndReached in invalid context", not C.kvnC_serial_isBufferEndReached(bad, 0))
    check("isBufferValid in invalid context", not C.kvnC_serial_isBufferValid(bad, 0))
    C.kvnC_serial_writeBoolean(bad, 0, true)
    C.kvnC_serial_writeInteger(bad, 0, 5)
    C.kvnC_serial_writeUnsignedInteger(bad, 0, 5)
    C.kvnC_serial_writeString(bad, 0, "abc", 3)
    check("readBoolean in invalid context", not C.kvnC_serial_readBoolean(bad, 0))
    eq("readInteger in invalid context", C.kvnC_serial_readInteger(bad, 0), 0)
    eq("readUnsignedInteger in invalid context", C.kvnC_serial_readUnsignedInteger(bad, 0), 0)
    local zeros = C.kvnC_serial_readString(bad, 0, 4)
    check("readString in invalid context answers zeros", zeros ~= nil and ffi.string(zeros, 4) == "\0\0\0\0")
    C.kvnC_serial_deleteBuffer(bad, 0)
end

if serialContext then
    local s = serialContext
    local b = C.kvnC_serial_newBuffer(s)
    eq("first buffer id", b, 0)
    check("buffer exists", C.kvnC_serial_bufferExists(s, b))
    C.kvnC_serial_writeBoolean(s, b, true)
    C.kvnC_serial_writeInteger(s, b, -2)
    C.kvnC_serial_writeString(s, b, "abc", 3)
    eq("position after writes", C.kvnC_serial_getBufferPosition(s, b), 96)
    eq("size after writes", C.kvnC_serial_getBufferSize(s, b), 96)
    check("end reached", C.kvnC_serial_isBufferEndReached(s, b))
    C.kvnC_serial_setBufferPosition(s, b, 0)
    eq("raw bytes", ffi.string(C.kvnC_serial_readString(s, b, 12), 12),
        "\1\254\255\255\255\255\255\255\255abc")
    check("readBoolean", C.kvnC_serial_readBoolean(s, b))
    C.kvnC_serial_setBufferPosition(s, b, 8)
    eq("readInteger", C.kvnC_serial_readInteger(s, b), -2)
    eq("reads leave the position", C.kvnC_serial_getBufferPosition(s, b), 8)
    eq("readUnsignedInteger", C.kvnC_serial_readUnsignedInteger(s, b), 2 ^ 64 - 2)
    C.kvnC_serial_setBufferPosition(s, b, 12)
    eq("non-byte seek refused", C.kvnC_serial_getBufferPosition(s, b), 8)
    C.kvnC_serial_setBufferPosition(s, b, 160)
    check("seek past the end", not C.kvnC_serial_isBufferValid(s, b))
    eq("read past the end", C.kvnC_serial_readInteger(s, b), 0)
    eq("readString past the end gives zeros", ffi.string(C.kvnC_serial_readString(s, b, 3), 3), "\0\0\0")
    C.kvnC_serial_writeBoolean(s, b, false)
    eq("write after a gap", C.kvnC_serial_getBufferSize(s, b), 168)
    C.kvnC_serial_setBufferSize(s, b, 64)
    eq("resize", C.kvnC_serial_getBufferSize(s, b), 64)
    C.kvnC_serial_setBufferSize(s, b, -8)
    eq("negative size refused", C.kvnC_serial_getBufferSize(s, b), 64)
    C.kvnC_serial_setBufferPosition(s, b, 0)
    C.kvnC_serial_writeUnsignedInteger(s, b, 2 ^ 64 - 2048)
    C.kvnC_serial_setBufferPosition(s, b, 0)
    eq("unsigned from 2^63 upward", ffi.string(C.kvnC_serial_readString(s, b, 8), 8), "\0\248\255\255\255\255\255\255")
    C.kvnC_serial_writeString(s, b, "xyz", -1)
    eq("negative length writes nothing", C.kvnC_serial_getBufferPosition(s, b), 0)
    C.kvnC_serial_deleteBuffer(s, b)
    check("deleted buffer is gone", not C.kvnC_serial_bufferExists(s, b))
end

-- Vision maps ----------------------------------------------------------------------------------

-- A map over a new array: its descriptor (whole map clipped) and a typed pointer to its cells.
local function newMap(w, h, cellSize)
    local id = C.kvnC_array_new(ctx, w * h * cellSize)
    local d = ffi.new("VisMapDescriptor", ctx, id, w, h, 0, 0, w, h)
    local p = ffi.cast(cellSize == 4 and "uint32_t*" or "uint8_t*", C.kvnC_array_getArrayInfo(ctx, id).data)
    return d, p
end

-- The marked cells of a map as rows of "#" and ".".
local function picture(p, w, h)
    local rows = {}
    for y = 0, h - 1 do
        local row = {}
        for x = 0, w - 1 do row[#row + 1] = p[y * w + x] ~= 0 and "#" or "." end
        rows[#rows + 1] = table.concat(row)
    end
    return table.concat(rows, "/")
end

do
    local vis, v = newMap(9, 3, 4)
    local fov, f = newMap(9, 3, 4)
    v[1 * 9 + 3] = 0x04000000
    C.kvnC_accel_vision_fovAddRaycast(vis, fov, 1, 1, 1)
    eq("ray cast past one opaque cell", picture(f, 9, 3), "######.../####...../######...")
end

do
    local vis, v = newMap(9, 9, 4)
    local fov, f = newMap(9, 9, 4)
    for _, c in ipairs({ { 4, 3 }, { 4, 5 }, { 3, 4 }, { 5, 4 } }) do v[c[2] * 9 + c[1]] = 0x04000000 end
    C.kvnC_accel_vision_fovAddRaycast(vis, fov, 4, 4, 4)
    eq("ray cast boxed in", picture(f, 9, 9),
        "........./........./........./...###.../...###.../...###.../........./........./.........")
    eq("ray cast sets the caller's mask", f[4 * 9 + 4], 4)
    C.kvnC_accel_vision_fovClear(fov, 4)
    eq("fovClear", picture(f, 9, 9):find("#"), nil)
    C.kvnC_accel_vision_fovAddCircle(fov, 2, 4, 4, 256)
    eq("fovAddCircle radius 1 cell", picture(f, 9, 9),
        "........./........./........./....#..../...###.../....#..../........./........./.........")
end

do
    local vis, v = newMap(11, 11, 4)
    C.kvnC_accel_vision_lightApplyRadial(vis, 5, 5, 256, 768, 300)
    local function light(x, y) return bit32.band(v[y * 11 + x], 0xFFFFFF) end
    eq("radial light at the centre", light(5, 5), 300)
    eq("radial light at distance 1", light(6, 5), 300)
    eq("radial light at (7, 5)", light(7, 5), 150)
    eq("radial light at (7, 7)", light(7, 7), 25)
    eq("radial light at (8, 5)", light(8, 5), 0)

    C.kvnC_accel_vision_shadowAddCircle(vis, 5, 5, 256)
    check("shadowAddCircle", bit32.band(v[5 * 11 + 5], 0x10000000) ~= 0 and bit32.band(v[0], 0x10000000) == 0)
    C.kvnC_accel_vision_shadowInvert(vis)
    check("shadowInvert", bit32.band(v[5 * 11 + 5], 0x10000000) == 0 and bit32.band(v[0], 0x10000000) ~= 0)
    C.kvnC_accel_vision_shadowClear(vis)
    check("shadowClear", bit32.band(v[0], 0x10000000) == 0)
    C.kvnC_accel_vision_perspectiveAddCircle(vis, 0, 0, 256)
    check("perspectiveAddCircle", bit32.band(v[1], 0x40000000) ~= 0 and bit32.band(v[2], 0x40000000) == 0)
    C.kvnC_accel_vision_perspectiveClear(vis)
    check("perspectiveClear", bit32.band(v[1], 0x40000000) == 0)
    C.kvnC_accel_vision_perspectiveFill(vis)
    check("perspectiveFill", bit32.band(v[120], 0x40000000) ~= 0)

    local fov, f = newMap(11, 11, 4)
    local reveal, r = newMap(11, 11, 4)
    local lightMap, m = newMap(11, 11, 1)
    C.kvnC_accel_vision_fovAddCircle(fov, 1, 5, 5, 768)
    v[0] = 0x40000000 + 7650 -- enough light to reveal, but not seen
    v[5 * 11 + 5] = 0x40000000 + 25500
    C.kvnC_accel_vision_fovReveal(vis, fov, reveal)
    eq("fovReveal copies seen, lit cells", r[5 * 11 + 5], 1)
    eq("fovReveal leaves unseen cells", r[0], 0)
    C.kvnC_accel_vision_updateLightMap(vis, fov, reveal, lightMap, 1)
    eq("updateLightMap, seen at full light", m[5 * 11 + 5], 255)
    eq("updateLightMap, never seen", m[0], 0)
end

local summary = string.format("%d passed, %d failed", passed, failed)
print(summary)
return summary, table.concat(failures, "\n")
