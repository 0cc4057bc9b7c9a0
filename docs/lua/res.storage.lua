---@meta
-- bridge.res.storage: files of the user's storage locations.

---Files and folders in numbered storage locations of the user's machine. Every function takes a
---storage path: a table `{location, path}`, or a string (a path in location 3). A location given
---as a number or numeric string is cut toward zero (2.7 is 2); a table whose second element is no
---string, and any value that is neither a table nor a string (nil, a number), name the empty path,
---the location's own folder (of location 3 for the latter), so `delete(nil, true)` deletes
---location 3's whole folder. The path is made to stay inside the location: '\' becomes '/', runs
---of '/' and one leading '/' go, ".." parts are dropped and the text ends at a zero byte.
---Locations:
---
---* 0: the working directory (the game folder), as relative paths: its empty path names nothing
---  (`getInfo({0, ""})` answers nil); use "." for the folder itself
---* 1: `$HOME/LanternWright`
---* 2: `$XDG_CONFIG_HOME/LanternWright` (by default `~/.config/LanternWright`)
---* 3: `$XDG_DATA_HOME/LanternWright` (by default `~/.local/share/LanternWright`); also any other
---  number, and a table whose first element is no number
---* 4: `$XDG_DATA_HOME/cache/LanternWright`
---* 5: `..`, the parent of the working directory
---* 6: the external asset directory; when there is none it reads like location 0 and refuses
---  every change
---
---On a first run the folders of locations 1 to 4 need not exist yet, and writing into one fails
---until it does: make it with `createDirectory({3, ""}, true)` (location 2's is made when the
---engine first saves the user settings, at exit).
---Failures answer false, nil or an empty list; nothing raises an error. These rules keep honest
---games tidy; they are no sandbox (scripts also have Lua's `io` and `os`).
---In the windowed client and the headless server.
---@class bridge.res.storage
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.res.storage = {}

---Tells the file system path a storage path resolves to.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@return string resolved The path: absolute for locations 1 to 4; for location 0 relative to the
---working directory ("" for an empty path, "x" for "x"), for location 5 under ".." (".." for an
---empty path), for location 6 without an external asset directory like location 0. An empty path
---answers the location's own folder.
function bridge.res.storage.resolve(path) end

---Reads a file.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param maxBytes? integer The most bytes to read; below 0: the whole file; absent or 0: none.
---@return string|nil bytes The bytes read ("" for a limit of 0), or nil when the file cannot be
---opened or read.
function bridge.res.storage.readFile(path, maxBytes) end

---Replaces a file with the bytes, through a temporary file beside it that is renamed over it, so
---an interrupted write never leaves half a file. The folder must exist, the location's own one
---too (see above for a first run).
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param data string The new contents.
---@return boolean written True only when every byte arrived.
function bridge.res.storage.writeFile(path, data) end

---Queues the same write on the game's worker threads and answers at once. A write still waiting
---for the same file takes the new bytes instead, so the last call's bytes always land last. The
---outcome is never reported: a missing folder just leaves no file.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param data string The new contents.
---@return boolean queued False only where changes are refused (location 6 without an external
---asset directory) and in extra game instances, which have no worker threads for it.
function bridge.res.storage.writeFileAsync(path, data) end

---Creates a folder.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param recursive boolean True: also the missing folders above it, but in location 0 the
---path's first folder is never made: `createDirectory({0, "a/b/c"}, true)` answers false and
---makes nothing while "a" is missing; create `{0, "a"}` first. The other locations make every
---missing folder (their paths start at an absolute folder, at "..", or at the external asset
---directory).
---@return boolean created True also when the folder is there already; false when it could not
---be created (a file in its place, a missing folder above it without `recursive`, a missing
---first folder in location 0).
function bridge.res.storage.createDirectory(path, recursive) end

---Deletes a file or a folder.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param recursive boolean True: a folder goes with everything in it; false: only an empty one.
---@return boolean deleted False when nothing is there or it could not be deleted.
function bridge.res.storage.delete(path, recursive) end

---Moves or renames a file or folder within its location. When `newPath` is an existing folder,
---the file or folder moves into it under its own name; a file at `newPath` is replaced by a file.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param newPath string The new path, in the same location.
---@return boolean moved False when it could not be moved (nothing at `path`, a missing folder
---above `newPath`, a folder onto a file).
function bridge.res.storage.move(path, newPath) end

---Tells what is at a storage path.
---@param path string|table Storage path (`{location, path}` or a string in location 3).
---@param flags integer For a folder, which names to list: a sum of the flags of
---`res.getListFlags` (FILES, DIRECTORIES, RECURSIVE, SORTED, FULL_PATH); without FILES and
---DIRECTORIES the list is empty. FULL_PATH puts the folder's file system path (as `resolve`
---answers it, so absolute for locations 1 to 4) and "/" in front of every name.
---@return {file: boolean?, directory: boolean?, contents: string[]?}|nil info A new table:
---`{file = true}` for a file, `{directory = true, contents = names}` for a folder (files first,
---then folders), `{}` for anything else; nil when nothing is there.
function bridge.res.storage.getInfo(path, flags) end

---Reads one entry of a zip archive or engine asset package stored at a storage path, without
---mounting it.
---@param path string|table Storage path of the archive or package.
---@param entry string Name of the entry inside it.
---@return string|nil bytes The entry's bytes, or nil when the file or the entry cannot be read.
function bridge.res.storage.peekPackageFile(path, entry) end
