---@meta
-- bridge.res: the game's resource tree: reading, hashing, listing, mounting and change notices.

---The game's resources: files of the game folder and of everything mounted over it, addressed by
---resource paths ("sprites/hero.png": '/' separators, no leading '/'). Mounts made here have a
---name, a prefix that their paths appear under, and a priority: requests go to the sources in
---ascending priority until one answers. The game's own sources (its folder with the external
---asset mounts and packages of the settings) are one source with the empty name at priority 0.
---A prefix is a folder path with or without a trailing '/': "mods", "mods/" and "/mods/" mount
---alike, and "" mounts at the top. Mounting a name again replaces the source of that name,
---whoever mounted it: mounting under the empty name replaces the game's own sources. Mounting and
---removing announce no change. Every mount made here is removed at a script reset. The game's own
---sources, once replaced or removed, do not come back: after the next script reset the game's
---scripts can no longer be loaded.
---Change notices of the whole tree are gathered from the start and kept across script resets
---until `pollChanges` takes them. The tree's sources are polled for changes (watched directories,
---the "poll" requests of function sources) once per frame in the windowed client's main game and
---in each extra game instance, and twice per tick on the headless server: once by the server's
---loop and once more in the application's update.
---In the windowed client and the headless server.
---@class bridge.res
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.res = {}

---The request table a function source's handler is called with; the handler answers by setting
---fields of the same table.
---@class kvn.ResSourceRequest
---@field event string "list", "load", "check" or "poll".
---@field path? string "list": the folder to list within the mount (the mount's prefix removed),
---ending in "/" ("sub/"), or "" for the mount's top.
---@field flags? integer "list": the flags the listing was asked with (see `getListFlags`), with
---FULL_PATH taken out, except when the listed folder lies above the mount and the listing asked
---for FULL_PATH; either way the handler answers names within the folder it is asked for (the
---engine puts the paths in front itself).
---@field name? string "load" and "check": the resource path within the mount (the prefix
---removed); "poll": set by the handler to the path the notice is about, inside the mount (the
---engine puts the prefix in front).
---@field resources? string[] "list": set by the handler to the names found; elements that are no
---strings count as "".
---@field data? string|integer "load": set to the bytes, or to the id of a byte array holding them;
---any other value (but nil) is refused with a logged warning.
---@field exists? boolean "check": set to true when the resource exists; any other value,
---1 too, counts as false.
---@field type? integer "poll": set to a change kind (1, 2, 4 or 8) with `name`; nil or 0: none.

---The list flags, as `getListFlags` answers them.
---@class kvn.ResListFlags
---@field FILES integer 1: list files.
---@field DIRECTORIES integer 2: list directories.
---@field RECURSIVE integer 4: every level below, as paths relative to the listed one.
---@field SORTED integer 8: sorted.
---@field FULL_PATH integer 16: the listed path joined in front of every name.

---Takes one change notice of the resource tree: a resource path and the kinds of change seen for
---it since it was last taken, combined. Notices come in no particular order.
---@return string|nil path The changed path, or nil when no notice is waiting.
---@return integer kinds Bits: 1 modified, 2 invalidated (everything at or under the path; "" is
---the whole tree), 4 added, 8 removed. Absent when `path` is nil.
function bridge.res.pollChanges() end

---Reads a resource into a string (zero bytes kept).
---@param path string Resource path.
---@param maxBytes? integer The most bytes to read; below 0: the whole resource; absent or 0: none.
---@return string|nil bytes The first bytes of the resource ("" for a limit of 0), or nil when no
---source has the resource.
function bridge.res.readFileToString(path, maxBytes) end

---Hashes the whole resource with BLAKE2s-256.
---@param path string Resource path.
---@return string|nil digest The 32 raw bytes of the digest (see `util.stringToHex`), or nil when
---the resource is missing or cannot be read to its end.
function bridge.res.getHash(path) end

---Tells whether any source has the resource (a file: folders answer false).
---@param path string Resource path.
---@return boolean exists True when a source has it.
function bridge.res.resourceExists(path) end

---Announces a change of a resource to everything that listens to the tree (caches, hot reload,
---and `pollChanges`), as if a source had noticed it.
---
---Events: `pollChanges` answers the path with the kind.
---@param path string Resource path.
---@param kind integer 1 modified, 2 invalidated, 4 added, 8 removed.
function bridge.res.fireEvent(path, kind) end

---Lists resource paths below a path, merged over every source, sorted and without duplicates.
---@param path string Resource path of a directory ("" for the top).
---@param flags integer Sum of list flags (see `getListFlags`): FILES, DIRECTORIES, RECURSIVE
---(every level, relative paths), SORTED, FULL_PATH (the listed path in front).
---@return string[] paths A new table; empty when the path names nothing.
function bridge.res.listResources(path, flags) end

---Gives the list flags of `listResources` and `res.storage.getInfo`.
---@return kvn.ResListFlags flags A new table each call.
function bridge.res.getListFlags() end

---Mounts a directory of the file system.
---
---Events: with `watch`, `pollChanges` answers the files that change, appear or go (under the
---prefix); a folder that appears or goes is announced as invalidated (2). They are looked for at
---every poll of the tree (see above).
---@param name string Name of the mount (mounting a name again replaces the earlier mount).
---@param prefix string Resource path under which the directory's files appear ("" for the top).
---@param priority integer Lower answers first; the game's own sources are at 0.
---@param path string Directory path.
---@param relative boolean True: `path` is relative to the external asset directory; without
---one it stays relative to the working directory, as storage location 6 does then.
---@param watch boolean True: changes of its files are noticed (hot reload, `pollChanges`).
function bridge.res.addDirectorySource(name, prefix, priority, path, relative, watch) end

---Mounts a zip archive or an engine asset package, told apart by their first bytes (not by the
---name). A file that cannot be read still mounts and serves nothing.
---@param name string Name of the mount (mounting a name again replaces the earlier mount).
---@param prefix string Resource path under which the contents appear.
---@param priority integer Lower answers first; the game's own sources are at 0.
---@param path string File system path of the archive or package.
function bridge.res.addPackageSource(name, prefix, priority, path) end

---Mounts a source whose contents a script function produces. Every request calls the handler
---with a new request table, and the answer is read back from fields the handler set in it; its
---return values, and script errors inside it for "list", "load" and "check", are ignored. Paths
---are inside the mount: requests name them with the prefix removed, and a poll's `name` is given
---the same way ("a.png" under the prefix "gen" is announced as "gen/a.png").
---A "poll" (at every poll of the tree: once per frame in the windowed client, twice per tick on
---the headless server) calls the handler with the same table again and again, announcing each
---`type` (truncated to a whole number) with `name`, until `type` is 0 or no number, the handler
---raises an error (logged once per distinct text), or 10000 notices in that poll (logged once;
---the next poll calls it again with a new table): the handler must clear `type` (set it to 0 or
---nil) when it has nothing more to report, or it is called again with the old notice still set.
---@param name string Name of the mount (mounting a name again replaces the earlier mount).
---@param prefix string Resource path under which the contents appear.
---@param priority integer Lower answers first; the game's own sources are at 0.
---@param handler fun(request: kvn.ResSourceRequest) Called for every request.
function bridge.res.addFunctionSource(name, prefix, priority, handler) end

---The same function as `addFunctionSource`, under a second name.
---@param name string Name of the mount (mounting a name again replaces the earlier mount).
---@param prefix string Resource path under which the contents appear.
---@param priority integer Lower answers first; the game's own sources are at 0.
---@param handler fun(request: kvn.ResSourceRequest) Called for every request.
function bridge.res.addMemorySource(name, prefix, priority, handler) end

---Removes the first source of the tree with this name, whoever mounted it; the game's own
---sources have the empty name, so `removeSource("")` unmounts the game folder, its external
---asset mounts and packages. Unknown names do nothing.
---@param name string Name of the mount.
function bridge.res.removeSource(name) end

---Moves the first source of the tree with this name to another priority. Unknown names do
---nothing.
---@param name string Name of the mount.
---@param priority integer The new priority; lower answers first.
function bridge.res.setSourceOrder(name, priority) end

---Removes every mount but the game's own sources (the empty name), which go back to priority 0.
function bridge.res.clearSources() end

---Reads a file of the file system by its path, anywhere on the machine (not a resource path).
---@param path string File system path.
---@param maxBytes? integer The most bytes to read; below 0: the whole file; absent or 0: none.
---@return string bytes The bytes read; "" when the file cannot be opened.
function bridge.res.readAbsolutePathFileToString(path, maxBytes) end
