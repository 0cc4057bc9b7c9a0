-- Hello: a small game that opens in a window. Run it from this folder with `kvn` (or headless,
-- without a window, with `kvn -s`).
--
-- The engine loads this script (scripts/init.lua, as "kvn.game.assets.scripts" in config.json
-- says) into a fresh Lua state, then calls the one event function the script chooses: event 1
-- once per frame ("kvn.game.framerate" frames per second) and event 2 once at shutdown.
-- Everything the engine offers hangs under the global table `bridge`; the engine's C functions
-- are called directly through LuaJIT's FFI.
--
-- What it shows: a night sky of coloured squares and a bouncing block, drawn through the kvnC_gfx_
-- functions; a greeting and a frame counter written with the engine's text drawing in the font
-- fonts/DejaVuSans-Bold.ttf; a chime played at start and on the space bar; holding the left mouse
-- button pulls the block to the pointer. The game's drawing area is "kvn.game.size" (1280 x 720
-- units); the window scales it to fit.
--
-- Everything the game reads is in its own folder, so the folder can be copied anywhere and
-- started there.

local ffi = require("ffi")
-- The C declarations of the engine's functions come from the header files in the game's ffi/
-- folder ("ffiApiPath" in config.json): here ffi/kvn_sys.h, a copy of the engine's own, which
-- declares kvnC_sys_getClockMicroseconds. A game keeps the headers of the functions it calls.
ffi.cdef(bridge.script.getFFIHeader())

-- The graphics functions this game uses. Declared one by one, so that a declaration the engine's
-- own header already made is simply kept.
for _, declaration in ipairs({
    "typedef struct Vertex { float x, y; uint8_t r, g, b, a; float u, v; } Vertex;",
    "int32_t kvnC_gfx_newVertexBuffer(int32_t context);",
    "void kvnC_gfx_clearVertexBuffer(int32_t context, int32_t buffer);",
    "void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, const Vertex* source);",
    "void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);",
}) do
    pcall(ffi.cdef, declaration)
end
local C = ffi.C

local INFO = 2
local WIDTH, HEIGHT = 1280, 720
local gfx = bridge.gfx or {}
-- The graphics context of this game; the only game of the process holds context 0.
local context = gfx.getID and gfx.getID() or 0

local function now()
    return C.kvnC_sys_getClockMicroseconds() / 1e6
end

-- Quads: each is six vertices (two triangles) in one vertex buffer.
local Quads = {}
Quads.__index = Quads

local function newQuads(capacity)
    return setmetatable({
        id = C.kvnC_gfx_newVertexBuffer(context),
        vertices = ffi.new("Vertex[?]", 6 * capacity),
        capacity = capacity,
        count = 0,
    }, Quads)
end

function Quads:add(x, y, w, h, r, g, b, a)
    if self.count == self.capacity then
        return
    end
    local v = self.vertices + 6 * self.count
    local corners = {x, y, x + w, y, x + w, y + h, x, y, x + w, y + h, x, y + h}
    for i = 0, 5 do
        v[i].x, v[i].y = corners[2 * i + 1], corners[2 * i + 2]
        v[i].r, v[i].g, v[i].b, v[i].a = r, g, b, a or 255
        v[i].u, v[i].v = 0, 0
    end
    self.count = self.count + 1
end

-- Replaces the buffer's vertices with the quads added since the last flush.
function Quads:flush()
    C.kvnC_gfx_clearVertexBuffer(context, self.id)
    C.kvnC_gfx_writeVertices(context, self.id, 0, 6 * self.count, self.vertices)
    self.count = 0
end

-- Text is laid out by the engine: gfx.drawText takes a table of settings, lays the text out in a
-- font file of the game (named by its path in the game's folder; any TrueType or OpenType file)
-- and writes one textured quad per glyph into a vertex buffer, which is then drawn like the
-- others. Colours are 0xRRGGBBAA numbers; bit.tobit turns one whose red is 128 or more into the
-- signed 32-bit integer the engine reads.
local FONT = "fonts/DejaVuSans-Bold.ttf"
local WHITE, SKY_BLUE, SHADOW = bit.tobit(0xffffffff), bit.tobit(0xa0c8ffff), 0x00000099

-- The scene's buffers, drawn in this order: sky, block, text.
local sky = newQuads(1 + 60)
local block = newQuads(1)
local text = C.kvnC_gfx_newVertexBuffer(context)
local buffers = {sky.id, block.id, text}

-- Writes the frame's texts into the text buffer, replacing last frame's (the headless server has
-- no gfx table and draws nothing).
local function writeTexts(greeting, counter)
    if not gfx.drawText then
        return
    end
    C.kvnC_gfx_clearVertexBuffer(context, text)
    -- One table for both texts: drawText advances its vertexOffset past the quads it wrote, so the
    -- second text lands after the first in the buffer.
    local settings = {
        font = FONT, vertexBuffer = text, vertexOffset = 0,
        -- Centred on x: alignX 0.5 puts the middle of the text there (0 its left edge, 1 its right).
        text = greeting, x = WIDTH / 2, y = 250, size = 96, alignX = 0.5,
        -- A soft shadow, outlineThickness units below and right of the letters.
        fillColor = WHITE, shadowColor = SHADOW, outlineThickness = 4,
    }
    gfx.drawText(settings)
    settings.text, settings.y, settings.size, settings.fillColor = counter, 400, 36, SKY_BLUE
    -- The engine keeps a laid-out text for the next frames, so an unchanged greeting costs no new
    -- layout; a text that changes every frame is better left out of that cache.
    settings.useCache = false
    gfx.drawText(settings)
end

-- The sky never changes: a dark background and stars of fixed places and colours.
sky:add(0, 0, WIDTH, HEIGHT, 16, 20, 48)
math.randomseed(7)
for _ = 1, 60 do
    local s = math.random(3, 7)
    sky:add(math.random(0, WIDTH - s), math.random(0, HEIGHT - s), s, s, 180 + math.random(0, 75), 200, 255)
end
sky:flush()

-- The chime at start and on every press of the space bar; a game without sound (no audio
-- device) still runs.
local chime = bridge.audio and bridge.audio.createStaticSource("sounds/chime.wav", false) or 0
local function playChime()
    if chime ~= 0 then
        bridge.audio.play(chime)
    end
end
playChime()

-- How many frames the game runs before it asks to exit ("hello.frames" in config.json);
-- 0 keeps it open until the window is closed.
local frames = bridge.config.getFloat("hello.frames")
local frame = 0
local started = now()
local x, y, dx, dy = 100, 200, 9, 7
local GREETING = "Hello, kvn!"

local window = bridge.window
if window then
    bridge.core.log(INFO, "Hello", string.format("Window: %d x %d", window.getWidth(), window.getHeight()))
end

-- Hands the frame's buffers to the engine. With a `gfx.clear` the draw list is rebuilt every
-- frame; without one, the buffers are queued once and their contents keep changing.
local queued = false
local function present()
    if gfx.clear then
        gfx.clear()
    elseif queued then
        return
    end
    for _, buffer in ipairs(buffers) do
        C.kvnC_gfx_drawVertexBuffer(context, buffer)
    end
    queued = true
end

-- Input (not there in the headless server): holding the left mouse button pulls the block to the
-- pointer, the space bar rings the chime. Keys are numbered; the lookup table names them.
local SPACE
if bridge.input then
    for index, name in pairs(bridge.input.getKeyboardLookupTable()) do
        if name == "space" then SPACE = index end
    end
end
local function handleInput()
    local input = bridge.input and bridge.input.getInput()
    if not input then
        return
    end
    if input.mouse.left and input.mouse.focus then
        x, y = input.mouse.x - 60, input.mouse.y - 60
    end
    -- Key events come in pairs: the key (negative when released) and its time.
    for i = 1, #input.keyEvents, 2 do
        if input.keyEvents[i] == SPACE then
            playChime()
        end
    end
end

local function drawFrame()
    handleInput()
    x, y = x + dx, y + dy
    if x < 0 or x > WIDTH - 120 then dx = -dx end
    if y < 0 or y > HEIGHT - 120 then dy = -dy end
    local pulse = math.floor(127 + 120 * math.sin(frame / 10))
    block:add(x, y, 120, 120, 255, pulse, 64)
    block:flush()

    writeTexts(GREETING, string.format("Frame %d", frame))
    present()
end

bridge.core.log(INFO, "Hello", "Hello from Lua!")

bridge.script.setEventFunction(function(event)
    if event == 1 then
        frame = frame + 1
        drawFrame()
        if frames > 0 and frame == frames then
            bridge.core.log(INFO, "Hello", string.format("%d frames took %.3f s; asking the engine to exit.",
                frame, now() - started))
            bridge.core.exit()
        end
    elseif event == 2 then
        print(string.format("event 2: shutting down after %d frames", frame))
    end
end)

-- A true result tells the engine that initialisation succeeded.
return true
