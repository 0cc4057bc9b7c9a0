---@meta
-- bridge.config: reading and writing settings by name.

---Reads and writes settings by their dotted names ("kvn.game.title", "mygame.volume",
---"mygame.keys[0]"), through the same layers the engine reads: "-c" arguments first, then the user
---settings file, then the game's "config.json". A name is made of node names (A-Z, a-z, 0-9, _)
---joined by dots, each optionally followed by "[n]" (an array element, from 0), "[length]" (an
---array's length), "[keys][length]" and "[keys][n]" (an object's member count and member names) or
---"[type]" (0 null, 2 string, 3 boolean, 4 whole number, 5 fractional number, 6 array, 7 object).
---"[keys][n]" names the members in the order the layer holds them, unsorted: a file's in the order
---they are written there, then those a write added, in the order they were added. "[length]",
---"[keys][length]", "[keys][n]" and "[type]" answer from the first layer that holds the value, not
---from the merged settings: with "config.json" holding `"probe": {"a": 1, "b": 2, "c": 3}` and
---"-cprobe.z=9" given, "probe[keys][length]" reads 1 and "probe[keys][0]" reads "z", while
---"probe.a" still reads 1. A "-c" argument always gives text: "-cmygame.n=5" makes
---"mygame.n[type]" read 2. A null held by a layer (an `unset` setting) counts there: its "[type]"
---reads 0 and its object's "[keys]" still list it. A malformed name raises a Lua error ("Malformed
---config path ..." or "Malformed config node name ..."), whose text ends in ":" and a line feed
---('Malformed config path "a..b" (expected key name):\n'). A setting that no layer holds, and an
---object, array or null, reads as "", 0 or false. Reads are not cached: a write is seen at once.
---@class bridge.config
---Exists in: the headless server, the windowed client's main game and its extra game instances.
bridge.config = {}

---The setting as text: strings as they are, booleans as "true" and "false", numbers written
---without a fraction or exponent in full ("12"), others in fixed notation rounded to six
---decimals, trailing zeros dropped but one ("0.5", 3.0 as "3.0", 1.5e3 as "1500.0", 1e-7 as
---"0.0").
---@param name string The setting's dotted name.
---@return string value The text, or "" when no layer holds it.
function bridge.config.getString(name) end

---The setting as a number: the number its text starts with, as C's `strtod` reads it (leading
---blanks skipped; "0x10" reads 16, "inf" infinity). A JSON number goes through its text (see
---`getString`), so it keeps six decimals: 1e-7 reads 0.
---@param name string The setting's dotted name.
---@return number value The number, or 0 when absent or not a number.
function bridge.config.getFloat(name) end

---The setting as a 32-bit integer: the leading digits of its text as an unsigned number, whose
---low 32 bits are taken as signed (so "3.7" reads 3, "-1" reads -1 and "4294967297" reads 1).
---@param name string The setting's dotted name.
---@return integer value The integer, or 0 when absent or not a number.
function bridge.config.getInt(name) end

---The setting as a boolean: true for "true" (JSON true) and for any text starting with a
---non-zero whole number; false for everything else ("false", "", "0", "yes").
---@param name string The setting's dotted name.
---@return boolean value The truth of the setting, false when absent.
function bridge.config.getBool(name) end

---Writes the text into the user settings layer (creating the path), which the main game saves to
---the user settings file when it ends; the writes of an extra game instance on a thread are not
---saved (a process instance is an engine of its own and saves them as a main game does, but an
---opener that ends after it saves its own settings over them). A "-c" argument of the same name
---still wins when reading. A name that needs an array index above 1048576 raises a Lua error
---("Config array size too large ..."). Every node on the way is made as needed: a missing one as an
---object (an array before "[n]", padded with nulls up to element n), and one of another kind is
---replaced, losing what it held (after `setString("g", "x")`, `setString("g.t", "y")` leaves "g" an
---object). A name holding "[length]", "[keys]" or "[type]" stores no value (but see `setInt`), yet
---the nodes before that part are still made, the last one as null when it was missing:
---`setString("g.t[type]", "5")` with "g.t" only in "config.json" stores `"t": null` in the user
---settings (saved so), after which "g.t[type]" reads 0 while "g.t" still reads the file's value. A
---value the user settings already hold at that place is kept.
---@param name string The setting's dotted name.
---@param value string The text to store.
function bridge.config.setString(name, value) end

---Writes the number like `setString`, stored as a fractional number ("[type]" 5, a JSON number
---in the saved file) rounded to six decimals: 0.1234567 is stored as 0.123457, 1e-7 as 0.0 and
---3 as 3.0. Infinities and NaN, which JSON cannot hold, are stored as their text ("inf", "-inf",
---"nan" or "-nan", "[type]" 2), which still reads back as the number.
---@param name string The setting's dotted name.
---@param value number The number to store.
function bridge.config.setFloat(name, value) end

---Writes the number like `setString`, rounded to a whole number (halves away from zero) and
---wrapped to 32 bits, stored as a whole number ("[type]" 4). On a name ending in "[length]" it
---cuts the array to that length or pads it with nulls (at most 1048576); a node there that is
---not an array becomes an array of that many nulls.
---@param name string The setting's dotted name.
---@param value integer The integer to store.
function bridge.config.setInt(name, value) end

---Writes true or false like `setString`, stored as a boolean ("[type]" 3).
---@param name string The setting's dotted name.
---@param value boolean The value to store.
function bridge.config.setBool(name, value) end

---Puts a null in place of the setting in the user settings layer, so value reads fall through to
---"config.json" again; the path to the null is made as `setString` makes it. The null is saved in
---the user settings file and read back at every later start, by every game of the user, until a
---write replaces it or the file is edited. It still answers the layer's "[type]" (0) and
---"[keys]": after `unset("g.t")`, "g[keys][length]" reads 1 and "g[keys][0]" "t" even when
---"config.json" gives "g" more members.
---@param name string The setting's dotted name.
function bridge.config.unset(name) end
