/*
 * Builds the utf8 table that openUtf8 returns: byte-position functions, character-position
 * functions and a pattern matcher. Text is read by decode, which reads one sequence and relies on
 * the zero byte after every Lua string. nextChar and prevChar fall back to single bytes, so any
 * byte string splits into characters the same way in both directions. Character classes, widths
 * and case mappings come from the tables in Utf8Tables.inc, looked up by binary search. Each
 * pattern call keeps its own MatchState, and doMatch walks the pattern, recursing for captures and
 * repetitions under a depth limit.
 */
#include "script/lua/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The utf8 library of the engine's Lua states.
//
// Byte-position functions (len, codepoint, offset, codes, char, charpattern) follow Lua 5.4's utf8
// library, including its "lax" flag. The others count in characters: positions are character
// indices (negative ones count from the end), patterns match whole characters and their classes
// use the Unicode tables, and results that are positions are character positions. Bytes that do
// not form a UTF-8 sequence count as one character each (code = the byte) wherever text is only
// walked or transformed; functions that validate (len, codepoint, codes, isvalid, invalidoffset,
// clean, strict reverse) report them.

namespace lua
{

namespace
{

using utfint = std::uint32_t;

// Largest Unicode code point. Strict decoding refuses anything above it, and also refuses
// surrogates.
constexpr utfint MaxUnicode = 0x10FFFFu;
// Largest value the six-byte form can carry. Lax decoding, utf8.char and escape accept codes up to
// this.
constexpr utfint MaxUtf = 0x7FFFFFFFu;
constexpr const char* MsgInvalid = "invalid UTF-8 code";

// Inclusive code-point range. inTable's binary search needs each table ascending by first, with no
// overlaps.
struct Range
{
    utfint first;
    utfint last;
};

// One case mapping. mapChar's search needs each table ascending by from.
struct Mapping
{
    utfint from;
    utfint to;
};

#include "script/lua/Utf8Tables.inc"

// upper_bound finds the first range starting after ch, so only the range before it can hold ch.
// With ranges {10,20} and {30,40}, ch 35 lands past both; the previous range is {30,40} and 35 <=
// 40 gives true. ch 25 lands on {30,40}; the previous range is {10,20} and 25 > 20 gives false. ch
// 5 lands on the first range and gives false.
template <std::size_t N> bool inTable(const Range (&table)[N], utfint ch)
{
    const Range* end = table + N;
    const Range* it = std::upper_bound(table, end, ch, [](utfint c, const Range& r) { return c < r.first; });
    return it != table && ch <= (it - 1)->last;
}

// Exact-match lookup. A code with no entry maps to itself, so characters without a case pair pass
// through unchanged.
template <std::size_t N> utfint mapChar(const Mapping (&table)[N], utfint ch)
{
    const Mapping* end = table + N;
    const Mapping* it = std::lower_bound(table, end, ch, [](const Mapping& m, utfint c) { return m.from < c; });
    return (it != end && it->from == ch) ? it->to : ch;
}

utfint toLower(utfint ch)
{
    // ASCII is converted directly, skipping the table search; the other converters do the same.
    if (ch < 0x80)
        return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
    return mapChar(toLowerTable, ch);
}

utfint toUpper(utfint ch)
{
    if (ch < 0x80)
        return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
    return mapChar(toUpperTable, ch);
}

utfint toTitle(utfint ch)
{
    // In ASCII, titlecase equals uppercase.
    if (ch < 0x80)
        return (ch >= 'a' && ch <= 'z') ? ch - 32 : ch;
    return mapChar(toTitleTable, ch);
}

utfint toFold(utfint ch)
{
    // In ASCII, folding equals lowercasing. ncasecmp compares folded codes.
    if (ch < 0x80)
        return (ch >= 'A' && ch <= 'Z') ? ch + 32 : ch;
    return mapChar(toFoldTable, ch);
}

bool isCont(const char* p)
{
    // Tests for the 10xxxxxx pattern. The zero after every Lua string fails this test, so loops
    // that skip continuation bytes stop at the string end.
    return (static_cast<unsigned char>(*p) & 0xC0) == 0x80;
}

// Decodes one sequence (Lua 5.4's decoder): null when invalid. Relies on the terminating zero
// byte every Lua string has. Strict also refuses surrogates and values above U+10FFFF.
const char* decode(const char* s, utfint* value, bool strict)
{
    // The smallest value allowed for a sequence with count continuation bytes; smaller values are
    // overlong forms. limits[0] is the maximum, so a lone continuation byte is always refused: it
    // enters the else branch and reads no further bytes.
    static const utfint limits[] = {~static_cast<utfint>(0), 0x80, 0x800, 0x10000u, 0x200000u, 0x4000000u};
    unsigned int c = static_cast<unsigned char>(s[0]);
    utfint result = 0;
    if (c < 0x80)
        result = c;
    else
    {
        int count = 0;
        // Each 1 bit after the lead byte's top bit announces one more continuation byte, and
        // shifting c consumes them. For C3 A9: cc A9 gives result 0x29, and c becomes 0x186 with
        // its 0x40 bit clear, so count is 1. Then (0x186 & 0x7F) << 5 = 0xC0 is or-ed in, giving
        // 0xE9, which is at least limits[1] = 0x80.
        for (; c & 0x40; c <<= 1)
        {
            // Reading ahead cannot pass the string's end, because the terminating zero fails the
            // continuation test first.
            unsigned int cc = static_cast<unsigned char>(s[++count]);
            if ((cc & 0xC0) != 0x80)
                return nullptr;
            result = (result << 6) | (cc & 0x3F);
        }
        result |= (static_cast<utfint>(c & 0x7F) << (count * 5));
        // count > 5 also keeps the limits index in range.
        if (count > 5 || result > MaxUtf || result < limits[count])
            return nullptr;
        s += count;
    }
    if (strict && (result > MaxUnicode || (0xD800u <= result && result <= 0xDFFFu)))
        return nullptr;
    if (value)
        *value = result;
    // Here s points at the last byte of the sequence, so this returns one past it.
    return s + 1;
}

// One character from s (s < e): a sequence when it decodes, else the single byte.
const char* nextChar(const char* s, const char* e, utfint* ch)
{
    // A p beyond e means the sequence runs past the end of the slice, which can sit inside the
    // string. Only the first byte counts in that case.
    const char* p = decode(s, ch, false);
    if (!p || p > e)
    {
        if (ch)
            *ch = static_cast<unsigned char>(*s);
        return s + 1;
    }
    return p;
}

// The start of the character that ends at p (begin < p), consistent with nextChar.
const char* prevChar(const char* begin, const char* p)
{
    // Walks back over at most five continuation bytes, the most a six-byte sequence has, to a
    // candidate lead byte. If that byte decodes to a sequence ending exactly at p, it starts the
    // character. Otherwise the byte before p is a character of its own, the same split nextChar
    // makes going forward.
    const char* q = p - 1;
    for (int k = 0; q > begin && isCont(q) && k < 5; ++k)
        --q;
    if (!isCont(q))
    {
        const char* end = decode(q, nullptr, false);
        if (end == p)
            return q;
    }
    return p - 1;
}

std::size_t countChars(const char* s, const char* e)
{
    std::size_t n = 0;
    while (s < e)
    {
        s = nextChar(s, e, nullptr);
        ++n;
    }
    return n;
}

// n characters forward from s, stopping at e.
const char* advance(const char* s, const char* e, lua_Integer n)
{
    // Stops at e, so a count past the end yields e; callers rely on this as clamping.
    while (n > 0 && s < e)
    {
        s = nextChar(s, e, nullptr);
        --n;
    }
    return s;
}

void addUtf8(luaL_Buffer* b, utfint x)
{
    // Bytes are filled from the end of buffer backwards, and eight bytes hold the longest,
    // six-byte, form. mfb is the largest value that still fits beside the lead byte's marker bits;
    // it halves with each continuation byte. For 0xE9: A9 is stored, x becomes 3 and mfb 0x1F. 3
    // fits, so the lead byte is (~0x1F << 1) | 3, with low byte C3, and C3 A9 is added.
    char buffer[8];
    int n = 1;
    if (x < 0x80)
        buffer[7] = static_cast<char>(x);
    else
    {
        utfint mfb = 0x3f;
        do
        {
            buffer[8 - (n++)] = static_cast<char>(0x80 | (x & 0x3f));
            x >>= 6;
            mfb >>= 1;
        } while (x > mfb);
        buffer[8 - n] = static_cast<char>((~mfb << 1) | x);
    }
    luaL_addlstring(b, buffer + 8 - n, static_cast<std::size_t>(n));
}

const char* checkString(lua_State* L, int arg, const char** end)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, arg, &len);
    *end = s + len;
    return s;
}

// Position relative to the end for negative values (Lua's string rules).
lua_Integer posRelative(lua_Integer pos, std::size_t len)
{
    // With len 5, -1 gives 5, -5 gives 1 and -6 gives 0. Non-negative values, zero included, pass
    // unchanged.
    if (pos >= 0)
        return pos;
    if (static_cast<std::size_t>(-pos) > len)
        return 0;
    return static_cast<lua_Integer>(len) + pos + 1;
}

// Character range [i, j] (string.sub rules over characters) as byte pointers [*from, *to).
bool charRange(const char* s, const char* e, lua_Integer i, lua_Integer j, const char** from, const char** to)
{
    // Characters are counted only when a negative index needs them, since counting walks the whole
    // string.
    std::size_t count = (i < 0 || j < 0) ? countChars(s, e) : 0;
    if (i < 0)
        i = posRelative(i, count);
    if (j < 0)
        j = posRelative(j, count);
    if (i < 1)
        i = 1;
    if (j < i)
        return false;
    // For "abcde" with i 2 and j -2, j becomes 4; from is one character in and to is three
    // characters further, covering "bcd". An end past the string stops at e. An empty range, or a
    // start past the end, returns false.
    const char* a = advance(s, e, i - 1);
    if (a >= e)
        return false;
    *from = a;
    *to = advance(a, e, j - i + 1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Lua 5.4 compatible functions (byte positions)

int utf8Len(lua_State* L)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer posi = posRelative(luaL_optinteger(L, 2, 1), len);
    lua_Integer posj = posRelative(luaL_optinteger(L, 3, -1), len);
    bool lax = lua_toboolean(L, 4) != 0;
    // The decrement runs only after 1 <= posi holds, giving a 0-based index that may equal len (an
    // empty range). posj likewise becomes 0-based. The loop counts sequences starting at or before
    // posj, even if the last one ends after it. For "a" followed by C3 A9, the defaults give posi
    // 0 and posj 2; sequences start at 0 and 1, giving 2.
    luaL_argcheck(L, 1 <= posi && --posi <= static_cast<lua_Integer>(len), 2, "initial position out of bounds");
    luaL_argcheck(L, --posj < static_cast<lua_Integer>(len), 3, "final position out of bounds");
    lua_Integer n = 0;
    while (posi <= posj)
    {
        const char* next = decode(s + posi, nullptr, !lax);
        if (!next)
        {
            // A bad sequence gives nil and the 1-based byte position where that sequence starts.
            lua_pushnil(L);
            lua_pushinteger(L, posi + 1);
            return 2;
        }
        posi = next - s;
        ++n;
    }
    lua_pushinteger(L, n);
    return 1;
}

int utf8Codepoint(lua_State* L)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer posi = posRelative(luaL_optinteger(L, 2, 1), len);
    // pose defaults to posi, so a single position gives one code.
    lua_Integer pose = posRelative(luaL_optinteger(L, 3, posi), len);
    bool lax = lua_toboolean(L, 4) != 0;
    luaL_argcheck(L, posi >= 1, 2, "out of bounds");
    luaL_argcheck(L, pose <= static_cast<lua_Integer>(len), 3, "out of bounds");
    if (posi > pose)
        return 0;
    if (pose - posi >= INT32_MAX)
        return luaL_error(L, "string slice too long");
    int n = static_cast<int>(pose - posi) + 1;
    // Each character takes at least one byte, so the slice length bounds the number of results.
    // One stack check up front therefore covers every push.
    luaL_checkstack(L, n, "string slice too long");
    n = 0;
    const char* se = s + pose;
    for (s += posi - 1; s < se;)
    {
        utfint code = 0;
        s = decode(s, &code, !lax);
        if (!s)
            return luaL_error(L, MsgInvalid);
        lua_pushinteger(L, static_cast<lua_Integer>(code));
        ++n;
    }
    return n;
}

int utf8Char(lua_State* L)
{
    int n = lua_gettop(L);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= n; ++i)
    {
        lua_Integer code = luaL_checkinteger(L, i);
        // Codes up to MaxUtf are accepted, so values above the Unicode range still encode, using
        // up to six bytes.
        luaL_argcheck(L, code >= 0 && code <= static_cast<lua_Integer>(MaxUtf), i, "value out of range");
        addUtf8(&b, static_cast<utfint>(code));
    }
    luaL_pushresult(&b);
    return 1;
}

int utf8Offset(lua_State* L)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer n = luaL_checkinteger(L, 2);
    // A backward count starts just past the end by default.
    lua_Integer posi = (n >= 0) ? 1 : static_cast<lua_Integer>(len) + 1;
    posi = posRelative(luaL_optinteger(L, 3, posi), len);
    luaL_argcheck(L, 1 <= posi && --posi <= static_cast<lua_Integer>(len), 3, "position out of bounds");
    const lua_Integer length = static_cast<lua_Integer>(len);
    // With n 0, the result is the start of the character that holds posi.
    if (n == 0)
    {
        while (posi > 0 && isCont(s + posi))
            --posi;
    }
    else
    {
        if (isCont(s + posi))
            return luaL_error(L, "initial position is a continuation byte");
        if (n < 0)
        {
            while (n < 0 && posi > 0)
            {
                do
                {
                    --posi;
                } while (posi > 0 && isCont(s + posi));
                ++n;
            }
        }
        else
        {
            // The character at posi counts as the first, so n 1 returns posi itself. For "a"
            // followed by C3 A9 with n 3: the first step moves to C3, and the second passes A9 and
            // stops on the zero at 3, so 4 (one past the end) is returned. With n 4 the string
            // runs out first and the result is nil.
            --n;
            while (n > 0 && posi < length)
            {
                do
                {
                    // The terminating zero stops this loop at len.
                    ++posi;
                } while (isCont(s + posi));
                --n;
            }
        }
    }
    // A nonzero n means the string ran out before the count did.
    if (n == 0)
        lua_pushinteger(L, posi + 1);
    else
        lua_pushnil(L);
    return 1;
}

int iterate(lua_State* L, bool strict)
{
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 1, &len);
    lua_Integer start = lua_tointeger(L, 2);
    // The control value is the 1-based position of the previous character, 0 before the first.
    // Here it serves as the 0-based index of the byte after that character's first byte, and
    // skipping continuation bytes reaches the next start. For "a" followed by C3 A9: control 0
    // yields 1 and 97, control 1 yields 2 and 0xE9, and control 2 skips A9 to 3 and ends. A
    // negative control ends at once.
    std::size_t n = start < 0 ? len : static_cast<std::size_t>(start);
    if (n < len)
    {
        while (isCont(s + n))
            ++n;
    }
    if (n >= len)
        return 0;
    utfint code = 0;
    const char* next = decode(s + n, &code, strict);
    // A sequence followed by a stray continuation byte is an error here, since the next call would
    // otherwise skip that byte silently.
    if (!next || isCont(next))
        return luaL_error(L, MsgInvalid);
    lua_pushinteger(L, static_cast<lua_Integer>(n + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(code));
    return 2;
}

int iterateStrict(lua_State* L)
{
    return iterate(L, true);
}

int iterateLax(lua_State* L)
{
    return iterate(L, false);
}

int utf8Codes(lua_State* L)
{
    bool lax = lua_toboolean(L, 2) != 0;
    const char* s = luaL_checkstring(L, 1);
    // iterate only checks bytes that start a character and would skip a leading continuation byte,
    // so the first byte is checked here.
    luaL_argcheck(L, !isCont(s), 1, MsgInvalid);
    // Returns the generic-for triple: the iterator, the string and 0 as the first control value.
    lua_pushcfunction(L, lax ? iterateLax : iterateStrict);
    lua_pushvalue(L, 1);
    lua_pushinteger(L, 0);
    return 3;
}

// ---------------------------------------------------------------------------------------------
// Character-position functions

int utf8Byte(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_Integer i = luaL_optinteger(L, 2, 1);
    // j defaults to i, so byte(s, i) gives one code. Bytes that do not decode give their own
    // value.
    lua_Integer j = luaL_optinteger(L, 3, i);
    const char* from = nullptr;
    const char* to = nullptr;
    if (!charRange(s, e, i, j, &from, &to))
        return 0;
    int n = 0;
    while (from < to)
    {
        utfint ch = 0;
        from = nextChar(from, e, &ch);
        // The number of characters in the range is not known in advance, so the stack is checked
        // before each push.
        luaL_checkstack(L, 1, "string slice too long");
        lua_pushinteger(L, static_cast<lua_Integer>(ch));
        ++n;
    }
    return n;
}

int utf8Sub(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_Integer i = luaL_checkinteger(L, 2);
    lua_Integer j = luaL_optinteger(L, 3, -1);
    const char* from = nullptr;
    const char* to = nullptr;
    if (charRange(s, e, i, j, &from, &to))
        lua_pushlstring(L, from, static_cast<std::size_t>(to - from));
    else
        lua_pushliteral(L, "");
    return 1;
}

int utf8Reverse(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    bool lax = lua_toboolean(L, 2) != 0;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    const char* p = e;
    while (p > s)
    {
        // Characters are taken from the end, and each one's bytes are copied in their own order,
        // so multi-byte characters stay intact. Without lax, a character that fails strict
        // decoding raises an error; with lax, invalid bytes move one at a time.
        const char* start = prevChar(s, p);
        if (!lax && !decode(start, nullptr, true))
            return luaL_error(L, MsgInvalid);
        luaL_addlstring(&b, start, static_cast<std::size_t>(p - start));
        p = start;
    }
    luaL_pushresult(&b);
    return 1;
}

template <utfint (*Convert)(utfint)> int convertCase(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (s < e)
    {
        utfint ch = 0;
        const char* next = decode(s, &ch, false);
        // Bytes that do not decode are copied unchanged. A mapped character may need a different
        // number of bytes, so the result length can differ from the input.
        if (!next || next > e)
        {
            luaL_addchar(&b, *s);
            ++s;
            continue;
        }
        addUtf8(&b, Convert(ch));
        s = next;
    }
    luaL_pushresult(&b);
    return 1;
}

int utf8Ncasecmp(lua_State* L)
{
    const char* e1 = nullptr;
    const char* e2 = nullptr;
    const char* s1 = checkString(L, 1, &e1);
    const char* s2 = checkString(L, 2, &e2);
    // Characters are compared after case folding, and a string that runs out first is the smaller.
    // "ab" and "AB" give 0; "a" and "ab" give -1.
    while (s1 < e1 || s2 < e2)
    {
        if (s1 >= e1)
        {
            lua_pushinteger(L, -1);
            return 1;
        }
        if (s2 >= e2)
        {
            lua_pushinteger(L, 1);
            return 1;
        }
        utfint c1 = 0;
        utfint c2 = 0;
        s1 = nextChar(s1, e1, &c1);
        s2 = nextChar(s2, e2, &c2);
        c1 = toFold(c1);
        c2 = toFold(c2);
        if (c1 != c2)
        {
            lua_pushinteger(L, c1 > c2 ? 1 : -1);
            return 1;
        }
    }
    lua_pushinteger(L, 0);
    return 1;
}

// insert(s[, index], text): text before the character at index (the end when index is absent).
int utf8Insert(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    std::size_t textLength = 0;
    const char* text = nullptr;
    const char* at = e;
    // With two arguments, the second is the text and it goes at the end.
    if (lua_isnoneornil(L, 3))
        text = luaL_checklstring(L, 2, &textLength);
    else
    {
        lua_Integer index = luaL_checkinteger(L, 2);
        text = luaL_checklstring(L, 3, &textLength);
        if (index < 0)
            index = posRelative(index, countChars(s, e));
        // An index of 1 or less inserts at the front, and one past the count inserts at the end,
        // since advance stops at e. For "abc" with index -1 and text "X": -1 becomes 3, two
        // characters are skipped, and the result is "abXc".
        at = advance(s, e, index > 1 ? index - 1 : 0);
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addlstring(&b, s, static_cast<std::size_t>(at - s));
    luaL_addlstring(&b, text, textLength);
    luaL_addlstring(&b, at, static_cast<std::size_t>(e - at));
    luaL_pushresult(&b);
    return 1;
}

// remove(s[, start[, stop]]): without positions the last character goes; stop defaults to -1.
int utf8Remove(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_Integer i = luaL_optinteger(L, 2, -1);
    lua_Integer j = luaL_optinteger(L, 3, -1);
    const char* from = nullptr;
    const char* to = nullptr;
    if (!charRange(s, e, i, j, &from, &to))
    {
        // An empty range returns the original string, the only value left on the stack.
        lua_settop(L, 1);
        return 1;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    luaL_addlstring(&b, s, static_cast<std::size_t>(from - s));
    luaL_addlstring(&b, to, static_cast<std::size_t>(e - to));
    luaL_pushresult(&b);
    return 1;
}

// Pushes the byte position and code of the character `offset` characters away from the one
// starting at p (0: that character); nothing when that leaves the string.
int pushMoved(lua_State* L, const char* s, const char* e, const char* p, lua_Integer offset)
{
    // Moving forward may stop at e, where there is no character; the check below then returns
    // nothing. For "abc", p at the start and offset 2, the result is 3 and 99.
    while (offset > 0 && p < e)
    {
        p = nextChar(p, e, nullptr);
        --offset;
    }
    while (offset < 0 && p > s)
    {
        p = prevChar(s, p);
        ++offset;
    }
    if (offset != 0 || p >= e)
        return 0;
    utfint ch = 0;
    nextChar(p, e, &ch);
    lua_pushinteger(L, static_cast<lua_Integer>(p - s + 1));
    lua_pushinteger(L, static_cast<lua_Integer>(ch));
    return 2;
}

// The start of the character holding byte position pos (1-based, clamped into the string).
const char* charStartAt(const char* s, const char* e, lua_Integer pos)
{
    // Positions before the string clamp to its start, and positions past it clamp to its end.
    if (pos < 1)
        return s;
    if (pos > e - s)
        return e;
    // Finds the character whose bytes span target. For "a" followed by C3 A9 and pos 3 (the A9
    // byte), the walk stops at C3 and returns the pointer to byte position 2.
    const char* target = s + pos - 1;
    const char* p = s;
    while (p < e)
    {
        const char* next = nextChar(p, e, nullptr);
        if (next > target)
            return p;
        p = next;
    }
    return e;
}

// charpos(s[[, charpos], index]): byte position and code of a character.
int utf8Charpos(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    if (lua_isnoneornil(L, 3))
    {
        lua_Integer index = luaL_optinteger(L, 2, 1);
        if (index > 0)
            return pushMoved(L, s, e, s, index - 1);
        if (index < 0)
            return pushMoved(L, s, e, e, index);
        return 0;
    }
    // In the two-argument form, a byte position is moved to the start of its character, then
    // offset characters away.
    lua_Integer pos = posRelative(luaL_optinteger(L, 2, 1), static_cast<std::size_t>(e - s));
    lua_Integer offset = luaL_checkinteger(L, 3);
    return pushMoved(L, s, e, charStartAt(s, e, pos), offset);
}

// next(s[, charpos[, offset]]): the character after the one at charpos (the first without a
// charpos), or `offset` characters away; works as an iterator: for pos, code in utf8.next, s.
int utf8Next(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    // Without a position, as on the first step of a generic for, the result is the offset-th
    // character from the start (the first by default).
    if (lua_isnoneornil(L, 2))
    {
        lua_Integer offset = luaL_optinteger(L, 3, 1);
        return offset > 0 ? pushMoved(L, s, e, s, offset - 1) : 0;
    }
    lua_Integer pos = posRelative(luaL_checkinteger(L, 2), static_cast<std::size_t>(e - s));
    lua_Integer offset = luaL_optinteger(L, 3, 1);
    // Each later step moves offset characters from the character at the previous byte position.
    // pushMoved returns nothing past the end, which stops a loop.
    return pushMoved(L, s, e, charStartAt(s, e, pos), offset);
}

// Combining marks come first: many are "ambiguous" (or wide) in the East Asian width data, yet
// they never take a column of their own.
int charWidth(utfint ch, bool ambiguousIsDouble)
{
    if (inTable(composeTable, ch) || inTable(unprintableTable, ch))
        return 0;
    if (inTable(doublewidthTable, ch))
        return 2;
    if (inTable(ambiwidthTable, ch))
        return ambiguousIsDouble ? 2 : 1;
    return 1;
}

// width(s | code[, ambiguousIsDouble[, defaultWidth]]): display columns; characters of width 0
// (combining marks, controls) count as defaultWidth (0 when absent).
int utf8Width(lua_State* L)
{
    int type = lua_type(L, 1);
    bool ambiguousIsDouble = lua_toboolean(L, 2) != 0;
    lua_Integer defaultWidth = luaL_optinteger(L, 3, 0);
    if (type == LUA_TNUMBER)
    {
        // A number is taken as a single code.
        lua_Integer width = charWidth(static_cast<utfint>(lua_tointeger(L, 1)), ambiguousIsDouble);
        lua_pushinteger(L, width == 0 ? defaultWidth : width);
        return 1;
    }
    if (type != LUA_TSTRING)
        return luaL_error(L, "number/string expected, got %s", luaL_typename(L, 1));
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_Integer total = 0;
    while (s < e)
    {
        utfint ch = 0;
        s = nextChar(s, e, &ch);
        lua_Integer width = charWidth(ch, ambiguousIsDouble);
        // Zero-width characters add defaultWidth instead, so callers can give them a column.
        total += width == 0 ? defaultWidth : width;
    }
    lua_pushinteger(L, total);
    return 1;
}

// widthindex(s, location[, ambiguousIsDouble[, defaultWidth]]): the character at display column
// location: its index, the column within it and its width; only the index (count + 1) past the end.
int utf8Widthindex(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_Integer location = luaL_checkinteger(L, 2);
    bool ambiguousIsDouble = lua_toboolean(L, 3) != 0;
    lua_Integer defaultWidth = luaL_optinteger(L, 4, 0);
    // location counts columns from 1. Take "a" followed by a character of width 2. With location
    // 3, "a" leaves 2 and the second character leaves 0, giving index 2, column 2 and width 2.
    // With location 2 the result is index 2, column 1.
    lua_Integer index = 1;
    while (s < e)
    {
        utfint ch = 0;
        s = nextChar(s, e, &ch);
        lua_Integer width = charWidth(ch, ambiguousIsDouble);
        if (width == 0)
            width = defaultWidth;
        location -= width;
        if (location <= 0)
        {
            lua_pushinteger(L, index);
            lua_pushinteger(L, location + width);
            lua_pushinteger(L, width);
            return 3;
        }
        ++index;
    }
    // Past the last column, only the index one beyond the last character is returned.
    lua_pushinteger(L, index);
    return 1;
}

// escape(s): %ddd, %{ddd}, %uddd, %u{ddd} (decimal) and %xhhh, %x{hhh} (hexadecimal) become
// the UTF-8 of that code; % before any other character keeps that character.
int utf8Escape(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    while (s < e)
    {
        if (*s != '%')
        {
            luaL_addchar(&b, *s);
            ++s;
            continue;
        }
        ++s;
        if (s >= e)
            return luaL_error(L, "invalid escape: '%%' at the end");
        // After '%', 'u' selects decimal like bare digits and 'x' selects hexadecimal. Any other
        // character except '{' and digits is copied as is, so "%%" gives one '%'.
        int base = 10;
        if (*s == 'u')
            ++s;
        else if (*s == 'x')
        {
            base = 16;
            ++s;
        }
        else if (*s != '{' && !(*s >= '0' && *s <= '9'))
        {
            const char* next = nextChar(s, e, nullptr);
            luaL_addlstring(&b, s, static_cast<std::size_t>(next - s));
            s = next;
            continue;
        }
        // Braces are optional. Without them the number ends at the first character that is not a
        // digit, so "%65bc" gives code 65 followed by "bc".
        bool bracket = s < e && *s == '{';
        if (bracket)
            ++s;
        std::uint64_t code = 0;
        int digits = 0;
        while (s < e)
        {
            int value;
            char c = *s;
            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (base == 16 && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (base == 16 && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;
            else
                break;
            code = code * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(value);
            // The check after each digit keeps code at most MaxUtf before the next multiply, so
            // the 64-bit value cannot overflow.
            if (code > MaxUtf)
                return luaL_error(L, "invalid escape: code point too large");
            ++digits;
            ++s;
        }
        if (digits == 0)
            return luaL_error(L, "invalid escape: number expected");
        if (bracket)
        {
            if (s >= e || *s != '}')
                return luaL_error(L, "invalid escape: '}' expected");
            ++s;
        }
        addUtf8(&b, static_cast<utfint>(code));
    }
    luaL_pushresult(&b);
    return 1;
}

// Byte offset (0-based) of the first invalid sequence from `from` on, or -1.
lua_Integer firstInvalid(const char* s, const char* e, const char* from)
{
    while (from < e)
    {
        // Decoding is strict, so surrogates and codes above MaxUnicode count as invalid.
        const char* next = decode(from, nullptr, true);
        if (!next || next > e)
            return from - s;
        from = next;
    }
    return -1;
}

int utf8Isvalid(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    lua_pushboolean(L, firstInvalid(s, e, s) < 0);
    return 1;
}

int utf8Invalidoffset(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    std::size_t len = static_cast<std::size_t>(e - s);
    // init clamps to 1 at the low end, and a position past the last byte gives nil. Decoding
    // starts at init itself, so a position inside a character reports its continuation byte: for
    // "a" followed by C3 A9 with init 3, the result is 3.
    lua_Integer init = posRelative(luaL_optinteger(L, 2, 1), len);
    if (init < 1)
        init = 1;
    if (init > static_cast<lua_Integer>(len))
    {
        lua_pushnil(L);
        return 1;
    }
    lua_Integer offset = firstInvalid(s, e, s + init - 1);
    if (offset < 0)
        lua_pushnil(L);
    else
        lua_pushinteger(L, offset + 1);
    return 1;
}

// clean(s[, replacement[, nonConsecutive]]): invalid sequences replaced (one replacement per run
// of invalid bytes, or per byte with nonConsecutive); also returns whether s was valid.
int utf8Clean(lua_State* L)
{
    const char* e = nullptr;
    const char* s = checkString(L, 1, &e);
    std::size_t replacementLength = 0;
    const char* replacement = luaL_optlstring(L, 2, "\xEF\xBF\xBD", &replacementLength);
    bool nonConsecutive = lua_toboolean(L, 3) != 0;
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    bool valid = true;
    bool inRun = false;
    while (s < e)
    {
        const char* next = decode(s, nullptr, true);
        if (!next || next > e)
        {
            valid = false;
            // inRun makes consecutive bad bytes share one replacement unless nonConsecutive is
            // set. "a", FF, FE, "b" becomes "a", one replacement, "b", with false as the second
            // result; with nonConsecutive there are two replacements.
            if (nonConsecutive || !inRun)
                luaL_addlstring(&b, replacement, replacementLength);
            inRun = true;
            ++s;
            continue;
        }
        inRun = false;
        luaL_addlstring(&b, s, static_cast<std::size_t>(next - s));
        s = next;
    }
    luaL_pushresult(&b);
    lua_pushboolean(L, valid);
    return 2;
}

// ---------------------------------------------------------------------------------------------
// Patterns: Lua's matcher over characters.

constexpr int MaxCaptures = 32;
// The recursion budget of doMatch; exhausting it raises "pattern too complex".
constexpr int MaxMatchDepth = 200;
// Capture lengths: CapUnfinished marks a capture opened but not yet closed, and CapPosition marks
// a position capture "()".
constexpr lua_Integer CapUnfinished = -1;
constexpr lua_Integer CapPosition = -2;
constexpr char Esc = '%';
// A find pattern containing none of these characters is searched as plain bytes.
constexpr const char* Specials = "^$*+?.([%-";

// Matcher state for one call. srcInit lets %f look back and position captures count characters.
// Each capture holds a byte start and a byte length, and level is the number of captures in use.
struct MatchState
{
    const char* srcInit;
    const char* srcEnd;
    const char* patternEnd;
    lua_State* L;
    int level;
    int depth;
    struct
    {
        const char* init;
        lua_Integer len;
    } capture[MaxCaptures];
};

const char* doMatch(MatchState* ms, const char* s, const char* p);

int checkCapture(MatchState* ms, int l)
{
    // l arrives as the character after '%', so '1' maps to slot 0. '0' becomes -1 and is refused.
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == CapUnfinished)
        return luaL_error(ms->L, "invalid capture index %%%d", l + 1);
    return l;
}

int captureToClose(MatchState* ms)
{
    // A ')' closes the innermost capture that is still open.
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == CapUnfinished)
            return level;
    return luaL_error(ms->L, "invalid pattern capture");
}

const char* classEnd(MatchState* ms, const char* p)
{
    const char* pe = ms->patternEnd;
    char c = *p;
    // Returns the end of one pattern item: a character with all its bytes, a '%' with the
    // character after it, or a set up to its ']'.
    p = nextChar(p, pe, nullptr);
    if (c == Esc)
    {
        if (p >= pe)
            luaL_error(ms->L, "malformed pattern (ends with '%%')");
        return nextChar(p, pe, nullptr);
    }
    if (c == '[')
    {
        if (*p == '^')
            ++p;
        // The first character of a set is consumed before the test for ']', so "[]]" is a set
        // holding ']'. An escaped ']' does not end a set.
        do
        {
            if (p >= pe)
                luaL_error(ms->L, "malformed pattern (missing ']')");
            char cc = *p;
            p = nextChar(p, pe, nullptr);
            if (cc == Esc && p < pe)
                p = nextChar(p, pe, nullptr);
        } while (*p != ']');
        return p + 1;
    }
    return p;
}

bool matchClass(utfint c, utfint cl)
{
    bool result;
    // cl | 0x20 lowercases an ASCII class letter, and an uppercase letter takes the complement
    // below. Anything that is not a class letter, multi-byte characters included, matches only
    // itself, so "%." matches a dot.
    switch (cl < 0x80 ? static_cast<char>(cl | 0x20) : 0)
    {
    case 'a': result = inTable(alphaTable, c); break;
    case 'c': result = inTable(cntrlTable, c); break;
    case 'd': result = inTable(digitTable, c); break;
    case 'g': result = !inTable(unprintableTable, c) && !inTable(spaceTable, c); break;
    case 'l': result = inTable(lowerTable, c); break;
    case 'p': result = inTable(punctTable, c); break;
    case 's': result = inTable(spaceTable, c); break;
    case 'u': result = inTable(upperTable, c); break;
    case 'w': result = inTable(alphaTable, c) || inTable(digitTable, c); break;
    case 'x': result = inTable(xdigitTable, c); break;
    case 'z': result = c == 0; break;
    default: return cl == c;
    }
    if (cl >= 'A' && cl <= 'Z')
        result = !result;
    return result;
}

// [set] at p (on '['), ec on its closing ']'.
bool matchBracketClass(MatchState* ms, utfint c, const char* p, const char* ec)
{
    // found flips with '^', so every return gives the negated answer for a negated set.
    bool found = true;
    ++p;
    if (*p == '^')
    {
        found = false;
        ++p;
    }
    while (p < ec)
    {
        utfint pc = 0;
        const char* next = nextChar(p, ms->patternEnd, &pc);
        if (*p == Esc)
        {
            utfint cl = 0;
            p = nextChar(next, ms->patternEnd, &cl);
            if (matchClass(c, cl))
                return found;
            continue;
        }
        // A '-' directly before the closing ']' is literal. Ranges compare code points, so "[a-z]"
        // accepts codes 97 to 122, and ranges of multi-byte characters work the same way.
        if (*next == '-' && next + 1 < ec)
        {
            utfint last = 0;
            p = nextChar(next + 1, ms->patternEnd, &last);
            if (pc <= c && c <= last)
                return found;
            continue;
        }
        p = next;
        if (pc == c)
            return found;
    }
    return !found;
}

bool singleMatch(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // At the end of the subject, no single item matches.
    if (s >= ms->srcEnd)
        return false;
    utfint c = 0;
    nextChar(s, ms->srcEnd, &c);
    switch (*p)
    {
    case '.': return true;
    case Esc: {
        utfint cl = 0;
        nextChar(p + 1, ms->patternEnd, &cl);
        return matchClass(c, cl);
    }
    // ep is one past the set, so ep - 1 is its ']'.
    case '[': return matchBracketClass(ms, c, p, ep - 1);
    default: {
        utfint pc = 0;
        nextChar(p, ms->patternEnd, &pc);
        return pc == c;
    }
    }
}

const char* matchBalance(MatchState* ms, const char* s, const char* p)
{
    if (p >= ms->patternEnd)
        luaL_error(ms->L, "missing arguments to '%%b'");
    utfint open = 0;
    utfint close = 0;
    // Delimiters are whole characters, and nesting is counted, so "%b()" on "(a(b))c" ends after
    // the second ')'. A subject that does not start with the opening character fails.
    const char* p2 = nextChar(p, ms->patternEnd, &open);
    if (p2 >= ms->patternEnd)
        luaL_error(ms->L, "missing arguments to '%%b'");
    nextChar(p2, ms->patternEnd, &close);
    if (s >= ms->srcEnd)
        return nullptr;
    utfint c = 0;
    const char* next = nextChar(s, ms->srcEnd, &c);
    if (c != open)
        return nullptr;
    int count = 1;
    while (next < ms->srcEnd)
    {
        const char* after = nextChar(next, ms->srcEnd, &c);
        if (c == close)
        {
            if (--count == 0)
                return after;
        }
        else if (c == open)
            ++count;
        next = after;
    }
    return nullptr;
}

const char* maxExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    const char* end = s;
    // Characters vary in length, so backing off walks back with prevChar rather than a counter.
    while (singleMatch(ms, end, p, ep))
        end = nextChar(end, ms->srcEnd, nullptr);
    // Try the longest run first, giving back one character at a time.
    while (true)
    {
        const char* result = doMatch(ms, end, ep + 1);
        if (result)
            return result;
        if (end == s)
            return nullptr;
        end = prevChar(s, end);
    }
}

const char* minExpand(MatchState* ms, const char* s, const char* p, const char* ep)
{
    // Tries the rest of the pattern first, and consumes one more matching character only when that
    // fails.
    for (;;)
    {
        const char* result = doMatch(ms, s, ep + 1);
        if (result)
            return result;
        if (singleMatch(ms, s, p, ep))
            s = nextChar(s, ms->srcEnd, nullptr);
        else
            return nullptr;
    }
}

const char* startCapture(MatchState* ms, const char* s, const char* p, lua_Integer what)
{
    int level = ms->level;
    if (level >= MaxCaptures)
        luaL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    // On failure the capture is dropped again, so a backtracking caller sees its own level.
    const char* result = doMatch(ms, s, p);
    if (!result)
        ms->level--;
    return result;
}

const char* endCapture(MatchState* ms, const char* s, const char* p)
{
    int l = captureToClose(ms);
    ms->capture[l].len = s - ms->capture[l].init;
    const char* result = doMatch(ms, s, p);
    // Reopening the capture on failure lets another branch close it elsewhere.
    if (!result)
        ms->capture[l].len = CapUnfinished;
    return result;
}

const char* matchCapture(MatchState* ms, const char* s, int l)
{
    l = checkCapture(ms, l);
    // A back-reference compares the bytes of the captured text.
    std::size_t len = static_cast<std::size_t>(ms->capture[l].len);
    if (static_cast<std::size_t>(ms->srcEnd - s) >= len && std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

const char* doMatch(MatchState* ms, const char* s, const char* p)
{
    // The counter is restored at done, which every normal exit passes, so depth limits nesting
    // rather than the total number of calls.
    if (ms->depth-- == 0)
        luaL_error(ms->L, "pattern too complex");
    const char* pe = ms->patternEnd;
    // An unrepeated item that matches moves p and s forward in place. Recursion is used only for
    // captures, quantifiers and back-tracking.
    while (p != pe)
    {
        switch (*p)
        {
        case '(':
            if (p[1] == ')')
                s = startCapture(ms, s, p + 2, CapPosition);
            else
                s = startCapture(ms, s, p + 1, CapUnfinished);
            goto done;
        case ')': s = endCapture(ms, s, p + 1); goto done;
        case '$':
            // '$' anchors only as the last pattern character; anywhere else it is a literal.
            if (p + 1 != pe)
                goto defaultCase;
            s = (s == ms->srcEnd) ? s : nullptr;
            goto done;
        case Esc:
            switch (p[1])
            {
            case 'b':
                s = matchBalance(ms, s, p + 2);
                if (s)
                {
                    // Skip %b and its two characters.
                    const char* q = nextChar(p + 2, pe, nullptr);
                    p = nextChar(q, pe, nullptr);
                    continue;
                }
                goto done;
            case 'f': {
                p += 2;
                if (*p != '[')
                    luaL_error(ms->L, "missing '[' after '%%f' in pattern");
                const char* ep = classEnd(ms, p);
                utfint previous = 0;
                // At the subject's start the previous character counts as code 0, and at its end
                // the current one does too. So a frontier can match before the first character or
                // after the last.
                if (s != ms->srcInit)
                    nextChar(prevChar(ms->srcInit, s), ms->srcEnd, &previous);
                utfint current = 0;
                if (s < ms->srcEnd)
                    nextChar(s, ms->srcEnd, &current);
                if (!matchBracketClass(ms, previous, p, ep - 1) && matchBracketClass(ms, current, p, ep - 1))
                {
                    p = ep;
                    continue;
                }
                s = nullptr;
                goto done;
            }
            case '0': case '1': case '2': case '3': case '4':
            case '5': case '6': case '7': case '8': case '9':
                // The character after '%' is passed as is, and checkCapture turns it into a
                // capture index.
                s = matchCapture(ms, s, static_cast<unsigned char>(p[1]));
                if (s)
                {
                    p += 2;
                    continue;
                }
                goto done;
            default: goto defaultCase;
            }
        default:
        defaultCase: {
            const char* ep = classEnd(ms, p);
            if (!singleMatch(ms, s, p, ep))
            {
                // These quantifiers allow zero repetitions, so a failed item is skipped rather
                // than failing the match.
                if (*ep == '*' || *ep == '?' || *ep == '-')
                {
                    p = ep + 1;
                    continue;
                }
                s = nullptr;
            }
            else
            {
                const char* next = nextChar(s, ms->srcEnd, nullptr);
                switch (*ep)
                {
                case '?': {
                    // Tries first with the optional character taken, then without it.
                    const char* result = doMatch(ms, next, ep + 1);
                    if (result)
                        s = result;
                    else
                    {
                        p = ep + 1;
                        continue;
                    }
                    break;
                }
                // One character has already matched, so '+' expands from the next one.
                case '+': s = maxExpand(ms, next, p, ep); break;
                case '*': s = maxExpand(ms, s, p, ep); break;
                case '-': s = minExpand(ms, s, p, ep); break;
                default:
                    s = next;
                    p = ep;
                    continue;
                }
            }
            goto done;
        }
        }
    }
done:
    ms->depth++;
    return s;
}

lua_Integer charIndex(MatchState* ms, const char* p)
{
    // Position captures and find results are character indices. Byte pointers are converted by
    // counting from the subject's start, which is linear in the offset.
    return static_cast<lua_Integer>(countChars(ms->srcInit, p));
}

void pushOneCapture(MatchState* ms, int i, const char* s, const char* e)
{
    // Without captures, index 0 stands for the whole match, so "%1" in a replacement then gives
    // the whole match.
    if (i >= ms->level)
    {
        if (i == 0)
            lua_pushlstring(ms->L, s, static_cast<std::size_t>(e - s));
        else
            luaL_error(ms->L, "invalid capture index %%%d", i + 1);
        return;
    }
    lua_Integer l = ms->capture[i].len;
    if (l == CapUnfinished)
        luaL_error(ms->L, "unfinished capture");
    if (l == CapPosition)
        lua_pushinteger(ms->L, charIndex(ms, ms->capture[i].init) + 1);
    else
        lua_pushlstring(ms->L, ms->capture[i].init, static_cast<std::size_t>(l));
}

int pushCaptures(MatchState* ms, const char* s, const char* e, bool wholeIfNone)
{
    // match, gmatch and gsub return the whole match when the pattern has no captures. find passes
    // false because it has already pushed the positions, so the null s and e it passes are never
    // read.
    int n = (ms->level == 0 && wholeIfNone) ? 1 : ms->level;
    luaL_checkstack(ms->L, n, "too many captures");
    for (int i = 0; i < n; ++i)
        pushOneCapture(ms, i, s, e);
    return n;
}

void prepareState(MatchState* ms, lua_State* L, const char* s, const char* se, const char* p, const char* pe)
{
    ms->L = L;
    ms->depth = MaxMatchDepth;
    ms->srcInit = s;
    ms->srcEnd = se;
    ms->patternEnd = pe;
    ms->level = 0;
    (void)p;
}

bool noSpecials(const char* p, std::size_t l)
{
    std::size_t upto = 0;
    do
    {
        // strpbrk stops at a zero byte, so the pattern is scanned one zero-terminated piece at a
        // time. The loop continues past each embedded zero until all l bytes are checked.
        const char* found = std::strpbrk(p + upto, Specials);
        if (found)
            return false;
        upto += std::strlen(p + upto) + 1;
    } while (upto <= l);
    return true;
}

const char* findBytes(const char* s, std::size_t ls, const char* p, std::size_t lp)
{
    // An empty pattern matches at the start.
    if (lp == 0)
        return s;
    if (lp > ls)
        return nullptr;
    // end is one past the last start where lp bytes still fit. memchr jumps to each candidate
    // first byte, and memcmp confirms it.
    const char* end = s + (ls - lp) + 1;
    for (const char* q = s; q < end; ++q)
    {
        q = static_cast<const char*>(std::memchr(q, *p, static_cast<std::size_t>(end - q)));
        if (!q)
            return nullptr;
        if (std::memcmp(q, p, lp) == 0)
            return q;
    }
    return nullptr;
}

int findAux(lua_State* L, bool find)
{
    std::size_t ls = 0;
    std::size_t lp = 0;
    const char* s = luaL_checklstring(L, 1, &ls);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* se = s + ls;
    lua_Integer init = luaL_optinteger(L, 3, 1);
    const char* start = s;
    if (init < 0)
    {
        // init counts characters. A negative value is taken from the end and clamped to the first
        // character.
        init = posRelative(init, countChars(s, se));
        if (init < 1)
            init = 1;
        start = advance(s, se, init - 1);
    }
    else if (init > 1)
        start = advance(s, se, init - 1); // past the end: clamped, as LuaJIT's string.find does
    // A true fourth argument, or a pattern with no special characters, means a plain byte search.
    // Its positions are then converted to character indices.
    if (find && (lua_toboolean(L, 4) || noSpecials(p, lp)))
    {
        const char* found = findBytes(start, static_cast<std::size_t>(se - start), p, lp);
        if (found)
        {
            lua_Integer first = static_cast<lua_Integer>(countChars(s, found)) + 1;
            lua_pushinteger(L, first);
            lua_pushinteger(L, first + static_cast<lua_Integer>(countChars(found, found + lp)) - 1);
            return 2;
        }
    }
    else
    {
        MatchState ms;
        // A leading '^' anchors the match to the start position, so the loop below runs once.
        bool anchor = (*p == '^');
        if (anchor)
        {
            ++p;
            --lp;
        }
        prepareState(&ms, L, s, se, p, p + lp);
        const char* s1 = start;
        do
        {
            ms.level = 0;
            ms.depth = MaxMatchDepth;
            const char* e = doMatch(&ms, s1, p);
            if (e)
            {
                if (find)
                {
                    lua_Integer first = static_cast<lua_Integer>(countChars(s, s1)) + 1;
                    lua_pushinteger(L, first);
                    lua_pushinteger(L, first + static_cast<lua_Integer>(countChars(s1, e)) - 1);
                    return pushCaptures(&ms, nullptr, nullptr, false) + 2;
                }
                return pushCaptures(&ms, s1, e, true);
            }
            // The empty position at the end is tried before the loop stops, so a pattern that
            // matches the empty string matches there.
            if (s1 >= se)
                break;
            s1 = nextChar(s1, se, nullptr);
        } while (!anchor);
    }
    lua_pushnil(L);
    return 1;
}

int utf8Find(lua_State* L)
{
    return findAux(L, true);
}

int utf8Match(lua_State* L)
{
    return findAux(L, false);
}

int gmatchAux(lua_State* L)
{
    MatchState ms;
    std::size_t ls = 0;
    std::size_t lp = 0;
    // The upvalues are the subject, the pattern and the byte offset where the next search begins.
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &ls);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &lp);
    const char* se = s + ls;
    prepareState(&ms, L, s, se, p, p + lp);
    for (const char* src = s + static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3))); src <= se;)
    {
        ms.level = 0;
        ms.depth = MaxMatchDepth;
        const char* e = doMatch(&ms, src, p);
        if (e)
        {
            const char* nextStart = e;
            if (e == src) // an empty match: go on after the next character
                nextStart = src < se ? nextChar(src, se, nullptr) : se + 1;
            // At the end, se + 1 makes the loop condition fail on the next call, which ends the
            // iteration. For "ab" and "x*" there are empty matches at offsets 0, 1 and 2, then
            // nothing.
            lua_pushinteger(L, static_cast<lua_Integer>(nextStart - s));
            lua_replace(L, lua_upvalueindex(3));
            return pushCaptures(&ms, src, e, true);
        }
        if (src >= se)
            break;
        src = nextChar(src, se, nullptr);
    }
    return 0;
}

int utf8Gmatch(lua_State* L)
{
    luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    // Only the subject and pattern remain, as the first two upvalues, with 0 as the starting
    // offset.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, gmatchAux, 3);
    return 1;
}

void addString(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    std::size_t l = 0;
    // Argument 3 is the replacement; lua_tolstring gives numbers their string form.
    const char* news = lua_tolstring(ms->L, 3, &l);
    for (std::size_t i = 0; i < l; ++i)
    {
        if (news[i] != Esc)
            luaL_addchar(b, news[i]);
        else
        {
            ++i;
            if (i >= l)
            {
                luaL_addchar(b, Esc);
                break;
            }
            // '%' followed by a non-digit gives that character, %0 gives the whole match, and %1
            // to %9 give the captures. A trailing '%' is kept.
            if (news[i] < '0' || news[i] > '9')
                luaL_addchar(b, news[i]);
            else if (news[i] == '0')
                luaL_addlstring(b, s, static_cast<std::size_t>(e - s));
            else
            {
                pushOneCapture(ms, news[i] - '1', s, e);
                luaL_addvalue(b);
            }
        }
    }
}

void addValue(MatchState* ms, luaL_Buffer* b, const char* s, const char* e)
{
    lua_State* L = ms->L;
    switch (lua_type(L, 3))
    {
    case LUA_TNUMBER:
    case LUA_TSTRING: addString(ms, b, s, e); return;
    case LUA_TFUNCTION: {
        // The function receives all captures, or the whole match when there are none. A table is
        // indexed with the first capture, or with the whole match.
        lua_pushvalue(L, 3);
        int n = pushCaptures(ms, s, e, true);
        lua_call(L, n, 1);
        break;
    }
    case LUA_TTABLE:
        pushOneCapture(ms, 0, s, e);
        lua_gettable(L, 3);
        break;
    default: break;
    }
    // A false or nil result keeps the matched text. A value that is neither a string nor a number
    // raises an error.
    if (!lua_toboolean(L, -1))
    {
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
    }
    else if (!lua_isstring(L, -1))
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    luaL_addvalue(b);
}

int utf8Gsub(lua_State* L)
{
    std::size_t srcl = 0;
    std::size_t lp = 0;
    const char* src = luaL_checklstring(L, 1, &srcl);
    const char* p = luaL_checklstring(L, 2, &lp);
    const char* se = src + srcl;
    int tr = lua_type(L, 3);
    // The default, one more than the byte length, exceeds the number of places a match can start,
    // so it never limits.
    lua_Integer maxN = luaL_optinteger(L, 4, static_cast<lua_Integer>(srcl) + 1);
    luaL_argcheck(L, tr == LUA_TNUMBER || tr == LUA_TSTRING || tr == LUA_TFUNCTION || tr == LUA_TTABLE, 3,
                  "string/function/table expected");
    bool anchor = (*p == '^');
    if (anchor)
    {
        ++p;
        --lp;
    }
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    MatchState ms;
    prepareState(&ms, L, src, se, p, p + lp);
    lua_Integer n = 0;
    while (n < maxN)
    {
        ms.level = 0;
        ms.depth = MaxMatchDepth;
        const char* e = doMatch(&ms, src, p);
        if (e)
        {
            ++n;
            addValue(&ms, &b, src, e);
        }
        // A nonempty match resumes after itself. Otherwise one character is copied and the search
        // moves on, which keeps empty matches from repeating forever. For "abc", "." and "<%0>"
        // the result is "<a><b><c>" with count 3.
        if (e && e > src)
            src = e;
        else if (src < se)
        {
            const char* next = nextChar(src, se, nullptr);
            luaL_addlstring(&b, src, static_cast<std::size_t>(next - src));
            src = next;
        }
        else
            break;
        // An anchored pattern gets a single attempt.
        if (anchor)
            break;
    }
    // Copies whatever follows the last attempt; this is empty when the loop reached the end.
    luaL_addlstring(&b, src, static_cast<std::size_t>(se - src));
    luaL_pushresult(&b);
    lua_pushinteger(L, n);
    return 2;
}

// Name and function pairs. The null entry ends the registration loop in openUtf8.
const luaL_Reg functions[] = {
    {"offset", utf8Offset},
    {"codes", utf8Codes},
    {"codepoint", utf8Codepoint},
    {"len", utf8Len},
    {"char", utf8Char},
    {"byte", utf8Byte},
    {"sub", utf8Sub},
    {"reverse", utf8Reverse},
    {"lower", convertCase<toLower>},
    {"upper", convertCase<toUpper>},
    {"title", convertCase<toTitle>},
    {"fold", convertCase<toFold>},
    {"ncasecmp", utf8Ncasecmp},
    {"insert", utf8Insert},
    {"remove", utf8Remove},
    {"charpos", utf8Charpos},
    {"next", utf8Next},
    {"width", utf8Width},
    {"widthindex", utf8Widthindex},
    {"find", utf8Find},
    {"match", utf8Match},
    {"gmatch", utf8Gmatch},
    {"gsub", utf8Gsub},
    {"escape", utf8Escape},
    {"isvalid", utf8Isvalid},
    {"invalidoffset", utf8Invalidoffset},
    {"clean", utf8Clean},
    {nullptr, nullptr},
};

} // namespace

int openUtf8(lua_State* L)
{
    // The size hint preallocates the table's hash part for the functions and charpattern.
    lua_createtable(L, 0, static_cast<int>(sizeof(functions) / sizeof(functions[0])));
    for (const luaL_Reg* f = functions; f->name; ++f)
    {
        lua_pushcfunction(L, f->func);
        lua_setfield(L, -2, f->name);
    }
    // LuaJIT's patterns end at a zero byte, so the zero byte is written as %z.
    lua_pushliteral(L, "[%z\x01-\x7F\xC2-\xFD][\x80-\xBF]*");
    lua_setfield(L, -2, "charpattern");
    return 1;
}

} // namespace lua
