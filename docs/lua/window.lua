---@meta
-- bridge.window: the game's window: size, mode, focus, frame rate, title, cursor, clipboard.

---The game's window. In the windowed client's main game it is the system window; in an extra
---instance it is the instance's view: its size is the rectangle the opener shows it in, in the
---window's pixels (half the game's size until `bridge.instance.setRect`), not the size the
---instance draws at; the view is never full-screen, minimised or maximised, and ignores mode
---changes, maximising and the cursor. After the
---game replaces its window, the functions of the running scripts keep working on the old one
---until the next reset. The table exists in every game of the windowed client, not in the
---headless server.
---@class bridge.window
---Exists in: the windowed client's main game and its extra game instances.
bridge.window = {}

---A screen mode.
---@class kvn.WindowVideoMode
---@field width integer In pixels.
---@field height integer In pixels.

---The window's current width.
---@return integer width In pixels.
function bridge.window.getWidth() end

---The window's current height.
---@return integer height In pixels.
function bridge.window.getHeight() end

---The window's width when not full-screen (its last windowed size).
---@return integer width In pixels.
function bridge.window.getWidthWindowed() end

---The window's height when not full-screen (its last windowed size).
---@return integer height In pixels.
function bridge.window.getHeightWindowed() end

---Whether the window is full-screen.
---@return boolean fullscreen Always false in an extra instance.
function bridge.window.isFullscreen() end

---Maximises the window or restores it. Nothing while full-screen and in an extra instance.
---@param maximized boolean True maximises, false restores.
function bridge.window.setMaximized(maximized) end

---Whether the window is maximised.
---@return boolean maximized Always false in an extra instance.
function bridge.window.isMaximized() end

---Whether the window has the keyboard focus.
---@return boolean focused Always true in an extra instance (its view in the opener's window never
---takes the focus).
function bridge.window.isFocused() end

---Whether the window is minimised.
---@return boolean minimized Always false in an extra instance.
function bridge.window.isMinimized() end

---The desktop's screen mode (in an extra instance: its view's size).
---@return integer width In pixels.
---@return integer height In pixels.
function bridge.window.getDesktopMode() end

---Changes the window's size and mode. Nothing unless both sides are above 0, and nothing in an
---extra instance. A full-screen window takes the screen mode closest to the size; a windowed
---size larger than the screen and the graphics driver hold is reduced to what they hold, with a
---warning in the log naming "window.changeMode".
---@param width integer The width in pixels.
---@param height integer The height in pixels.
---@param fullscreen? boolean Full-screen rather than windowed; absent means false.
function bridge.window.changeMode(width, height, fullscreen) end

---The screen's full-screen modes, each size once, in the system's order.
---@return kvn.WindowVideoMode[]|nil modes Empty in an extra instance; nil when listing failed.
function bridge.window.listVideoModes() end

---The frame-rate limit. In the main game: the whole client's limit (above 0 frames per second;
---0 or less no waiting; -1 waits for the screen's vertical sync); while the initialisation script
---first runs it reads 60 (or what that run set), as "kvn.game.framerate" is applied only after
---that run. In an extra instance: the value its scripts last set, 60 at first.
---@return number limit
function bridge.window.getFramerateLimit() end

---Sets the frame-rate limit. In the main game it paces the whole client and is cut to a whole
---number: above 0 frames are paced to that many a second, 0 or less does not wait, and -1 also
---switches vertical sync on. The client sets the limit from the setting "kvn.game.framerate"
---right after the first run of the initialisation script and at every reload of the settings,
---replacing a limit the scripts set before (one set by the first run's initialisation script
---does not last). In an extra instance it paces the instance's own thread to that many frames a
---second; 0 or less keeps the last pace above 0 (60 frames a second at first) rather than
---removing the wait.
---@param limit number Frames per second.
function bridge.window.setFramerateLimit(limit) end

---Keeps the game's view at a width-to-height ratio inside the window (on the toolkit window
---around the game), or stops keeping one. Nothing in an extra instance.
---@param ratio? number Width / height; nil, 0 or less stops keeping a ratio.
function bridge.window.setAspectRatio(ratio) end

---Sets the window's title (UTF-8). In an extra instance it is kept for whoever shows the game.
---@param title string The title.
function bridge.window.setTitle(title) end

---Puts text on the system clipboard.
---@param text string UTF-8 text.
function bridge.window.setClipboard(text) end

---The text on the system clipboard.
---@return string text UTF-8 text; "" when there is none.
function bridge.window.getClipboard() end

---Shows or hides the mouse cursor over the window. Nothing in an extra instance.
---@param visible boolean True shows it.
function bridge.window.setCursorVisible(visible) end
