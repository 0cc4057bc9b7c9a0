-- The windowed client fed damaged images (a damaged progressive JPEG that made an earlier decoder
-- read outside its tables, 54- and 17-byte headers claiming 16384 x 16384 pixels), a damaged window
-- icon and bitmap font, a damaged video, an empty file, a strip wider than any texture, and sizes
-- from the script beyond what an image may hold: each is refused at once with a line naming it, and the game runs on. Framebuffers
-- made and unloaded by the thousand leave neither cache entries nor memory behind.
local ffi = require("ffi")
ffi.cdef(bridge.script.getFFIHeader())
local C = ffi.C
local testing = bridge.script.load("testing")()
local check = testing.check
local gfx = bridge.gfx
local ctx = gfx.getID()

-- The log is written out once a frame: waits for the line.
local function logged(text)
    return testing.waitFor(function() return testing.occurrences("../kvn.log", text) > 0 end, "the log line " .. text)
        ~= nil
end

-- Processor seconds a call takes (the refused files once took 15 to 30 s each), and its result.
local function timed(f)
    local started = os.clock()
    local result = f()
    return os.clock() - started, result
end

-- Resident memory of the process in KiB.
local function resident()
    return tonumber(testing.readAll("/proc/self/status"):match("VmRSS:%s*(%d+)")) or 0
end

-- Makes `count` 48 x 48 framebuffers a frame, each unloaded the frame after (so its page is
-- uploaded once), for `frames` frames.
local function churnFramebuffers(frames, count)
    local live = {}
    for _ = 1, frames do
        for _, id in ipairs(live) do C.kvnC_gfx_unloadImage(ctx, id) end
        live = {}
        for i = 1, count do
            live[i] = gfx.createFramebuffer(48, 48)
            if live[i] < 0 then
                check(false, "a 48 x 48 framebuffer is made")
                return
            end
        end
        coroutine.yield()
    end
    for _, id in ipairs(live) do C.kvnC_gfx_unloadImage(ctx, id) end
    coroutine.yield()
    coroutine.yield()
end

testing.run(function()
    -- The window icon named in the settings was refused before the game started.
    check(logged("Cannot decode image 'damaged/icon.jpg': damaged data"), "the damaged window icon is named in the log")

    for _, case in ipairs({
        {"damaged/bad-huffman.jpg", "damaged data"},
        {"damaged/header-only.bmp", "16384 x 16384 pixels is over the limit"},
        {"damaged/header-only.tga", "16384 x 16384 pixels is over the limit"},
    }) do
        local name, reason = case[1], case[2]
        local took, id = timed(function() return gfx.loadImage(name) end)
        check(id == -1, name .. " is not loaded")
        check(took < 5, name .. " is refused at once, not after " .. took .. " s")
        check(logged("Cannot decode image '" .. name .. "': " .. reason), name .. ": the reason is logged")
        check(logged("Failed to load image '" .. name .. "'"), name .. ": the failure is logged")
        took, id = timed(function() return gfx.getImagePixels(name) end)
        check(id == -1 and took < 5, name .. " gives no pixels")
        coroutine.yield()
    end
    -- An empty file gives no pixels either, and is named like every other refused file.
    assert(io.open("damaged/empty.png", "wb")):close()
    check(gfx.getImagePixels("damaged/empty.png") == -1, "an empty file gives no pixels")
    check(logged("Cannot decode image 'damaged/empty.png': no data"), "the empty file is named in the log")
    -- A strip wider than any texture the GPU takes: refused from its header with a line giving its
    -- size and the limit, beside the caller's own line; its pixels, which make no texture, can
    -- still be read.
    local strip = assert(io.open("strip.png", "wb"))
    strip:write(gfx.imageToPNG("\1\137\0\137" .. "\0\0\1\0" .. "\1\0\0\0" .. string.rep("\0\255\0\255", 65536), 0, 0))
    strip:close()
    check(gfx.loadImage("strip.png") == -1, "a strip of 65536 x 1 pixels is not loaded")
    check(logged("Cannot decode image 'strip.png': 65536 x 1 pixels is over the texture limit of"),
        "the strip's size and the texture limit are logged")
    check(logged("Failed to load image 'strip.png': file not found or not a valid image"),
        "the caller's line for the strip stays")
    local stripPixels, stripWidth = gfx.getImagePixels("strip.png")
    check(stripPixels >= 0 and stripWidth == 65536, "the strip's pixels can be read")
    check(gfx.getFontTexturePage("damaged/font.png") == -1, "the damaged bitmap font is not loaded")
    check(logged("Cannot decode image 'damaged/font.png': damaged data"), "the damaged bitmap font is named in the log")

    -- Sizes from the script: 32769 x 32769 once wrapped the image's 32-bit byte count.
    local raw = "\1\137\0\137" .. "\1\0\0\0" .. "\1\0\0\0" .. "\255\0\0\255"
    local png = gfx.imageToPNG(raw, 0, 0)
    check(#png > 0, "a 1 x 1 image becomes a PNG")
    check(gfx.resizeImageInMemory(png, 32769, 32769) == "", "an enlargement to 32769 x 32769 is refused")
    check(logged("Attempt to resize image to 32769x32769"), "the refused enlargement is logged")
    check(#gfx.resizeImageInMemory(png, 4, 4) > 0, "a small enlargement still works")
    gfx.takeScreenshot(0, "huge.png", 0, 0, 10, 10, 32769, 32769)
    check(logged("Attempt to take screenshot of 32769x32769"), "a screenshot of 32769 x 32769 is refused")
    check(gfx.createFramebuffer(32769, 32769) == -1, "a framebuffer of 32769 x 32769 is refused")
    coroutine.yield()
    coroutine.yield()
    check(io.open("huge.png") == nil, "no screenshot was written")

    -- A damaged video: its warning names it.
    local file = assert(io.open("damaged/notes.ogv", "wb"))
    file:write(string.rep("not a video ", 500))
    file:close()
    local video = bridge.video.load("damaged/notes.ogv")
    check(video > 0, "the damaged video gets an ID")
    testing.waitFor(function() return bridge.video.getStatus(video) == 3 end, "the damaged video to fail")
    testing.waitFor(function() return logged("Video decoding of 'damaged/notes.ogv' ended") end,
        "the video's warning naming it")
    bridge.video.unload(video)

    -- Framebuffers: the cached images' figure comes back to where it was, and memory stays flat
    -- once the first few thousand have warmed every pool up.
    local textures = bridge.perf.getMemoryUsage("Textures")
    churnFramebuffers(20, 100)
    local warm = resident()
    churnFramebuffers(60, 100)
    local grown = resident() - warm
    check(bridge.perf.getMemoryUsage("Textures") == textures, "unloaded framebuffers leave the image cache")
    print(string.format("resident memory after 6000 framebuffers: %d KiB more than after 2000", grown))
    check(grown < 24 * 1024, "6000 framebuffers made and unloaded keep no memory: " .. grown .. " KiB")
end)

return true
