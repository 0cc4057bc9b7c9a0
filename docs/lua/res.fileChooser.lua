---@meta
-- bridge.res.fileChooser: the desktop's open-file, save-file and select-folder dialogs.

---The desktop's file dialogs (shown by the `zenity` program), which never block the game: a
---script starts a dialog and polls the chooser every frame until it is done or cancelled.
---Without a display or without `zenity`, a dialog ends at once as cancelled.
---In the windowed client and the headless server. The choosers are of the global type
---`FileChooser` (its methods are listed there), whose `FileChooser.new()` makes the same objects.
---@class bridge.res.fileChooser
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.res.fileChooser = {}

---Makes a new file chooser with no title, default path or filter.
---@return FileChooser chooser The new chooser. A dialog still open when it is collected runs
---on to its end unseen.
function bridge.res.fileChooser.new() end
