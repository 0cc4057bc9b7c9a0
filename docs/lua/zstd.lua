---@meta
-- bridge.zstd: zstd compression with the game's dictionaries.

---zstd frames (without the frame's magic number, at level 3), with the dictionaries found in
---the folder "kvn.game.assets.compression.dictionaryPath" of the game's resources (the files
---directly in it, not in its subfolders). A frame records its dictionary's id, so decompression
---needs no id. Failures answer nil and are logged.
---@class bridge.zstd
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.zstd = {}

---Compresses the bytes into one frame with the dictionary of the given id.
---@param data string The bytes to compress.
---@param dictionaryId integer The id that the dictionary file carries; 0 for none.
---@return string|nil frame The frame, or nil when no dictionary has that id or compression fails.
function bridge.zstd.compress(data, dictionaryId) end

---Decompresses the first frame of the bytes (anything after it is ignored), with the
---dictionary the frame names.
---@param data string A frame made by `bridge.zstd.compress` (or the same format).
---@return string|nil data The bytes, or nil for a damaged frame or an unknown dictionary.
function bridge.zstd.decompress(data) end
