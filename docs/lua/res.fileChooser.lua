---@meta
-- bridge.res.fileChooser: the desktop's open-file, save-file and select-folder dialogs.

---The desktop's file dialogs (shown by the `zenity` program), which never block the game: a
---script starts a dialog and polls the chooser every frame until it is done or cancelled.
---Without a display or without `zenity`, a dialog ends at once as cancelled.
---In the windowed client and the headless server. The object type is also a global table
---`FileChooser`, whose `FileChooser.new()` makes the same objects.
---@class bridge.res.fileChooser
bridge.res.fileChooser = {}

---A file chooser: its settings and the result of its last dialog. Methods are called with ':'.
---A method called on anything but a chooser raises a Lua error.
---@class kvn.FileChooser
---@field setTitle fun(self: kvn.FileChooser, title: string) The dialog's title.
---@field setDefaultPath fun(self: kvn.FileChooser, path: string) Where the dialog starts; a path
---holding a backquote, a quote, a double quote, '$' or a line break is ignored.
---@field setFilterDescription fun(self: kvn.FileChooser, text: string) Name of the file filter.
---@field setFilterPatterns fun(self: kvn.FileChooser, patterns: string) File name patterns
---("*.png"), several separated by zero bytes ("*.png\0*.jpg").
---@field setMultiSelectAllowed fun(self: kvn.FileChooser, allowed: boolean) Let an open-file
---dialog return several files.
---@field setAutoSetDefault fun(self: kvn.FileChooser, enabled: boolean) When on (the default),
---each dialog starts where the previous one ended.
---@field showDialog fun(self: kvn.FileChooser, type: integer): boolean Starts a dialog: 0 open
---file, 1 save file, 2 select folder (other numbers finish at once with nothing chosen). False,
---with nothing changed, while the previous dialog is still open.
---@field isOpen fun(self: kvn.FileChooser): boolean True while a dialog is open.
---@field isDone fun(self: kvn.FileChooser): boolean True once a dialog finished with at least
---one path (until `clear`).
---@field isCancelled fun(self: kvn.FileChooser): boolean True once a dialog finished without a
---path: cancelled, or no dialog could be shown (until `clear`).
---@field getSelectedFileCount fun(self: kvn.FileChooser): integer Paths chosen (0 unless done).
---@field getSelectedFile fun(self: kvn.FileChooser, index: integer): string The chosen path at
---the index, counted from 0; "" for an index out of range.
---@field clear fun(self: kvn.FileChooser) Forgets the finished result; does nothing while a
---dialog is open.

---Makes a new file chooser with no title, default path or filter.
---@return kvn.FileChooser chooser The new chooser. A dialog still open when it is collected runs
---on to its end unseen.
function bridge.res.fileChooser.new() end
