---@meta
-- bridge.leaderboard: leaderboards of the platform the game runs on.

---Leaderboards of the platform the game runs on: Steam's when Steam is enabled and running (GOG
---Galaxy's are not reached from scripts); otherwise every request answers at once with status 3
---(not available) and empty results.
---Requests return their object at once with status 0 (pending), or 2 when Steam refused to take
---the request; poll its `getStatus()` until the platform has answered: 1 ready, 2 failed, 3 not
---available. Ask a leaderboard for entries, or submit to it, once its status is 1: with Steam,
---those requests on a leaderboard of any other status (still pending too) fail at once (status 2).
---Exists in the windowed client's game and its extra game instances (which have no platform).
---@class bridge.leaderboard
---Exists in: the windowed client's main game and its extra game instances.
bridge.leaderboard = {}

---The state of the leaderboard service.
---@return integer status 1 when a platform answers requests, 3 when there is none.
function bridge.leaderboard.getStatus() end

---Looks up a leaderboard by name. Without a platform it answers a leaderboard with status 3.
---@param name string The leaderboard's name.
---@return Leaderboard board The leaderboard, pending until the platform has answered.
function bridge.leaderboard.find(name) end

---Looks up a leaderboard by name and has the platform create it when it does not exist.
---@param name string The leaderboard's name.
---@param sortMode integer 1 the highest score ranks first, 2 the lowest first, 0 none.
---@param displayMode integer How scores show: 1 numbers, 2 seconds, 3 milliseconds, 0 none.
---@return Leaderboard board The leaderboard, pending until the platform has answered.
function bridge.leaderboard.findOrCreate(name, sortMode, displayMode) end

---Makes a score to hand to `Leaderboard:submit`. Elements of `details` that are not numbers
---(nor numeric text) count as 0; a `details` that is not a table raises a Lua error
---("attempt to use a string value as a list" for a string, else "attempt to get length of a
---<type> value"). Steam stores whole numbers: the score and each detail are cut
---toward zero to 32-bit integers (saturating), only the first 64 details are sent, and an
---`updateMode` other than 0 and 1 is passed on as Steam's upload method 0 (none).
---@param score number The score.
---@param updateMode integer 0 keeps the better of the stored and new score, 1 always replaces it.
---@param details number[] Extra numbers stored with the entry ({} for none).
---@param data string Bytes attached to the entry ("" for none).
---@return LeaderboardSubmission submission The submission.
function bridge.leaderboard.createSubmission(score, updateMode, details, data) end

---A leaderboard, as `bridge.leaderboard.find` and `findOrCreate` answer it.
---@class Leaderboard
Leaderboard = {}

---The state of the lookup.
---@return integer status 0 pending, 1 ready, 2 failed, 3 not available (no platform or no board).
function Leaderboard:getStatus() end

---The leaderboard's name, sort mode and display mode, handed over as an object that has no
---fields or methods for scripts.
---@return userdata attributes An opaque object.
function Leaderboard:getAttributes() end

---How many entries the leaderboard holds.
---@return integer count The count, or 0 while the lookup is pending or failed.
function Leaderboard:getEntryCount() end

---Downloads the entries of the given ranks (1 is the top).
---@param first integer The first rank.
---@param last integer The last rank.
---@return LeaderboardRange range The entries, pending until they arrive.
function Leaderboard:getEntriesAbsolute(first, last) end

---Downloads the entries around the user's own: offsets from it, such as -4 and 5.
---@param start integer The first offset (negative: above the user).
---@param stop integer The last offset.
---@return LeaderboardRange range The entries, pending until they arrive.
function Leaderboard:getEntriesRelativeToSelf(start, stop) end

---Downloads the entries of the user and the user's friends.
---@return LeaderboardRange range The entries, pending until they arrive.
function Leaderboard:getEntriesForFriends() end

---Downloads the entries of the given users. Anything but a list of numbers or numeric strings
---raises a Lua error. Steam takes at most 100 users: a longer list fails at once (status 2).
---@param users (integer|string)[] The users' ids; decimal strings keep ids above 2^53 exact.
---@return LeaderboardRange range The entries, pending until they arrive.
function Leaderboard:getEntriesForUsers(users) end

---Uploads a score (and its attachment). The range's status tells how it went: once ready it
---holds the user's resulting entry (rank, score and the user's name; user id "0", no details);
---status 3 with no entry when the platform kept the stored score (then nothing is attached),
---2 when the upload or the attachment failed. The attachment is uploaded after the score: the
---entry is there while the range is still pending. Steam keeps it as a file in the user's Steam
---Cloud, "lb_ugc_" followed by the leaderboard's Steam handle, one per leaderboard: a later
---attachment to the same leaderboard replaces it. Anything but a submission raises a Lua error
---("bad argument #2 to 'submit' (LeaderboardSubmission expected, got nil)" for nil).
---@param submission LeaderboardSubmission The score from `bridge.leaderboard.createSubmission`.
---@return LeaderboardRange range The outcome, pending until the platform answers.
function Leaderboard:submit(submission) end

---A list of leaderboard entries that fills in as the platform answers. Entries are numbered
---from 0; an index outside the list answers 0, "" (user id "0") or an empty result.
---@class LeaderboardRange
LeaderboardRange = {}

---The state of the download or upload.
---@return integer status 0 pending, 1 ready, 2 failed, 3 not available.
function LeaderboardRange:getStatus() end

---@return integer count How many entries the range holds.
function LeaderboardRange:getEntryCount() end

---@param index integer The entry, from 0.
---@return integer rank The entry's global rank (1 is the top).
function LeaderboardRange:getEntryRank(index) end

---@param index integer The entry, from 0.
---@return string name The entry's user name.
function LeaderboardRange:getEntryUserName(index) end

---@param index integer The entry, from 0.
---@return string id The entry's user id as decimal text (so that ids above 2^53 stay exact).
function LeaderboardRange:getEntryUserID(index) end

---@param index integer The entry, from 0.
---@return number score The entry's score.
function LeaderboardRange:getEntryScore(index) end

---@param index integer The entry, from 0.
---@return number[] details The extra numbers stored with the entry.
function LeaderboardRange:getEntryAuxiliaryData(index) end

---@param index integer The entry, from 0.
---@return boolean attached True when the entry carries attached bytes.
function LeaderboardRange:isEntryWithAttachment(index) end

---Downloads the entry's attached bytes (the first call starts the download, later calls answer
---the same object).
---@param index integer The entry, from 0.
---@return LeaderboardAttachment attachment The attachment; status 3 when the entry has none.
function LeaderboardRange:getEntryAttachment(index) end

---The bytes attached to a leaderboard entry.
---@class LeaderboardAttachment
LeaderboardAttachment = {}

---@return integer status 0 pending, 1 ready, 2 failed, 3 not available.
function LeaderboardAttachment:getStatus() end

---@return string data The bytes; "" until ready.
function LeaderboardAttachment:getData() end

---A score to submit, made by `bridge.leaderboard.createSubmission`. `LeaderboardSubmission.new()`
---makes an empty one (score 0, keeping the best, no details, no data), whose values scripts
---cannot change.
---@class LeaderboardSubmission
LeaderboardSubmission = {}

---An empty submission.
---@return LeaderboardSubmission submission The submission.
function LeaderboardSubmission.new() end
