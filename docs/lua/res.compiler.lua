---@meta
-- bridge.res.compiler: building engine asset packages while the game runs.

---Builds engine asset packages from files of a folder, each on a thread of its own while the game
---runs. A job is named by the path of the package it writes; its status, progress and log lines
---are read by that name, and it must be released before the same package is built again. The
---package is written beside its final name and renamed over it only when complete. A script
---reset (and the game's end) waits for every running job and forgets all jobs, as `release`
---does.
---In the windowed client's main game and the headless server; extra game instances have no
---`res.compiler` table.
---@class bridge.res.compiler
---Exists in: the headless server and the windowed client's main game.
bridge.res.compiler = {}

---Starts building a package.
---@param source string File system path of the folder holding the files.
---@param package string File system path of the package to write; also the job's name.
---@param files string[] Paths of the files relative to `source` ('/' separators), which become the
---entry names (numbers are read as their text, other values as ""). Raises a Lua error for a
---value that is not a table. A file that cannot be read fails the job, as does a package that
---would reach 2147483647 bytes (its entries counted after compression).
---@return boolean started False when a job of that name is still held (running or not released)
---or `source` is no folder.
function bridge.res.compiler.createPackage(source, package, files) end

---Tells how a job stands.
---@param package string The job's name (the package path).
---@return integer status 0 no such job, 1 running, 2 succeeded, 3 failed.
function bridge.res.compiler.getStatus(package) end

---Tells how far a job has come: the index of the file being compiled over the number of files.
---It stays below 1 after the last file; read completion from `getStatus`.
---@param package string The job's name (the package path).
---@return number progress From 0 to below 1, in single precision (2/3 reads 0.66666668653488);
---0 for an unknown job.
function bridge.res.compiler.getProgress(package) end

---Takes the oldest log line of a job not yet taken.
---@param package string The job's name (the package path).
---@return string|nil level "trace", "debug", "info", "warning", "error" or "critical"; nil when
---no line is waiting.
---@return string message The line's text. Absent when `level` is nil.
function bridge.res.compiler.pollLogOutput(package) end

---Waits for the job's thread to end and forgets the job, so the package can be built again.
---@param package string The job's name (the package path).
function bridge.res.compiler.release(package) end
