-- The windowed client loads damaged sound files (headers that claim what no real file has, a
-- Vorbis setup header libvorbis builds no decoder from) as static, asynchronous and streamed
-- sources: each is refused at once with an error naming it, and the game runs on and plays a good
-- sound afterwards.
local testing = bridge.script.load("testing")()
local check = testing.check
local audio = bridge.audio

local damaged = {
    "sounds/flac-claims-2-36-frames.flac",
    "sounds/wav-65535-channels.wav",
    "sounds/wav-2-31-hz.wav",
    "sounds/wav-32767-channels.wav",
    "sounds/vorbis-huge-granule.ogg",
    "sounds/vorbis-damaged-setup.ogg",
    "sounds/vorbis-chained-damaged-setup.ogg",
    "sounds/wav-data-before-format.wav",
}

local function inLog(text)
    return testing.occurrences(bridge.config.getString("kvn.game.debug.logging.file.name"), text)
end

testing.run(function()
    for _, name in ipairs(damaged) do
        local started = os.time()
        check(audio.createStaticSource(name, false) == 0, name .. ": no static source")
        check(audio.createStreamingSource(name) == 0, name .. ": no streaming source")
        -- An asynchronous source answers at once and fails on the pool.
        local async = audio.createStaticSource(name, true)
        check(async > 0, name .. ": an asynchronous source")
        testing.waitFor(function() return audio.getAsyncLoadPendingCount() == 1 end, name .. " to fail loading")
        check(audio.getLength(async) == 0, name .. ": the failed source has no length")
        -- Whole seconds: no stall, however loaded the machine.
        check(os.time() - started <= 5, name .. ": refused at once")
        coroutine.yield()
        testing.waitFor(function()
            -- Once for the static source, once for the asynchronous one.
            return inLog("Failed to open audio file '" .. name .. "': invalid audio format (") == 2
                and inLog("Failed to open streaming audio file '" .. name .. "': invalid audio format (") == 1
        end, "the errors naming " .. name)
    end

    -- The game runs on, and good sounds still play.
    local music = audio.createStreamingSource("sounds/good.ogg")
    local sound = audio.createStaticSource("sounds/good.ogg", false)
    check(music > 0 and sound > 0, "a good file makes sources")
    audio.play({music, sound})
    coroutine.yield()
    check(audio.isPlaying(music) and audio.isPlaying(sound), "the good sources play")
    for _ = 1, 5 do coroutine.yield() end
end)

return true
