---@meta
-- bridge.util: compression, zip archives, processes, the desktop and byte helpers.

---Helpers that keep no state: zlib buffers, zip archives made in memory, handing a file or an
---address to the desktop, the working directory, starting copies of the engine, deterministic
---string-buffer encodings and hexadecimal text.
---@class bridge.util
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.util = {}

---Compresses the bytes into the engine's zlib buffer: the length as 4 bytes (little-endian)
---followed by a zlib stream.
---@param data string The bytes to compress (at most 3904515709).
---@param level integer The zlib level: 0 (none) to 9 (smallest), or -1 for zlib's default.
---@return string|nil buffer The buffer, or nil for an unknown level or too much data.
function bridge.util.compress(data, level) end

---Decompresses a buffer made by `bridge.util.compress`.
---@param data string The buffer.
---@return string|nil data The bytes, or nil when damaged or not of the length it states. Bytes
---after the end of the zlib stream are ignored.
function bridge.util.decompress(data) end

---Makes a zip archive in memory. Each element of the list is a table with a `path` (the entry's
---name in the archive) and one of `file` (a file on disk whose content is taken; it wins over
---`data` when both are given), `data` (the content) or `directory = true` (the name gets a
---trailing "/"). Elements without a non-empty string `path`, paths starting with "/", files
---that cannot be read and elements with none of the three are left out. Entries are
---deflated (those of 3 bytes or fewer are stored) and dated now. A value without a length (not
---nil) raises the Lua error "attempt to get length of a <type> value".
---@param entries kvn.ZipEntry[] The entries in archive order.
---@return string|nil archive The archive's bytes, or nil when `entries` is nil.
function bridge.util.zip(entries) end

---One entry of `bridge.util.zip`'s list.
---@class kvn.ZipEntry
---@field path string The entry's name in the archive, such as "saves/slot1.json".
---@field data? string The entry's content (when `file` is absent).
---@field file? string A file on disk whose content is the entry's; when it cannot be read the
---element is left out, even with `data`.
---@field directory? boolean True for a folder entry (when `data` and `file` are absent).

---Opens a file or web address with the desktop's handler (xdg-open, started without a shell).
---The game waits until xdg-open ends.
---@param target string A file path or an address such as "https://example.org".
---@return boolean opened True when xdg-open started and ended with status 0.
function bridge.util.openWithSystemHandler(target) end

---The process's working directory.
---@return string path The absolute path, or "" when it cannot be read.
function bridge.util.getWorkingDirectory() end

---Starts another copy of the engine (this same executable) with the given arguments, without a
---shell. The words are joined with blanks and split again at blanks, so an argument holding a
---blank becomes two; elements that are not strings are dropped. The first word is the child's
---program name (argv[0]): `bridge.util.spawnChildProcess({"kvn", "-s", "-cmygame.port=4000"})`.
---A value that is not a table raises a Lua error and starts nothing ("attempt to use a string
---value as a list" for a string, else "attempt to get length of a <type> value").
---@param args string[] The child's argument vector, its program name first.
---@return string handle The child's process id as decimal text, or "0" when it did not start.
function bridge.util.spawnChildProcess(args) end

---Whether a child started by `bridge.util.spawnChildProcess` still runs. Ids of processes the
---engine did not start answer false, also when the system reuses the id. Text that does not
---start with a whole number raises the Lua error "invalid stoll argument" (or "stoll argument
---out of range").
---@param handle string The handle `spawnChildProcess` answered.
---@return boolean running True while the child runs.
function bridge.util.isChildProcessRunning(handle) end

---Rewrites an encoding made by LuaJIT's `string.buffer.encode` so that the same table always
---gives the same bytes: the pairs of every table's hash part are sorted by the encoded bytes of
---their keys; bytes after the first object stay as they are. Encodings that use dictionaries or
---metatables within the first table, and damaged or cut-short ones, are refused (false, with a
---logged error); "" and bytes whose first object is not a table with content (as a table encoded
---with its metatable, and most bytes that are no encoding at all) answer nil.
---@param data string The encoded bytes.
---@return string|false|nil data The rewritten bytes, false or nil.
function bridge.util.determinizeStringBuffer(data) end

---The bytes as lower-case hexadecimal text, two digits a byte.
---@param data string The bytes.
---@return string hex The text.
function bridge.util.stringToHex(data) end
