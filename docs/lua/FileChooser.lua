---@meta
-- FileChooser: the type of the file dialogs of bridge.res.fileChooser.

---Open-file, save-file and select-folder dialogs that never make the game wait: `showDialog`
---starts the dialog (zenity, started without a shell) and the game polls `isOpen`, `isDone` and
---`isCancelled` every frame. Without a display or without zenity a dialog ends at once as
---cancelled. Made by `bridge.res.fileChooser.new()` or `FileChooser.new()`.
---@class FileChooser
FileChooser = {}

---A new chooser: no title, no default path, no filter, one file at a time, starting each dialog
---where the last one ended.
---@return FileChooser chooser The chooser.
function FileChooser.new() end

---Sets the title of the next dialogs.
---@param text string The title.
function FileChooser:setTitle(text) end

---Sets where the next dialogs start. A path holding a backquote, a quote, a double quote, "$",
---a line feed or a carriage return is ignored and the previous one stays.
---@param text string A file or folder path.
function FileChooser:setDefaultPath(text) end

---Sets the name shown for the file filter, such as "Saved games".
---@param text string The filter's name.
function FileChooser:setFilterDescription(text) end

---Sets the file filter's patterns: several patterns in one string, separated by zero bytes
---("*.sav\0*.bak").
---@param text string The patterns.
function FileChooser:setFilterPatterns(text) end

---Whether open-file dialogs let the user pick several files.
---@param allowed boolean True to allow several.
function FileChooser:setMultiSelectAllowed(allowed) end

---Whether each dialog starts at the last path chosen in the one before (on at first).
---@param enabled boolean True to follow the last choice.
function FileChooser:setAutoSetDefault(enabled) end

---Shows a dialog. Nothing happens while the previous one is still open. A type other than 0, 1
---and 2 shows nothing yet still starts: it answers true and the chooser reports `isCancelled`
---once the dialog's thread has run: not yet when the call returns, by the next frame as a rule.
---@param type integer 0 open a file, 1 save a file, 2 select a folder.
---@return boolean started True when a dialog started, an unknown type's too; false while another
---is open.
function FileChooser:showDialog(type) end

---@return boolean open True while a dialog is open.
function FileChooser:isOpen() end

---@return boolean done True once a dialog ended with at least one path (until `clear`).
function FileChooser:isDone() end

---@return boolean cancelled True once a dialog ended without a path (until `clear`).
function FileChooser:isCancelled() end

---Forgets the ended dialog's result; does nothing while a dialog is open. With
---`setAutoSetDefault` on, the next dialog still starts at the forgotten result's last path.
function FileChooser:clear() end

---@return integer count How many paths the ended dialog chose (0 unless `isDone`).
function FileChooser:getSelectedFileCount() end

---One of the chosen paths.
---@param index integer The path's index, from 0.
---@return string path The path, or "" for an index outside the list.
function FileChooser:getSelectedFile(index) end
