---@meta
-- utf8: the engine's UTF-8 library.

---The engine's UTF-8 library, a global of every game's Lua state (LuaJIT has none of its own).
---`len`, `codepoint`, `offset`, `codes`, `char` and `charpattern` work on byte positions as in
---Lua 5.4 (with its `lax` flag, which accepts code points up to 2^31 and surrogates). The other
---functions count in characters: positions are character indices (negative ones count from the
---end), patterns match whole characters and their classes (%a, %l, %u, %s, ...) use Unicode's
---tables, and positions they answer are character positions. Bytes that are no UTF-8 sequence
---count as one character each wherever text is only walked or changed; `len`, `codepoint`,
---`codes`, `isvalid`, `invalidoffset`, `clean` and `reverse` (unless lax) report them.
---@class utf8
---@field charpattern string The pattern of one UTF-8 sequence, "[%z\1-\127\194-\253][\128-\191]*".
utf8 = {}

---The byte position where the n-th character (counted from byte position i) starts; n = 0 finds
---the start of the character holding byte i. Raises "initial position is a continuation byte"
---when n is not 0 and byte i lies inside a character.
---@param s string The text.
---@param n integer Which character: 1 the one at i, negative ones count backwards.
---@param i? integer The byte position to count from (1 for n >= 0, else #s + 1).
---@return integer|nil position The byte position, or nil when the text has no such character.
function utf8.offset(s, n, i) end

---An iterator over the characters: `for position, code in utf8.codes(s) do ... end`. Raises
---"invalid UTF-8 code" at an invalid sequence.
---@param s string The text.
---@param lax? boolean True to accept code points up to 2^31 and surrogates.
---@return function iterator The iterator.
---@return string s The text.
---@return integer start 0.
function utf8.codes(s, lax) end

---The code points of the characters that start between byte positions i and j. Raises "invalid
---UTF-8 code" at an invalid sequence.
---@param s string The text.
---@param i? integer The first byte position (default 1).
---@param j? integer The last byte position (default i).
---@param lax? boolean True to accept code points up to 2^31 and surrogates.
---@return integer ... The code points.
function utf8.codepoint(s, i, j, lax) end

---The number of characters that start between byte positions i and j.
---@param s string The text.
---@param i? integer The first byte position (default 1).
---@param j? integer The last byte position (default -1, the end).
---@param lax? boolean True to accept code points up to 2^31 and surrogates.
---@return integer|nil count The count, or nil and the byte position of the first invalid sequence.
---@return integer? position The first invalid byte position, when count is nil.
function utf8.len(s, i, j, lax) end

---The text of the code points.
---@param ... integer Code points from 0 to 2^31 - 1.
---@return string text The UTF-8 text.
function utf8.char(...) end

---The code points of the characters i to j (character positions).
---@param s string The text.
---@param i? integer The first character (default 1).
---@param j? integer The last character (default i).
---@return integer ... The code points.
function utf8.byte(s, i, j) end

---The characters i to j (character positions, as `string.sub` counts bytes).
---@param s string The text.
---@param i integer The first character.
---@param j? integer The last character (default -1, the end).
---@return string text The part, or "" when the range is empty.
function utf8.sub(s, i, j) end

---The characters in reverse order. Raises "invalid UTF-8 code" at an invalid sequence unless lax.
---@param s string The text.
---@param lax? boolean True to move invalid bytes as single characters.
---@return string text The reversed text.
function utf8.reverse(s, lax) end

---The text in lower case (Unicode's simple mappings).
---@param s string The text.
---@return string text The converted text.
function utf8.lower(s) end

---The text in upper case (Unicode's simple mappings).
---@param s string The text.
---@return string text The converted text.
function utf8.upper(s) end

---The text in title case, every character mapped (Unicode's simple mappings).
---@param s string The text.
---@return string text The converted text.
function utf8.title(s) end

---The text case-folded, for comparisons that ignore case.
---@param s string The text.
---@return string text The folded text.
function utf8.fold(s) end

---Compares two texts ignoring case (both case-folded).
---@param a string The first text.
---@param b string The second text.
---@return integer order -1 when a sorts first, 0 when equal, 1 when b sorts first.
function utf8.ncasecmp(a, b) end

---Inserts text before the character at the index, or at the end without an index:
---`utf8.insert(s, text)` or `utf8.insert(s, index, text)`.
---@param s string The text.
---@param index integer|string The character to insert before, or the text to append.
---@param text? string The text to insert, when an index is given.
---@return string text The new text.
function utf8.insert(s, index, text) end

---Removes the characters from start to stop; without positions the last character.
---@param s string The text.
---@param start? integer The first character to remove (default -1).
---@param stop? integer The last character to remove (default -1).
---@return string text The new text (s itself when the range is empty).
function utf8.remove(s, start, stop) end

---The byte position and code point of a character: `utf8.charpos(s, index)` counts characters
---from the start (negative: from the end); `utf8.charpos(s, position, offset)` moves `offset`
---characters from the character holding byte `position`.
---@param s string The text.
---@param position? integer The character index (default 1), or with offset the byte position.
---@param offset? integer Characters to move from there.
---@return integer|nil position The byte position, or nothing when that leaves the text.
---@return integer? code The character's code point.
function utf8.charpos(s, position, offset) end

---The character after the one at byte position `position` (the first one without a position),
---or `offset` characters away. Works as an iterator: `for position, code in utf8.next, s do`.
---@param s string The text.
---@param position? integer The byte position of the current character.
---@param offset? integer Characters to move (default 1).
---@return integer|nil position The next character's byte position, or nothing at the end.
---@return integer? code Its code point.
function utf8.next(s, position, offset) end

---The display width in columns of a text or of one code point: East Asian wide characters take
---2, ambiguous ones 1 (or 2), combining marks and control characters the default width. Anything
---but a string or a number raises "number/string expected, got <type>".
---@param s string|integer The text or a code point.
---@param ambiguousIsDouble? boolean True to count ambiguous characters as 2 columns.
---@param defaultWidth? integer The width of zero-width characters (default 0).
---@return integer width The columns.
function utf8.width(s, ambiguousIsDouble, defaultWidth) end

---The character at a display column.
---@param s string The text.
---@param location integer The column, from 1.
---@param ambiguousIsDouble? boolean True to count ambiguous characters as 2 columns.
---@param defaultWidth? integer The width of zero-width characters (default 0).
---@return integer index The character's index; past the end, the character count + 1 alone.
---@return integer? column The column within that character, from 1.
---@return integer? width That character's width.
function utf8.widthindex(s, location, ambiguousIsDouble, defaultWidth) end

---`string.find` over characters: the first match of the pattern from character init on.
---@param s string The text.
---@param pattern string A Lua pattern, matched character by character.
---@param init? integer The character to start at (default 1; negative counts from the end).
---@param plain? boolean True to search for the pattern's text as it is.
---@return integer|nil first The first character of the match, or nil.
---@return integer? last The last character of the match, followed by the captures.
function utf8.find(s, pattern, init, plain) end

---`string.match` over characters.
---@param s string The text.
---@param pattern string A Lua pattern, matched character by character.
---@param init? integer The character to start at (default 1; negative counts from the end).
---@return string|integer|nil ... The captures (or the whole match), or nil.
function utf8.match(s, pattern, init) end

---`string.gmatch` over characters.
---@param s string The text.
---@param pattern string A Lua pattern, matched character by character.
---@return function iterator Answers the captures (or the whole match) of each match in turn.
function utf8.gmatch(s, pattern) end

---`string.gsub` over characters. A replacement of another type raises "string/function/table
---expected".
---@param s string The text.
---@param pattern string A Lua pattern, matched character by character.
---@param replacement string|number|table|function As for `string.gsub`.
---@param max? integer The most replacements to make.
---@return string text The new text.
---@return integer count The number of matches.
function utf8.gsub(s, pattern, replacement, max) end

---Replaces escapes by the characters they name: %ddd, %{ddd}, %uddd and %u{ddd} (decimal),
---%xhhh and %x{hhh} (hexadecimal); "%" before any other character keeps that character. A bad
---escape raises "invalid escape: ...".
---@param s string The text with escapes.
---@return string text The text.
function utf8.escape(s) end

---Whether the text is valid UTF-8 (no surrogates, nothing above U+10FFFF).
---@param s string The text.
---@return boolean valid True when valid.
function utf8.isvalid(s) end

---The byte position of the first invalid sequence from byte position init on.
---@param s string The text.
---@param init? integer The byte position to start at (default 1; negative counts from the end).
---@return integer|nil position The byte position, or nil when the rest is valid.
function utf8.invalidoffset(s, init) end

---The text with every run of invalid bytes replaced.
---@param s string The text.
---@param replacement? string What replaces them (default U+FFFD).
---@param nonConsecutive? boolean True to replace each invalid byte on its own.
---@return string text The cleaned text.
---@return boolean valid True when s was valid already.
function utf8.clean(s, replacement, nonConsecutive) end
