/*
 * Tests the utf8 library seen by Lua scripts: the Lua 5.4 byte functions and extras indexed by
 * character, such as sub, byte, insert, remove, charpos and next. It also covers case mapping and
 * comparison, display widths, patterns in which each code point or invalid byte is one character,
 * escapes and validation. check prepends the helpers eq, eqs and fails to each body and runs it
 * through the fixture's expectRuns. Every helper takes a label as its first argument and names it
 * in the error, which is raised at level 2 so it points at the caller.
 */
#include <string>

#include <gtest/gtest.h>

#include "script/support/LuaFixture.hpp"

namespace
{

// Each test runs Lua with a checker that names the failing line.
class Utf8 : public LuaFixture
{
protected:
    void check(const std::string& body)
    {
        // eqs compares the result count from select('#'), so utf8.charpos(s, 4) must return no
        // values at all to match {}. fails searches the error text as plain text, so its pattern
        // argument is not a Lua pattern.
        expectRuns(R"(
            local function show(v) if type(v) == 'string' then return string.format('%q', v) end return tostring(v) end
            function eq(line, got, expected)
                if got ~= expected then error('line ' .. line .. ': got ' .. show(got) .. ', expected ' .. show(expected), 2) end
            end
            function eqs(line, expected, ...)
                local got = {...}
                if select('#', ...) ~= #expected then
                    error('line ' .. line .. ': ' .. select('#', ...) .. ' values, expected ' .. #expected, 2)
                end
                for i = 1, #expected do eq(line .. '#' .. i, got[i], expected[i]) end
            end
            function fails(line, pattern, f, ...)
                local ok, e = pcall(f, ...)
                if ok or not tostring(e):find(pattern, 1, true) then
                    error('line ' .. line .. ': expected an error with ' .. pattern .. ', got ' .. tostring(e), 2)
                end
            end
        )" + body);
    }
};

TEST_F(Utf8, ByteFunctionsFollowLua54)
{
    // Characters of s start at bytes 1, 2, 4, 6 and 9. So utf8.offset(s, 4) is 6, offset(s, -1) is
    // 9, and offset(s, 7) is past the end. utf8.len on invalid input returns nil and the position
    // of the bad byte. unpack is the global of this Lua version, not table.unpack.
    check(R"LUA(
        local s = 'h\u{E4}\u{DF}\u{20AC}\u{1F600}'   -- 1 + 2 + 2 + 3 + 4 bytes
        eq(1, utf8.len(s), 5)
        eqs(2, {nil, 2}, utf8.len('a\xffb'))
        eq(3, utf8.len(s, 4), 3)                     -- from byte 4 (the sharp s)
        eqs(4, {nil, 1}, utf8.len('\xED\xA0\x80'))   -- a surrogate: only lax takes it
        eq(5, utf8.len('\xED\xA0\x80', 1, -1, true), 1)
        eqs(6, {nil, 1}, utf8.len('\xC0\x80'))       -- overlong
        fails(7, 'initial position out of bounds', utf8.len, 'abc', 5)
        eq(8, utf8.char(72, 0xE4, 0x20AC, 0x1F600), 'H\u{E4}\u{20AC}\u{1F600}')
        fails(9, 'value out of range', utf8.char, -1)
        eqs(10, {0x68, 0xE4, 0xDF, 0x20AC, 0x1F600}, utf8.codepoint(s, 1, -1))
        fails(11, 'invalid UTF-8 code', utf8.codepoint, 'a\xff', 1, -1)
        fails(12, 'out of bounds', utf8.codepoint, 'abc', 4)
        eq(13, utf8.offset(s, 4), 6)
        eq(14, utf8.offset(s, -1), 9)
        eq(15, utf8.offset(s, 7), nil)
        fails(16, 'initial position is a continuation byte', utf8.offset, s, 1, 3)
        local positions, codes = {}, {}
        for p, c in utf8.codes('a\u{20AC}b') do positions[#positions + 1] = p; codes[#codes + 1] = c end
        eqs(17, {1, 2, 5}, unpack(positions))
        eqs(18, {0x61, 0x20AC, 0x62}, unpack(codes))
        fails(19, 'invalid UTF-8 code', function() for _ in utf8.codes('a\xffb') do end end)
        local n = 0
        for _ in s:gmatch(utf8.charpattern) do n = n + 1 end
        eq(20, n, 5)
    )LUA");
}

TEST_F(Utf8, CharacterPositions)
{
    // utf8.sub counts characters and clamps ranges: 4..100 gives the last two characters, -100..1
    // gives the first, and 3..2 is empty. insert and remove also count characters: -1 inserts
    // before the last character, remove with no position drops the last one, remove(2) drops from
    // the second character to the end, and a position past the end changes nothing. reverse with
    // true keeps invalid bytes instead of failing.
    check(R"LUA(
        local s = 'h\u{E4}\u{DF}\u{20AC}\u{1F600}'
        eq(1, utf8.sub(s, 2, 3), '\u{E4}\u{DF}')
        eq(2, utf8.sub(s, -2), '\u{20AC}\u{1F600}')
        eq(3, utf8.sub(s, 4, 100), '\u{20AC}\u{1F600}')
        eq(4, utf8.sub(s, 3, 2), '')
        eq(5, utf8.sub(s, -100, 1), 'h')
        eqs(6, {0xE4}, utf8.byte(s, 2))
        eqs(7, {0x68}, utf8.byte(s))
        eqs(8, {0x20AC, 0x1F600}, utf8.byte(s, -2, -1))
        eq(9, utf8.reverse('a\u{20AC}\u{1F600}'), '\u{1F600}\u{20AC}a')
        fails(10, 'invalid UTF-8 code', utf8.reverse, 'a\xffb')
        eq(11, utf8.reverse('a\xff\u{20AC}', true), '\u{20AC}\xffa')
        eq(12, utf8.insert('abc', 2, '\u{20AC}'), 'a\u{20AC}bc')
        eq(13, utf8.insert('abc', 'x'), 'abcx')
        eq(14, utf8.insert('a\u{20AC}c', -1, 'X'), 'a\u{20AC}Xc')
        eq(15, utf8.remove('a\u{20AC}c'), 'a\u{20AC}')
        eq(16, utf8.remove('a\u{20AC}cd', 2, 3), 'ad')
        eq(17, utf8.remove('a\u{20AC}cd', 2), 'a')
        eq(18, utf8.remove('abc', 5), 'abc')
        -- Invalid bytes count as one character each.
        eq(19, utf8.sub('a\xffb', 2, 2), '\xff')
        eqs(20, {255, 0x62}, utf8.byte('a\xffb', 2, 3))
        eq(21, utf8.sub('\u{E4}\x80x', 2), '\x80x')
    )LUA");
}

TEST_F(Utf8, CharposAndNext)
{
    // charpos(s, i, n) returns the byte position and code point of the character n steps from byte
    // i. A step of 0 snaps byte 3 back to the euro sign's start at byte 2. Byte 4 alone is a
    // continuation byte, so nothing comes back. next steps to the following character, answers
    // nothing at the end, and with -2 steps two characters back from byte 5 to byte 1.
    check(R"LUA(
        local s = 'a\u{20AC}b'
        eqs(1, {1, 0x61}, utf8.charpos(s))
        eqs(2, {2, 0x20AC}, utf8.charpos(s, 2))
        eqs(3, {5, 0x62}, utf8.charpos(s, -1))
        eqs(4, {5, 0x62}, utf8.charpos(s, 2, 1))   -- from byte 2, one character on
        eqs(5, {2, 0x20AC}, utf8.charpos(s, 3, 0)) -- byte 3 lies inside the euro sign
        eqs(6, {1, 0x61}, utf8.charpos(s, 5, -2))
        eqs(7, {}, utf8.charpos(s, 4))
        local positions = {}
        for p, c in utf8.next, s do positions[#positions + 1] = p .. ':' .. c end
        eq(8, table.concat(positions, ' '), '1:97 2:8364 5:98')
        eqs(9, {5, 0x62}, utf8.next(s, 2))
        eqs(10, {}, utf8.next(s, 5))
        eqs(11, {1, 0x61}, utf8.next(s, 5, -2))
    )LUA");
}

TEST_F(Utf8, CaseMappingAndComparison)
{
    check(R"LUA(
        eq(1, utf8.upper('stra\u{DF}e \u{E4}\u{F6}\u{FC} \u{E9}\u{430}'), 'STRA\u{DF}E \u{C4}\u{D6}\u{DC} \u{C9}\u{410}')
        eq(2, utf8.lower('\u{C0}\u{C9}\u{CE} \u{391}\u{392}\u{393} \u{130}'), '\u{E0}\u{E9}\u{EE} \u{3B1}\u{3B2}\u{3B3} i')
        eq(3, utf8.title('\u{1C6}x'), '\u{1C5}X')
        eq(4, utf8.upper('\u{1C6}'), '\u{1C4}')
        eq(5, utf8.fold('\u{C4}B\u{3A3}'), '\u{E4}b\u{3C3}')
        eq(6, utf8.upper('a\xffb'), 'A\xffB')   -- invalid bytes pass through
        eq(7, utf8.ncasecmp('\u{C4}BC', '\u{E4}bc'), 0)
        eq(8, utf8.ncasecmp('a', 'B'), -1)
        eq(9, utf8.ncasecmp('b', 'A'), 1)
        eq(10, utf8.ncasecmp('ab', 'AB\u{E4}'), -1)
    )LUA");
}

TEST_F(Utf8, Widths)
{
    // 'a', euro, CJK: 1 + 1 + 2 = 4 columns, or 1 + 2 + 2 = 5 when ambiguous characters are wide.
    // 'e' plus a combining mark is 1 + 0, or 1 + 1 with a default width of 1. For 'a', CJK, 'b',
    // columns 2 and 3 both map to character 2, with the second value running 1 then 2 across it.
    // Column 4 maps to 'b', and a column past the end returns a single value.
    check(R"LUA(
        eq(1, utf8.width('a\u{20AC}\u{4E2D}'), 4)        -- the euro sign is ambiguous
        eq(2, utf8.width('a\u{20AC}\u{4E2D}', true), 5)
        eq(3, utf8.width('e\u{301}'), 1)                 -- a combining mark takes no column (though ambiguous)
        eq(4, utf8.width('e\u{301}', false, 1), 2)       -- unless a default width is given
        eq(5, utf8.width(0x4E2D), 2)
        eq(6, utf8.width(0xFF21), 2)                     -- fullwidth A
        fails(7, 'number/string expected, got table', utf8.width, {})
        eqs(8, {2, 1, 2}, utf8.widthindex('a\u{4E2D}b', 2))
        eqs(9, {2, 2, 2}, utf8.widthindex('a\u{4E2D}b', 3))
        eqs(10, {3, 1, 1}, utf8.widthindex('a\u{4E2D}b', 4))
        eqs(11, {4}, utf8.widthindex('a\u{4E2D}b', 9))
    )LUA");
}

TEST_F(Utf8, Patterns)
{
    // find returns character positions, not byte positions: the euro sign followed by x sits at
    // characters 4..5. With the plain flag, '.' finds the literal dot. An init of -1 starts at the
    // last character, so the earlier character is not found. An init of 9 on 'ab' is clamped to 3,
    // and the empty pattern matches there as 3, 2. %a and %u cover non-ASCII letters, bracket
    // ranges compare code points, and %b, lazy repetition and back-references work on multibyte
    // characters. An empty pattern matches at every boundary: twice in one character and three
    // times in two.
    check(R"LUA(
        eqs(1, {3, 3}, utf8.find('h\u{E4}\u{DF}\u{20AC}', '\u{DF}'))
        eqs(2, {4, 5}, utf8.find('h\u{E4}\u{DF}\u{20AC}x', '\u{20AC}x'))
        eqs(3, {2, 2}, utf8.find('a.b\u{20AC}', '.', 1, true))
        eqs(4, {3, 3}, utf8.find('\u{E4}\u{E4}b', 'b', 3))
        eq(5, utf8.find('\u{E4}\u{E4}b', '\u{E4}', -1), nil)
        eq(6, utf8.find('ab', 'b', 4), nil)
        eqs(6.5, {3, 2}, utf8.find('ab', '', 9))  -- clamped to the end, like string.find
        eq(7, utf8.find('\u{E4}b', '^b'), nil)
        eqs(8, {1, 2, '\u{E4}'}, utf8.find('\u{E4}b', '(.)b'))
        eq(9, utf8.match('Gr\u{F6}\u{DF}e 42', '%a+'), 'Gr\u{F6}\u{DF}e')
        eq(10, utf8.match('Gr\u{F6}\u{DF}e 42', '%d+'), '42')
        eq(11, utf8.match('a\u{E4}b', '()b'), 3)
        eq(12, utf8.match('\u{43F}\u{440}\u{438} \u{43C}\u{438}\u{440}', '[\u{430}-\u{44F}]+'), '\u{43F}\u{440}\u{438}')
        eq(13, utf8.match('x\u{41F}y', '%u'), '\u{41F}')
        eq(14, utf8.match('x\u{41F}y', '[^%l]'), '\u{41F}')
        eq(15, utf8.match('x\u{AB}a\u{AB}b\u{BB}\u{BB}y', '%b\u{AB}\u{BB}'), '\u{AB}a\u{AB}b\u{BB}\u{BB}')
        eq(16, utf8.match('\u{E4}\u{E4}\u{E4}b', '\u{E4}-b'), '\u{E4}\u{E4}\u{E4}b')
        eq(17, utf8.match('\u{E4}\u{E4}\u{E4}', '^(\u{E4}*)\u{E4}$'), '\u{E4}\u{E4}')
        eq(18, utf8.match('x\u{E4}\u{E4}y', '(\u{E4})%1'), '\u{E4}')
        eqs(19, {'[\u{E4}][\u{F6}][\u{FC}]', 3}, utf8.gsub('\u{E4}\u{F6}\u{FC}', '.', '[%0]'))
        eqs(20, {'H\u{E9}llo W\u{F6}rld', 2}, utf8.gsub('h\u{E9}llo w\u{F6}rld', '%f[%a]%a', utf8.upper))
        eqs(21, {'1-2', 1}, utf8.gsub('\u{E4}-2', '\u{E4}', {['\u{E4}'] = 1}))
        eqs(22, {'x\u{E4}', 1}, utf8.gsub('\u{E4}\u{E4}', '\u{E4}', 'x', 1))
        eqs(23, {'-\u{E4}-', 2}, utf8.gsub('\u{E4}', '', '-'))
        local words = {}
        for w in utf8.gmatch('\u{3B1} \u{3B2}\u{3B3}  \u{3B4}', '%S+') do words[#words + 1] = w end
        eqs(24, {'\u{3B1}', '\u{3B2}\u{3B3}', '\u{3B4}'}, unpack(words))
        local pairs_ = {}
        for k, v in utf8.gmatch('\u{E4}=1, \u{F6}=2', '(%w+)=(%w+)') do pairs_[#pairs_ + 1] = k .. v end
        eqs(25, {'\u{E4}1', '\u{F6}2'}, unpack(pairs_))
        local empties = 0
        for _ in utf8.gmatch('\u{E4}\u{E4}', '') do empties = empties + 1 end
        eq(26, empties, 3)
        fails(27, "malformed pattern (ends with '%')", utf8.find, 'a', 'a%')
        fails(28, "malformed pattern (missing ']')", utf8.find, 'a', '[a')
        fails(29, 'invalid capture index', utf8.gsub, 'a', 'a', '%2')
        fails(30, 'invalid replacement value (a table)', utf8.gsub, 'a', 'a', function() return {} end)
        eq(31, utf8.match('a\xffb', 'a(.)b'), '\xff')   -- invalid bytes are single characters
    )LUA");
}

TEST_F(Utf8, OnAsciiTextPatternsAgreeWithTheStringLibrary)
{
    // On pure ASCII, every pattern must give exactly the results of the string library for find
    // and match with init 1, 3 and -2, and the same for gsub and gmatch. pack records the result
    // count so that missing or extra nils also count as a difference.
    check(R"LUA(
        local subjects = {'hello world', '  key = value ; k2=v2', 'THE (quick) [brown] fox 123', '', 'aaa', 'a.b-c'}
        local patterns = {'o', 'l+', 'l*', 'l-o', 'x?h', '^h', 'd$', '%a+', '%A+', '%s*(%w+)%s*=%s*(%w+)', '()%d()',
                          '%b()', '%f[%w]%w+', '[%a%d]+', '[^%s]+', '[a-f]+', '(a)(a)', '(a*(.)%w(%s*))', '%.', '[%-.]',
                          '', '.-', '(h)(.)%2', '%u+', '%p'}
        local function pack(...) return {n = select('#', ...), ...} end
        local function same(a, b) if a.n ~= b.n then return false end for i = 1, a.n do if a[i] ~= b[i] then return false end end return true end
        for _, s in ipairs(subjects) do
            for _, p in ipairs(patterns) do
                for _, f in ipairs({'find', 'match'}) do
                    for _, init in ipairs({1, 3, -2}) do
                        local a, b = pack(string[f](s, p, init)), pack(utf8[f](s, p, init))
                        if not same(a, b) then error(f .. '(' .. s .. ', ' .. p .. ', ' .. init .. ') differs') end
                    end
                end
                local a, b = pack(string.gsub(s, p, '<%0>')), pack(utf8.gsub(s, p, '<%0>'))
                if not same(a, b) then error('gsub(' .. s .. ', ' .. p .. ') differs: ' .. tostring(a[1]) .. ' / ' .. tostring(b[1])) end
                local x, y = {}, {}
                for m in string.gmatch(s, p) do x[#x + 1] = m end
                for m in utf8.gmatch(s, p) do y[#y + 1] = m end
                if table.concat(x, '|') ~= table.concat(y, '|') then error('gmatch(' .. s .. ', ' .. p .. ') differs') end
            end
        end
    )LUA");
}

TEST_F(Utf8, EscapesAndValidation)
{
    // %% yields a literal percent, after which %a comes out as 'a'. %{..}, %u, %x and a bare
    // decimal number all turn into characters, and an unclosed brace or a missing number raises.
    // isvalid rejects surrogates, code points above U+10FFFF and stray continuation bytes.
    // invalidoffset returns the byte where the first invalid sequence starts, honours init, and
    // reports a truncated sequence at its first byte. By default clean replaces each run of
    // invalid bytes with one U+FFFD; with the third argument true it replaces each byte. The
    // second result tells whether the input was already valid.
    check(R"LUA(
        eq(1, utf8.escape('%123%u{8364}%x20AC%x{1F600}%%%a'), '{\u{20AC}\u{20AC}\u{1F600}%a')
        eq(2, utf8.escape('%{65}%u66'), 'AB')
        fails(3, "'}' expected", utf8.escape, '%{65')
        fails(4, 'number expected', utf8.escape, '%x')
        eq(5, utf8.isvalid('ok\u{20AC}'), true)
        eq(6, utf8.isvalid('a\xffb'), false)
        eq(7, utf8.isvalid('\xED\xA0\x80'), false)
        eq(8, utf8.isvalid('\xF4\x90\x80\x80'), false) -- above U+10FFFF
        eq(9, utf8.isvalid('\u{E4}\xA4'), false)       -- a stray continuation byte
        eq(10, utf8.invalidoffset('a\xffb'), 2)
        eq(11, utf8.invalidoffset('a\xffb', 3), nil)
        eq(12, utf8.invalidoffset('ok'), nil)
        eq(13, utf8.invalidoffset('\xE2\x82'), 1)     -- truncated sequence
        eq(14, utf8.invalidoffset('ab\xff', -1), 3)
        eqs(15, {'a\u{FFFD}b', false}, utf8.clean('a\xff\xfeb'))
        eqs(16, {'a\u{FFFD}\u{FFFD}b', false}, utf8.clean('a\xff\xfeb', nil, true))
        eqs(17, {'a?b?', false}, utf8.clean('a\xffb\xC0\x80', '?'))
        eqs(18, {'ok\u{20AC}', true}, utf8.clean('ok\u{20AC}'))
    )LUA");
}

} // namespace
