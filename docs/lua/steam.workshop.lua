---@meta
-- bridge.steam.workshop: Steam Workshop items, their details, publications and publishing.

---Steam Workshop: reading items (subscriptions, state, downloads, install folders, details, the
---user's own publications) and publishing them (creation, updates and their progress, legacy
---single-file items, the Workshop legal agreement). Item ids, user ids and update handles travel
---as decimal text; leading blanks are skipped, text that does not begin with a digit is 0, digits
---followed by '.', 'e' or 'E' are 0, and a number beyond 64 bits reads as 18446744073709551615. A
---Lua number is read from its printed form: a whole number of up to 14 digits is its digits, but a
---larger one, or one with a fraction, prints as "1.0977524102192e+17" or "5.5" and is 0: pass ids
---as text. Every Steam answer arrives in a later frame and is polled; nothing reaches the event
---function. Windowed client's main game only (see `bridge.steam`); without Steam every function
---answers its neutral value and raises nothing.
---@class bridge.steam.workshop
---Exists in: the windowed client's main game.
bridge.steam.workshop = {}

---The details of a Workshop item.
---@class kvn.SteamWorkshopMetadata
---@field fileID string The item's id.
---@field imageURLs string[] The preview image's address, then the additional image previews'.
---@field keyValue table<string, string> Key-value tags; the first value of a repeated key wins.
---@field dependencies integer[] App dependencies; always empty (the engine does not read them).
---@field name string The title (at most 128 bytes).
---@field description string The description (the long one, at most 7999 bytes).
---@field uploader string The owner's user id.
---@field raw string The item's metadata text.
---@field tags string The tags, comma-separated (at most 1024 bytes).
---@field visibility integer Steam's visibility number.
---@field filename string The item's file name (at most 259 bytes).
---@field timestampCreate integer When it was created, in seconds since 1970.
---@field timestampUpdate integer When it was last updated, in seconds since 1970.

---The progress of an item update. `resultCode` is 0 while the update runs, then Steam's result
---code (1 success), or 2 when the answer could not be delivered. An unknown handle reads
---fileID "0", status 0, resultCode 0, progress 0 and progressMax 1.
---@class kvn.SteamWorkshopProgress
---@field fileID string The item's id.
---@field status integer Steam's update status number while the update runs.
---@field resultCode integer 0 while running, then the result.
---@field progress integer Bytes processed.
---@field progressMax integer Bytes in all.

---Starts (or speeds up) the download of an item.
---@param id string The item's id.
---@param highPriority? boolean Download it ahead of others; absent means false.
---@return boolean started Whether Steam took the request; false without Steam.
function bridge.steam.workshop.download(id, highPriority) end

---An item's state bits: 1 subscribed, 2 legacy item, 4 installed, 8 needs an update,
---16 downloading, 32 download pending.
---@param id string The item's id.
---@return integer state 0 without Steam.
function bridge.steam.workshop.getStatus(id) end

---Where an installed item lies on disk: its folder, or for a legacy item the path of its file.
---@param id string The item's id.
---@return string path "" when the item is not installed and without Steam.
function bridge.steam.workshop.getInstallPath(id) end

---Reads the file of an installed legacy (single-file) item.
---@param id string The item's id.
---@param limit integer The most bytes to read; a negative limit reads the whole file.
---@return string data "" for anything but an installed legacy item, an unreadable file, no Steam.
function bridge.steam.workshop.getLegacyData(id, limit) end

---Gathers the user's published items of this game anew, page by page, in later frames; a
---gathering in flight is dropped. Watch `bridge.steam.workshop.isPublicationListUpToDate`.
function bridge.steam.workshop.updatePublications() end

---The ids of the user's published items gathered so far, oldest first.
---@return string[] ids Empty without Steam.
function bridge.steam.workshop.listPublications() end

---Whether the last gathering of publications has finished. A page Steam fails to answer ends
---the gathering unfinished: it stays false, with the pages gathered before, until
---`bridge.steam.workshop.updatePublications` starts a new one.
---@return boolean upToDate False while it runs, after a failed page, before any and without Steam.
function bridge.steam.workshop.isPublicationListUpToDate() end

---The ids of the items the user subscribes to.
---@return string[] ids Empty without Steam.
function bridge.steam.workshop.listSubscriptions() end

---Whether the user's subscriptions changed since the last call (true at the first call too).
---@return boolean changed False without Steam.
function bridge.steam.workshop.pollSubscriptionUpdate() end

---An item's details. The first call for an id starts their query; the answer is kept for the
---rest of the run, a failure too. Items gathered by `bridge.steam.workshop.updatePublications`
---are known at once. Answers nil while loading, false when the query failed and without Steam.
---@param id string The item's id.
---@return kvn.SteamWorkshopMetadata|boolean|nil details The table once loaded, false or nil.
function bridge.steam.workshop.getMetadata(id) end

---Creates a new Workshop item of this game. The answer arrives in a later frame: poll it with
---`bridge.steam.workshop.pollCreationResult`.
---@return integer creation The creation's number (1 and up); 0 without Steam.
function bridge.steam.workshop.create() end

---Publishes a cloud file of the user (written with `bridge.steam.workshop.writeLegacyFile`) as a
---new legacy single-file item. Poll the answer with `bridge.steam.workshop.pollCreationResult`.
---@param fileName string The cloud file's name.
---@return integer creation The creation's number; 0 without Steam.
function bridge.steam.workshop.createLegacy(fileName) end

---The answer to a creation: result 0 while pending, then Steam's result code (1 success), or 2
---when the request could not be sent or answered. A finished creation is reported once; after
---that, and for unknown numbers, it reads as pending. An answer also tells whether the user still
---has to accept the Workshop legal agreement (`bridge.steam.workshop.isLicenseAgreementAccepted`).
---@param creation integer The creation's number (from create or createLegacy, which share them).
---@return integer result 0, Steam's result code or 2.
---@return string id The new item's id; "0" while pending; "" without Steam.
function bridge.steam.workshop.pollCreationResult(creation) end

---Starts an update of an item; set its fields with `bridge.steam.workshop.updateItemSet` and
---submit it with `bridge.steam.workshop.updateItemFinish`.
---@param id string The item's id.
---@param legacy? boolean The item is a legacy single-file item; absent means false.
---@return string handle The update's handle; "" without Steam.
function bridge.steam.workshop.updateItemInit(id, legacy) end

---Sets one field of an update. Fields: 1 content (the folder; for a legacy item its cloud file),
---2 title, 3 description, 4 preview file, 5 tags (comma-separated), 6 language, 7 visibility
---(decimal text), 8 metadata, 9 change note. Legacy items have no language or metadata.
---@param handle string The update's handle.
---@param field integer The field's number.
---@param value string The new value.
---@return boolean set False for an unknown handle or field, a refusal and without Steam.
function bridge.steam.workshop.updateItemSet(handle, field, value) end

---Submits an update (with its change note). Poll its progress and answer with
---`bridge.steam.workshop.pollUpdateProgress`.
---@param handle string The update's handle.
---@return boolean sent Whether the submission was sent; false for an unknown handle, no Steam.
function bridge.steam.workshop.updateItemFinish(handle) end

---Writes a cloud file in the background and shares it, for a legacy item. A write of a name that
---is still in progress is ignored. Watch `bridge.steam.workshop.getLegacyFileWriteStatus`.
---@param name string The cloud file's name.
---@param data string The file's bytes.
function bridge.steam.workshop.writeLegacyFile(name, data) end

---The state of the last legacy file write of a name.
---@param name string The cloud file's name.
---@return integer status 0 unknown (and without Steam), 1 in progress, 2 done, 3 failed.
function bridge.steam.workshop.getLegacyFileWriteStatus(name) end

---The progress of a submitted update. A finished update (resultCode not 0) is reported once and
---then reads as unknown.
---@param handle string The update's handle.
---@return kvn.SteamWorkshopProgress progress Always a table; the unknown one without Steam.
function bridge.steam.workshop.pollUpdateProgress(handle) end

---Adds or removes an app the item depends on.
---@param id string The item's id.
---@param app integer The app's id.
---@param add? boolean True adds, false (or absent) removes.
function bridge.steam.workshop.setAppDependency(id, app, add) end

---Starts or stops Steam's playtime tracking of items. List entries that are no text count as
---id 0. With Steam, an `items` value that is neither a table nor a string raises the error
---"attempt to get length of a <type> value".
---@param items string[] The items' ids.
---@param start? boolean True starts, false (or absent) stops.
function bridge.steam.workshop.trackPlaytime(items, start) end

---Asks Steam whether the user has accepted the Workshop legal agreement; the answer updates
---`bridge.steam.workshop.isLicenseAgreementAccepted` in a later frame.
function bridge.steam.workshop.updateLicenseAgreementStatus() end

---Shows the Workshop legal agreement in the Steam overlay.
---@return boolean shown False when the overlay is off and without Steam.
function bridge.steam.workshop.showLicenseAgreement() end

---Whether the user has accepted the Workshop legal agreement, as Steam last reported it (by
---`bridge.steam.workshop.updateLicenseAgreementStatus`, a creation or a submission).
---@return boolean accepted False until Steam reported it and without Steam.
function bridge.steam.workshop.isLicenseAgreementAccepted() end
