---@meta
-- bridge.userStats: the user's statistics and achievements on the platform.

---The signed-in user's statistics and achievements on the platform the game runs on: Steam's
---when Steam is enabled and running (GOG Galaxy's statistics are not reached from scripts).
---Steam's statistics are read and written as 32-bit integers: a value given is cut toward zero
---(saturating). Without a platform every read answers 0 or false and every write is refused; a
---refused write is no Lua error. Exists in the windowed client's game and its extra game
---instances (which have no platform).
---@class bridge.userStats
---Exists in: the windowed client's main game and its extra game instances.
bridge.userStats = {}

---Whether the platform has delivered the user's statistics. The engine does not ask for them by
---itself: call `refresh` first. Until they arrive (in a later frame) reads answer 0 or false and
---writes are refused. Once true it stays true, also when a later refresh fails.
---@return boolean available True once they are there.
function bridge.userStats.isAvailable() end

---A statistic's value.
---@param name string The statistic's name as the platform knows it.
---@return number value The value, or 0 when unknown or not available.
function bridge.userStats.get(name) end

---Sets a statistic (sent to the platform by `upload`). Steam keeps it as a 32-bit integer (the
---fraction cut off, values beyond the range held to it). A refused value is ignored.
---@param name string The statistic's name.
---@param value number The new value.
function bridge.userStats.set(name, value) end

---Raises a statistic to the value; never lowers it. When the platform refuses the value (a
---statistic that may only grow in steps, for example), the statistic goes up by one instead.
---@param name string The statistic's name.
---@param value number The value to raise it to.
function bridge.userStats.increase(name, value) end

---Whether the user has the achievement.
---@param name string The achievement's name.
---@return boolean achieved True when achieved.
function bridge.userStats.isAchieved(name) end

---Grants the achievement (sent to the platform by `upload`).
---@param name string The achievement's name.
---@return boolean accepted True when the platform accepted the change.
function bridge.userStats.achieve(name) end

---Takes the achievement back (sent to the platform by `upload`).
---@param name string The achievement's name.
---@return boolean accepted True when the platform accepted the change.
function bridge.userStats.unachieve(name) end

---Has the platform show the user how far an achievement has come (with Steam both numbers cut
---to 32-bit integers).
---@param name string The achievement's name.
---@param current number The progress so far.
---@param max number The progress that grants it.
function bridge.userStats.achieveProgress(name, current, max) end

---Asks the platform for the current statistics; `isAvailable` turns true once they arrive.
function bridge.userStats.refresh() end

---Sends changed statistics and achievements to the platform.
function bridge.userStats.upload() end
