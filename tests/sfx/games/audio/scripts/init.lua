-- Audio test game: sources from sound files of the resource tree, groups, loops, filters and the
-- per-frame clean-up. The host puts "sounds/mono.wav" (4 s mono), "sounds/stereo.wav", "sounds/late.wav"
-- and "music/song.wav" (4 s stereo each) and "notes.txt" in the tree. Prints one line per
-- failure and ends with "N passed, N failed".

local audio = bridge.audio
local SECOND = 1000000
local LENGTH = 4 * SECOND -- long enough that nothing ends while checks run

passed, failed, done = 0, 0, false

local function check(ok, what)
    if ok then
        passed = passed + 1
    else
        failed = failed + 1
        print("FAILED: " .. what)
    end
end

local function near(a, b, eps)
    return math.abs(a - b) <= (eps or 1e-4)
end

local function nextFrame()
    coroutine.yield()
end

local function testCreation()
    check(audio.createStaticSource("sounds/missing.wav", false) == 0, "a missing file gives 0")
    check(audio.isStopped(0) and audio.getLength(0) == 0, "id 0 is the null source")
    check(audio.createStreamingSource("notes.txt") == 0, "text is no stream")
    check(audio.getAsyncLoadPendingCount() == 1, "nothing loading reads 1")
    check(audio.getAsyncLoadCapacity() >= 1, "the pool has workers")

    local a = audio.createStaticSource("sounds\\mono.wav", false)
    check(a > 0 and audio.isStopped(a), "a static source starts stopped")
    check(audio.getLength(a) == LENGTH, "its length is in microseconds")
    check(audio.getVolume(a) == 1 and audio.getPitch(a) == 1, "full volume and pitch 1")
    local loop = audio.getLoop(a)
    check(loop.active == false and loop.start == 0 and loop["end"] == LENGTH, "loop table of a new source")
    audio.setLoop(a, true, 100, 200)
    loop = audio.getLoop(a)
    check(loop.active and loop.start == 0 and loop["end"] == LENGTH, "static sources only switch looping")
    audio.setPosition(a, 1, 2, 3)
    local p = audio.getPosition(a)
    check(p[1] == 1 and p[2] == 2 and p[3] == 3, "position array")
    audio.setAttenuation(a, 2)
    audio.setMinimumDistance(a, 5)
    check(audio.getAttenuation(a) == 2 and audio.getMinimumDistance(a) == 5, "attenuation and minimum distance")
    audio.setKeepAlive(a, true)
    check(audio.isKeepAlive(a), "keep-alive")
end

local function testFilters()
    local a = audio.createStaticSource("sounds/mono.wav", false)
    audio.setKeepAlive(a, true)
    check(audio.getFilter(a) == nil, "no filter reads nil")
    audio.setFilter(a, {type = 1, gain = 0.5})
    local f = audio.getFilter(a) or {}
    check(f.type == 1 and f.gain == 0.5 and f.gainHF == 1 and f.gainLF == nil, "low-pass with defaults")
    audio.setFilter(a, {type = 2, gain = 0.5, gainLF = 0.25, gainHF = 0.75})
    f = audio.getFilter(a) or {}
    check(f.type == 2 and f.gainLF == 0.25 and f.gainHF == nil, "high-pass has no gainHF")
    audio.setFilter(a, {type = 3, gainLF = 0.5, gainHF = 0.25})
    f = audio.getFilter(a) or {}
    check(f.type == 3 and f.gain == 1 and f.gainLF == 0.5 and f.gainHF == 0.25, "band-pass")
    audio.setFilter(a)
    check(audio.getFilter(a) == nil, "no table removes the filter")
    local b = audio.createStaticSource("sounds/stereo.wav", false)
    audio.setKeepAlive(b, true)
    audio.setFilter({a, b}, {type = 1, gainHF = 0.5})
    check(audio.getFilter(a).gainHF == 0.5 and audio.getFilter(b).gainHF == 0.5, "a filter for a table of ids")
    audio.setPitch({a, b, 999}, 1.5)
    check(near(audio.getPitch(a), 1.5) and near(audio.getPitch(b), 1.5), "pitch for a table of ids")
    audio.setFilter(999, {type = 1})
    check(audio.getFilter(999) == nil, "unknown ids reach the null source")
end

local function testPlayback()
    local a = audio.createStaticSource("sounds/mono.wav", false)
    local b = audio.createStaticSource("sounds/stereo.wav", false)
    local s = audio.createStreamingSource("music/song.wav")
    check(s > 0 and audio.getLength(s) == LENGTH, "a streaming source")
    audio.play("a string")
    check(audio.isStopped(a), "a string as ids does nothing")
    audio.play({a, b, s, 12345}, SECOND / 2)
    check(audio.isPlaying(a) and audio.isPlaying(b) and audio.isPlaying(s), "a table plays together, skipping unknown ids")
    check(audio.getPlaybackTime(a) >= SECOND / 2 and audio.getPlaybackTime(s) >= SECOND / 2, "from the offset")
    local active = audio.getActiveSources()
    check(#active >= 3, "active sources listed")
    audio.pause({a, b, s})
    check(audio.isPaused(a) and audio.isPaused(b) and audio.isPaused(s), "a table pauses together")
    audio.setPlaybackTime({a, b}, SECOND / 4)
    check(audio.isPaused(a) and near(audio.getPlaybackTime(b), SECOND / 4, 20000), "seeking a paused group keeps it paused")
    audio.play(a)
    check(audio.isPlaying(a) and audio.isPaused(b), "one id plays alone")
    audio.stop({a, b, s})
    check(audio.isStopped(a) and audio.isStopped(b) and audio.isStopped(s), "a table stops together")
    audio.play(b, "300000")
    check(audio.isPlaying(b) and audio.getPlaybackTime(b) >= 300000, "a numeric string offset counts")
    audio.play(b, 2 * SECOND)
    check(audio.isPlaying(b) and near(audio.getPlaybackTime(b), 2 * SECOND, 100000), "a playing source moves to the offset")
    audio.play(a)
    audio.setPlaybackTime({a, b}, SECOND)
    check(audio.isPlaying(a) and near(audio.getPlaybackTime(a), SECOND, 100000)
        and near(audio.getPlaybackTime(b), SECOND, 100000), "seeking a playing group moves every source")

    audio.setLoop(s, true, -5, 0)
    local loop = audio.getLoop(s)
    check(loop.active and loop.start == 0 and loop["end"] == LENGTH, "a stream loop ending at 0 ends at the file's end")

    local idle = audio.createStaticSource("sounds/mono.wav", false)
    local kept = audio.createStaticSource("sounds/mono.wav", false)
    audio.setKeepAlive(kept, true)
    nextFrame()
    check(audio.isStopped(idle) and audio.getLength(idle) == 0, "a source left stopped is gone after a frame")
    check(audio.isStopped(kept) and audio.getLength(kept) == LENGTH, "a stopped source kept alive stays")
    check(audio.isPlaying(b), "a playing source stays")
end

local function testAsync()
    local a = audio.createStaticSource("sounds/late.wav", true)
    check(a > 0, "an asynchronous source gets an id at once")
    audio.pause(a)
    audio.setPlaybackTime(a, SECOND / 2)
    check(audio.isPaused(a), "a loading source remembers the pause")
    for _ = 1, 2000 do
        if audio.getAsyncLoadPendingCount() == 1 then
            break
        end
        nextFrame()
    end
    nextFrame()
    check(audio.isPaused(a) and near(audio.getPlaybackTime(a), SECOND / 2, 20000), "paused at the offset once loaded")
end

local function testReset()
    audio.setKeepAlive(424242, true)
    check(audio.isKeepAlive(777777), "unknown ids share one null source")
    audio.setKeepAlive(424242, false)
    local before = audio.createStaticSource("sounds/mono.wav", false)
    audio.resetAll()
    check(audio.getLength(before) == 0 and audio.isStopped(before), "resetAll forgets every source")
    check(audio.createStaticSource("sounds/mono.wav", false) == before + 1, "ids go on after resetAll")
end

local tests = coroutine.create(function()
    for _, test in ipairs({testCreation, testFilters, testPlayback, testAsync, testReset}) do
        local ok, message = pcall(test)
        check(ok, tostring(message))
    end
    print(string.format("%d passed, %d failed", passed, failed))
    done = true
end)

bridge.script.setEventFunction(function(kind)
    if kind == 1 and coroutine.status(tests) == "suspended" then
        local ok, message = coroutine.resume(tests)
        if not ok then
            failed = failed + 1
            print("FAILED: " .. tostring(message))
            done = true
        end
    end
end)

return true
