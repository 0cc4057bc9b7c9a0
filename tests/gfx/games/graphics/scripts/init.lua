-- Draws scenes through the exported graphics functions for the harness to read back, and checks
-- what needs no pixels: transforms, sorting, merging and the image filters.
local ffi = require("ffi")
ffi.cdef(bridge.script.getFFIHeader())
local C = ffi.C
local ctx = bridge.gfx.getID()
local arrays = bridge.array.getContext()

passed, failed, failures = 0, 0, {}

local function check(name, ok)
    if ok then
        passed = passed + 1
    else
        failed = failed + 1
        failures[#failures + 1] = name
    end
end

-- Six vertices of an axis-aligned quad.
local function quad(out, at, x, y, w, h, r, g, b, u, v, tw, th)
    u, v, tw, th = u or 0, v or 0, tw or 0, th or 0
    local corners = {{x, y, u, v}, {x + w, y, u + tw, v}, {x + w, y + h, u + tw, v + th},
                     {x, y, u, v}, {x + w, y + h, u + tw, v + th}, {x, y + h, u, v + th}}
    for i, c in ipairs(corners) do
        local vx = out[at + i - 1]
        vx.x, vx.y, vx.u, vx.v = c[1], c[2], c[3], c[4]
        vx.r, vx.g, vx.b, vx.a = r, g, b, 255
    end
end

local function buffer(quads)
    local id = C.kvnC_gfx_newVertexBuffer(ctx)
    local vs = ffi.new("Vertex[?]", 6 * #quads)
    for i, q in ipairs(quads) do
        quad(vs, 6 * (i - 1), unpack(q))
    end
    C.kvnC_gfx_writeVertices(ctx, id, 0, 6 * #quads, vs)
    return id
end

-- Red on top of blue on top of green although written red first: z-orders 3, 1, 2.
function sceneZOrder()
    local id = buffer({{100, 100, 100, 100, 255, 0, 0}, {50, 50, 100, 100, 0, 255, 0}, {75, 75, 100, 100, 0, 0, 255}})
    C.kvnC_gfx_writeVertexZOrders(ctx, id, 0, 3, ffi.new("double[3]", {3, 1, 2}))
    C.kvnC_gfx_sortBuffer(ctx, id)
    C.kvnC_gfx_drawVertexBuffer(ctx, id)
end

-- The whole view in white, clipped to a rectangle of it.
function sceneClip(left, top, width, height)
    local id = buffer({{0, 0, 640, 360, 255, 255, 255}})
    C.kvnC_gfx_setClippingRectangle(ctx, id, ffi.new("double[4]", {left, top, width, height}))
    C.kvnC_gfx_drawVertexBuffer(ctx, id)
end

-- Two textured quads side by side with the given texture IDs.
function sceneRuns(first, second)
    local id = buffer({{0, 0, 100, 100, 255, 255, 255, 0, 0, 4, 4}, {100, 0, 100, 100, 255, 255, 255, 0, 0, 4, 4}})
    C.kvnC_gfx_writeVertexTextureIDs(ctx, id, 0, 2, ffi.new("int32_t[2]", {first, second}))
    C.kvnC_gfx_drawVertexBuffer(ctx, id)
end

-- A raw RGBA image in a new array: 12 header bytes, then the pixels {r, g, b, a} given.
local function rawImage(width, height, pixels)
    local id = C.kvnC_array_new(arrays, 12 + width * height * 4)
    local data = C.kvnC_array_getArrayInfo(arrays, id).data
    for i, p in ipairs(pixels) do
        for c = 1, 4 do
            data[12 + (i - 1) * 4 + c - 1] = p[c]
        end
    end
    return id, data
end

local function pixel(data, width, x, y)
    local at = 12 + (y * width + x) * 4
    return {data[at], data[at + 1], data[at + 2], data[at + 3]}
end

local function same(p, q)
    return p[1] == q[1] and p[2] == q[2] and p[3] == q[3] and p[4] == q[4]
end

local function image(id, width, height)
    return {id = id, width = width, height = height}
end

function checks()
    -- Transforms: set column by column, read row by row, so handing one back transposes.
    local id = C.kvnC_gfx_newVertexBuffer(ctx)
    C.kvnC_gfx_setTransform(ctx, id, ffi.new("double[9]", {1, 0, 0, 0, 1, 0, 5, 7, 1}))
    local m = C.kvnC_gfx_getTransform(ctx, id)
    check("transform rows", m[2] == 5 and m[5] == 7 and m[6] == 0 and m[7] == 0)
    C.kvnC_gfx_setTransform(ctx, id, m)
    m = C.kvnC_gfx_getTransform(ctx, id)
    check("transform transposed", m[2] == 0 and m[5] == 0 and m[6] == 5 and m[7] == 7)
    check("invalid buffer transform is the identity", C.kvnC_gfx_getTransform(ctx, 99)[0] == 1)

    -- Vertices by value and their colour bytes.
    C.kvnC_gfx_insertVertices(ctx, id, 0, 13)
    C.kvnC_gfx_setVertexColor(ctx, id, 12, 0x11223344)
    local v = C.kvnC_gfx_getVertex(ctx, id, 12)
    check("colour bytes", v.r == 0x11 and v.g == 0x22 and v.b == 0x33 and v.a == 0x44)
    check("size", C.kvnC_gfx_getVertexBufferSize(ctx, id) == 13)

    -- Merging two sorted buffers: z 1, 2, 5 (first source), 5 (second source).
    local a = buffer({{0, 0, 1, 1, 255, 0, 0}, {1, 0, 1, 1, 255, 0, 0}})
    local b = buffer({{2, 0, 1, 1, 0, 255, 0}, {3, 0, 1, 1, 0, 255, 0}})
    C.kvnC_gfx_writeVertexZOrders(ctx, a, 0, 2, ffi.new("double[2]", {1, 5}))
    C.kvnC_gfx_writeVertexZOrders(ctx, b, 0, 2, ffi.new("double[2]", {2, 5}))
    C.kvnC_gfx_sortBuffer(ctx, a)
    C.kvnC_gfx_sortBuffer(ctx, b)
    local target = C.kvnC_gfx_newVertexBuffer(ctx)
    C.kvnC_gfx_mergeSortedBuffers(ctx, ffi.new("int32_t[2]", {a, b}), 2, target)
    C.kvnC_gfx_drawVertexBuffer(ctx, target)
    local xs = {}
    for q = 0, 3 do
        xs[#xs + 1] = C.kvnC_gfx_getVertex(ctx, target, 6 * q).x
    end
    check("merged order", table.concat(xs, ",") == "0,2,1,3")

    -- Grey: the single-precision sum decides (13 becomes 12, 128 stays).
    local grey = rawImage(2, 1, {{13, 13, 13, 255}, {128, 128, 128, 255}})
    local out, outData = rawImage(2, 1, {})
    bridge.gfx.filter.grayscale({input = image(grey, 2, 1), output = image(out, 2, 1)})
    check("grey 13", same(pixel(outData, 2, 0, 0), {12, 12, 12, 255}))
    check("grey 128", same(pixel(outData, 2, 1, 0), {128, 128, 128, 255}))

    -- Source over destination.
    local src = rawImage(2, 1, {{255, 0, 0, 128}, {9, 9, 9, 0}})
    local dst, dstData = rawImage(2, 1, {{0, 0, 255, 255}, {7, 7, 7, 0}})
    bridge.gfx.filter.alphaBlend({input = image(src, 2, 1), output = image(dst, 2, 1)})
    check("alphaBlend", same(pixel(dstData, 2, 0, 0), {128, 0, 127, 255}))
    check("alphaBlend of two transparent pixels", same(pixel(dstData, 2, 1, 0), {7, 7, 7, 0}))

    -- Outline of one opaque pixel into a 3 x 3 output: the four edge neighbours only.
    local dot = rawImage(1, 1, {{255, 255, 255, 255}})
    local ring, ringData = rawImage(3, 3, {})
    bridge.gfx.filter.outline({input = image(dot, 1, 1), output = image(ring, 3, 3), color = 0x80FF0000 - 0x100000000})
    local alphas = {}
    for y = 0, 2 do
        for x = 0, 2 do
            alphas[#alphas + 1] = pixel(ringData, 3, x, y)[4]
        end
    end
    check("outline alphas", table.concat(alphas, ",") == "0,128,0,128,0,128,0,128,0")
    check("outline colour", same(pixel(ringData, 3, 1, 0), {0, 0, 255, 128}))

    -- Interlace with parity 1 keeps odd rows.
    local rows = rawImage(1, 4, {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}})
    local lace, laceData = rawImage(1, 4, {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}})
    bridge.gfx.filter.interlace({input = image(rows, 1, 4), output = image(lace, 1, 4), parity = 1})
    check("interlace", same(pixel(laceData, 1, 0, 0), {0, 0, 0, 0}) and same(pixel(laceData, 1, 0, 1), {2, 2, 2, 2})
        and same(pixel(laceData, 1, 0, 2), {0, 0, 0, 0}) and same(pixel(laceData, 1, 0, 3), {4, 4, 4, 4}))

    -- Only strongly red pixels take the colour's hue: pure red has hue 0, (255, 0, 30) about 0.98.
    local reds = rawImage(2, 1, {{255, 0, 0, 255}, {255, 0, 30, 255}})
    local trapped, trappedData = rawImage(2, 1, {})
    bridge.gfx.filter.trapBlood({input = image(reds, 2, 1), output = image(trapped, 2, 1), color = 0xFF00FF00 - 0x100000000})
    local second = pixel(trappedData, 2, 1, 0)
    check("trapBlood keeps pure red", same(pixel(trappedData, 2, 0, 0), {255, 0, 0, 255}))
    check("trapBlood recolours", second[2] > 200 and second[1] < 60 and second[4] == 255)

    -- A zero shift keeps primaries and greys.
    local prim = rawImage(4, 1, {{255, 0, 0, 255}, {0, 255, 0, 200}, {0, 0, 255, 7}, {13, 13, 13, 255}})
    local shifted, shiftedData = rawImage(4, 1, {})
    bridge.gfx.filter.hsv({input = image(prim, 4, 1), output = image(shifted, 4, 1), h = 0, s = 0, v = 0})
    check("hsv identity", same(pixel(shiftedData, 4, 0, 0), {255, 0, 0, 255}) and same(pixel(shiftedData, 4, 1, 0), {0, 255, 0, 200})
        and same(pixel(shiftedData, 4, 2, 0), {0, 0, 255, 7}) and same(pixel(shiftedData, 4, 3, 0), {13, 13, 13, 255}))

    -- An array one byte too long makes the call do nothing.
    local long = C.kvnC_array_new(arrays, 12 + 4 + 1)
    local untouched, untouchedData = rawImage(1, 1, {{5, 5, 5, 5}})
    bridge.gfx.filter.copy({input = image(long, 1, 1), output = image(untouched, 1, 1)})
    check("unusable input", same(pixel(untouchedData, 1, 0, 0), {5, 5, 5, 5}))

    print(passed .. " passed, " .. failed .. " failed")
    return passed, failed, table.concat(failures, "; ")
end

bridge.script.setEventFunction(function() end)
return true
