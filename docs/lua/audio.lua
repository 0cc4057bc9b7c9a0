---@meta
-- bridge.audio: sound sources made from the game's sound files.

---Sound sources made from sound files of the game, named by ids (1, 2, ...; never reused; 0 means
---none). Times are in whole microseconds (fractions are cut off); the sound library keeps them as
---single-precision seconds, so a time read back may be a microsecond off, and up to 1/16000000 of
---it off for long times (4 microseconds at 100 seconds, 32 at 10 minutes). Functions whose first
---parameter is `ids` take one id or a list of ids; a list moves its sources together, in one step;
---an `ids` that is neither a number nor a table (a numeric string too) does nothing. A value the
---sound library refuses (a negative pitch, attenuation or volume, a playback time beyond the sound
---of a static source) logs an error and leaves the sound as it was: `getVolume` answers the refused
---volume all the same, the other getters the old value. A filter gain below 0 logs an error at the
---next call, and the new filter replaces the old one all the same, with 1 for that gain. An id that
---names no source reaches a silent stand-in: setters do nothing and getters answer stopped, 0 or
---defaults; nothing raises an error. A source that is stopped and not kept alive is removed at the
---start of the next frame, so play it (or keep it alive) in the frame that made it. Decoded sounds
---are cached by path and forgotten when their file changes. A script reset removes every source.
---Without an audio device (the log warns "Sound is off: no audio device could be opened"), both
---`create` functions give an id for every existing file, sound or not, without decoding it, and
---the source is silent: play, pause, stop and every setter but `setKeepAlive` do nothing; it
---reads as stopped (so it is removed at the next frame unless kept alive) and answers length,
---playback time, volume and attenuation 0, pitch and minimum distance 1, position `{0, 0, 0}`,
---loop `{active = false, start = 0, end = 0}` and no filter (nil); `isKeepAlive` answers what
---`setKeepAlive` set for it.
---Only in the windowed client's main game: the headless server (`kvn -s`) and extra game
---instances have no `audio` table.
---@class bridge.audio
---Exists in: the windowed client's main game.
bridge.audio = {}

---Filter settings of a source, as `setFilter` takes them and `getFilter` answers them.
---@class kvn.AudioFilter
---@field type integer 1 low-pass, 2 high-pass, 3 band-pass (-1 from getFilter: a failed change).
---@field gain? number Overall gain (1 when absent).
---@field gainHF? number Gain of high frequencies: low-pass and band-pass (1 when absent).
---@field gainLF? number Gain of low frequencies: high-pass and band-pass (1 when absent).

---Loop settings of a source, as `getLoop` answers them (microseconds).
---@class kvn.AudioLoop
---@field active boolean Whether the source loops.
---@field start number Where the loop starts.
---@field end number Where the loop ends; 0 means the end of the sound.

---Makes a source over the whole decoded sound, shared through the cache with every source of the
---same path. With `async`, the file is decoded on the game's worker threads: until it has
---loaded, play, pause, stop and the playback time are remembered and applied once it has, and
---`getLength` answers 0. Like every source, it is removed at the next frame unless it is played
---or kept alive (`setKeepAlive`), loaded or not.
---@param path string Resource path of a sound file (WAV, Ogg Vorbis or FLAC).
---@param async? boolean Decode in the background (absent: decode now, waiting for it).
---@return integer id The new source, or 0 when the file is missing or (decoding now, with an audio
---device) no sound.
function bridge.audio.createStaticSource(path, async) end

---Makes a source that keeps the whole encoded file in memory and decodes it in pieces while it
---plays: for long music. It is not cached or shared, and it honours loop points.
---@param path string Resource path of a sound file.
---@return integer id The new source, or 0 when the file is missing or (with an audio device) no
---sound.
function bridge.audio.createStreamingSource(path) end

---Tells how many background decodes are still running, plus one: 1 means none.
---@return integer count 1 plus the number of unfinished asynchronous loads.
function bridge.audio.getAsyncLoadPendingCount() end

---Tells how many worker threads the game has for background work such as asynchronous loads.
---@return integer count The number of worker threads.
function bridge.audio.getAsyncLoadCapacity() end

---Lists the sources that are playing or paused.
---@return integer[] ids Their ids, in no particular order (an empty table when none).
function bridge.audio.getActiveSources() end

---Starts or resumes playback; without an offset a source already playing starts again from the
---start. With an offset, or with a list of ids, the sources are moved as a group: every one is set
---to the offset (when given, playing ones too) and they all start in one step; sources still
---decoding in the background are waited for first, so the call may take a while. A list without
---an offset starts every source from the start when any of them is stopped (a paused one too, and a
---time set on a stopped one with `setPlaybackTime` is lost); when none is, the paused ones resume.
---@param ids integer|integer[] One source, or a list of sources to start together.
---@param offset? number Playback time to start from, in microseconds (absent: where each is).
function bridge.audio.play(ids, offset) end

---Pauses playback, keeping the playback time (a list of ids pauses them in one step).
---@param ids integer|integer[] One source, or a list of sources.
function bridge.audio.pause(ids) end

---Stops playback and rewinds to the start (a list of ids stops them in one step). A stopped
---source that is not kept alive is removed at the next frame.
---@param ids integer|integer[] One source, or a list of sources.
function bridge.audio.stop(ids) end

---Removes every source at once and empties the cache of decoded sounds.
function bridge.audio.resetAll() end

---Tells whether the source is playing.
---@param id integer The source.
---@return boolean playing True while it plays; false for an unknown id.
function bridge.audio.isPlaying(id) end

---Tells whether the source is paused.
---@param id integer The source.
---@return boolean paused True while it is paused; false for an unknown id.
function bridge.audio.isPaused(id) end

---Tells whether the source is stopped (also while it has not been started).
---@param id integer The source.
---@return boolean stopped True when it is stopped; true for an unknown id.
function bridge.audio.isStopped(id) end

---Tells the length of the source's sound. For a source made with `async = false` whose sound is
---still decoding in the background (started by another source), the call waits for it.
---@param id integer The source.
---@return number length Microseconds; 0 for an unknown id, a failed load, or a background
---decode that has not finished.
function bridge.audio.getLength(id) end

---Switches looping. Streaming sources also take loop points: they loop from `start` to `end`,
---and an end after the sound adds silence up to it. Static sources only switch looping and
---ignore the points.
---@param id integer The source.
---@param active boolean Whether to loop.
---@param start? number Loop start in microseconds (absent or below 0: the start).
---@param finish? number Loop end in microseconds (absent, 0 or below: the end of the sound).
function bridge.audio.setLoop(id, active, start, finish) end

---Tells the loop settings. Static sources answer their looping switch with the whole sound as
---the loop (start 0, end their length).
---@param id integer The source.
---@return kvn.AudioLoop loop A new table; `{active = false, start = 0, end = 0}` for unknown ids.
function bridge.audio.getLoop(id) end

---Moves the playback position (a list of ids moves them in one step). On a stopped static source
---the time is kept for the next `play` of that id alone (a list's `play` without an offset starts
---from the start), and until then `getPlaybackTime` answers 0; a stopped streaming source answers
---the time set. A streaming source takes a time beyond its sound, and then ends as soon as it
---plays. A list puts every source in the state of its first one: when that is stopped, all are
---stopped and none is moved; when it is paused, all are paused at the time; when it plays, all
---play from the time.
---@param ids integer|integer[] One source, or a list of sources.
---@param time number Playback time in microseconds.
function bridge.audio.setPlaybackTime(ids, time) end

---Tells the playback position.
---@param id integer The source.
---@return number time Microseconds; 0 for an unknown id and for a stopped static source (see
---`setPlaybackTime`).
function bridge.audio.getPlaybackTime(id) end

---Sets the volume of one source.
---@param id integer The source (one id only).
---@param volume number 1 is the sound's own loudness, 0 silence.
function bridge.audio.setVolume(id, volume) end

---Tells the volume set with `setVolume`.
---@param id integer The source.
---@return number volume 1 by default; 0 for an unknown id.
function bridge.audio.getVolume(id) end

---Sets the pitch (and with it the speed): 1 is normal, 2 an octave higher and twice as fast.
---@param ids integer|integer[] One source, or a list of sources.
---@param pitch number The pitch factor.
function bridge.audio.setPitch(ids, pitch) end

---Tells the pitch.
---@param id integer The source.
---@return number pitch 1 by default and for an unknown id.
function bridge.audio.getPitch(id) end

---Places the source in space; the listener stays at the origin. Mono sounds are placed by the
---sound device; sounds of more than one channel are only made quieter with distance.
---@param id integer The source.
---@param x number
---@param y number
---@param z number
function bridge.audio.setPosition(id, x, y, z) end

---Tells where the source is.
---@param id integer The source.
---@return number[] position A new table `{x, y, z}`; `{0, 0, 0}` for an unknown id.
function bridge.audio.getPosition(id) end

---Sets how fast the source gets quieter beyond its minimum distance (0: not at all).
---@param id integer The source.
---@param attenuation number The attenuation factor.
function bridge.audio.setAttenuation(id, attenuation) end

---Tells the attenuation factor.
---@param id integer The source.
---@return number attenuation 0 for an unknown id.
function bridge.audio.getAttenuation(id) end

---Sets the distance up to which the source plays at full volume.
---@param id integer The source.
---@param distance number The minimum distance.
function bridge.audio.setMinimumDistance(id, distance) end

---Tells the minimum distance.
---@param id integer The source.
---@return number distance 1 for an unknown id.
function bridge.audio.getMinimumDistance(id) end

---Replaces the source's filter with a new one built from the settings, or removes it.
---@param ids integer|integer[] One source, or a list of sources.
---@param filter? kvn.AudioFilter The settings; nil, a value that is no table, or a type other
---than the numbers 1 to 3 (a numeric string too) removes the filter.
function bridge.audio.setFilter(ids, filter) end

---Tells the source's filter. A low-pass filter answers `gain` and `gainHF`, a high-pass one
---`gain` and `gainLF`, a band-pass one all three.
---@param id integer The source.
---@return kvn.AudioFilter|nil filter A new table, or nil when the source has no filter (and for
---an unknown id).
function bridge.audio.getFilter(id) end

---Keeps a stopped source from being removed at the next frame, or lets it go again. Given an id
---that names no source, it sets what `isKeepAlive` answers for every such id (they share one
---stand-in).
---@param id integer The source.
---@param keep boolean True to keep it while stopped.
function bridge.audio.setKeepAlive(id, keep) end

---Tells whether the source is kept while stopped.
---@param id integer The source.
---@return boolean kept True when kept alive.
function bridge.audio.isKeepAlive(id) end
