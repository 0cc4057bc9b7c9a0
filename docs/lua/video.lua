---@meta
-- bridge.video: Theora videos played into framebuffer images.

---Theora videos (Ogg files), each decoded on a thread of its own into a framebuffer image that is
---drawn like any other image (see `bridge.gfx`). A video has no clock of its own: it moves on only
---when `update` is given a later playback time. Sound in the file is not played. Video ids count
---up from 1 and are never reused; a script reset leaves videos loaded but frees their framebuffer
---images (as every image id), so `getFramebuffer` answers -1 until `update` shows the next frame
---in a new one. An id that names no video answers status 3, framebuffer -1 and false.
---Only in the windowed client's main game: the headless server (`kvn -s`) and extra game
---instances have no `video` table.
---@class bridge.video
---Exists in: the windowed client's main game.
bridge.video = {}

---Opens a video and starts decoding it in the background.
---@param path string Resource path of the video file.
---@return integer id The new video id, or 0 when no such resource exists. A file that is not a
---usable video still gets an id; its status becomes 3 (an Ogg file with sound only finishes
---instead, status 2, without a frame, once `update` calls have dropped its sound).
function bridge.video.load(path) end

---Closes a video: frees its framebuffer image, stops its decoding thread and closes its file,
---without waiting for a frame being decoded. Unknown ids do nothing.
---@param id integer The video.
function bridge.video.unload(id) end

---Moves the video to a playback time: when that reaches the frame fetched by an earlier call
---(times compared in whole milliseconds, the time cut towards 0; a time of -0.001 or less counts
---as later than every frame), the frame is written into the video's framebuffer (a new
---framebuffer when the frame size changed); then the next decoded frame is fetched. So at most one
---frame moves per call, and the first frame shows at the second call after it was decoded at the
---earliest. Frames keep the times the file gives them, and a file's first frame may come after 0
---(40 ms, say): keep moving the time forward, as a time of 0 never shows such a frame.
---@param id integer The video.
---@param seconds number Playback time in seconds from the start.
---@return boolean changed True when a new frame was shown; false otherwise and for unknown ids.
function bridge.video.update(id, seconds) end

---Tells the image id of the framebuffer showing the video's current frame.
---@param id integer The video.
---@return integer image The image id; -1 before the first frame and for unknown ids.
function bridge.video.getFramebuffer(id) end

---Tells how far decoding has come.
---@param id integer The video.
---@return integer status 0 preparing, 1 decoding or holding decoded frames or sound that `update`
---has not taken yet (each call fetches at most one frame and drops one piece of sound, which is
---never played), 2 finished and all taken, 3 failed (and unknown ids).
function bridge.video.getStatus(id) end
