---@meta
-- bridge.steam.input: Steam Input controllers, actions, action sets and the floating keyboard.

---Steam Input: controllers, digital actions, analog actions (axes) and action sets, named as in
---the game's Steam Input configuration and addressed by small indices that stay valid for the
---whole run; the binding panel, the floating on-screen keyboard and the images of controller
---buttons. Controller index 0 addresses all controllers; index 0 of the other kinds is no
---action. Windowed client's main game only (see `bridge.steam`). Steam Input is off when Steam
---is off or the engine was started with `--no-steam-input`; every function then answers a
---neutral value and does nothing.
---@class bridge.steam.input
---Exists in: the windowed client's main game.
bridge.steam.input = {}

---The Steam Input state as the engine last read it (see `bridge.steam.input.poll`).
---@class kvn.SteamInputState
---@field controllers integer[] The connected controllers' indices, in Steam's order.
---@field actions integer[] Pressed, active digital actions as flat pairs: controller, action, ...
---@field keyboardDismiss? boolean True once after the floating keyboard was dismissed.

---Whether Steam Input is on (Steam runs and Steam Input was not switched off for the run).
---@return boolean available
function bridge.steam.input.isAvailable() end

---The connected controllers and the digital actions pressed on them (actions of the registered
---names, in the order of their indices), and whether the floating keyboard was dismissed since
---the last poll. The engine reads them from Steam once a frame, after the scripts' tick: a poll
---answers what the previous frame read, so the first tick sees no controllers, and an action
---registered in a tick shows from the next tick on.
---@return kvn.SteamInputState|nil state An empty table when Steam Input is off; nil on an error.
function bridge.steam.input.poll() end

---The index of a digital action by name. A name registered again keeps its index; a name Steam
---does not know yet still gets an index, which works once `bridge.steam.input.retryRegistrations`
---resolves it.
---@param name string The action's name in the game's Steam Input configuration.
---@return integer action The index (1 and up); 0 when Steam Input is off.
function bridge.steam.input.registerAction(name) end

---The index of an analog action (an axis) by name, as `bridge.steam.input.registerAction`.
---@param name string The axis's name.
---@return integer axis The index (1 and up); 0 when Steam Input is off.
function bridge.steam.input.registerAxis(name) end

---The index of an action set by name, as `bridge.steam.input.registerAction`.
---@param name string The action set's name.
---@return integer set The index (1 and up); 0 when Steam Input is off.
function bridge.steam.input.registerActionSet(name) end

---Asks Steam again for the names it did not know when they were registered (for example after
---the configuration loaded); their indices stay the same.
function bridge.steam.input.retryRegistrations() end

---Writes to the engine's log (debug level) the number of digital-action indices (index 0 and
---unresolved names included) and of digital actions Steam does not know yet, with the names of
---those not listed by an earlier call (the list stops after about 100 characters; the names left
---out count as listed), and each connected controller's input type and binding revision.
function bridge.steam.input.writeDebugInfo() end

---Activates an action set on a controller. Nothing for an unknown controller or set.
---@param controller integer The controller's index; 0 for all.
---@param set integer The action set's index.
function bridge.steam.input.activateActionSet(controller, set) end

---Adds an action set as a layer on a controller. Nothing for an unknown controller or set.
---@param controller integer The controller's index; 0 for all.
---@param set integer The action set's index.
function bridge.steam.input.addActionLayer(controller, set) end

---Removes an action-set layer from a controller. Nothing for an unknown controller or set.
---@param controller integer The controller's index; 0 for all.
---@param set integer The action set's index.
function bridge.steam.input.removeActionLayer(controller, set) end

---Removes every action-set layer from a controller. Nothing for an unknown controller.
---@param controller integer The controller's index; 0 for all.
function bridge.steam.input.removeAllActionLayers(controller) end

---An axis's position on a controller.
---@param controller integer The controller's index.
---@param axis integer The axis's index.
---@return number x 0 for an unknown controller or axis and when Steam Input is off.
---@return number y 0 likewise.
function bridge.steam.input.getAxis(controller, axis) end

---Makes a controller vibrate. Speeds run from 0 to 1; anything outside (NaN too) is clamped.
---@param controller integer The controller's index; 0 for all.
---@param left number The left motor's speed.
---@param right number The right motor's speed.
function bridge.steam.input.vibrate(controller, left, right) end

---Whether Steam runs on a Steam Deck.
---@return boolean deck False also when Steam Input is off.
function bridge.steam.input.isSteamDeck() end

---Shows Steam's floating on-screen keyboard for a text field. When it is dismissed,
---`bridge.steam.input.poll` reports `keyboardDismiss` once.
---@param mode integer 0 single line, 1 multiple lines, 2 numeric, 3 e-mail; others single line.
---@param x integer The text field's left edge.
---@param y integer The text field's top edge.
---@param width integer The text field's width.
---@param height integer The text field's height.
---@return boolean shown Whether Steam shows it; false when Steam Input is off.
function bridge.steam.input.showKeyboard(mode, x, y, width, height) end

---Asks Steam to dismiss the floating keyboard.
function bridge.steam.input.hideKeyboard() end

---Whether the floating keyboard is shown (from a successful show until its dismissal).
---@return boolean visible False also when Steam Input is off.
function bridge.steam.input.isKeyboardVisible() end

---Opens Steam's binding panel for a controller.
---@param controller integer The controller's index.
---@return boolean opened False for an unknown controller and when Steam Input is off.
function bridge.steam.input.openConfigurator(controller) end

---The origins (buttons, sticks, ...) bound to a digital action in an action set on a controller.
---@param controller integer The controller's index.
---@param set integer The action set's index.
---@param action integer The digital action's index.
---@return integer[]|nil origins At most 8; empty for unknown indices; nil when Steam Input is off.
function bridge.steam.input.getOrigins(controller, set, action) end

---The resource name of an origin's button image: Steam's glyph folder is mounted in the game's
---resource tree under "inputGlyphs", so the name loads like any image of the game.
---@param origin integer Steam's origin number.
---@return string name "inputGlyphs/<file>"; "inputGlyphs/" when Steam has no image; "" when off.
function bridge.steam.input.getOriginGlyph(origin) end

---The display name of an origin (for example "B Button").
---@param origin integer Steam's origin number.
---@return string name "" when Steam has none and when Steam Input is off.
function bridge.steam.input.getOriginName(origin) end

---The kind of a controller, as Steam's input-type number.
---@param controller integer The controller's index.
---@return integer model Steam's input-type number; 0 when Steam Input is off.
function bridge.steam.input.getControllerModel(controller) end
