/*
 * Table-driven tests for the free string helpers of core/Strings.hpp and for hashBytes32 and
 * hashBytes64. Each row holds an input and its expected result, and the failure message prints the
 * input so a broken row can be found. The rows pin down edge cases that callers meet: empty
 * inputs, empty delimiters or patterns, bytes above 127, embedded NULs, and counts shorter than
 * the buffer. Hash results are compared with fixed values, so any change to either hash function
 * shows up here.
 */
#include <gtest/gtest.h>

#include "core/Strings.hpp"

#include <cstring>

namespace
{
    using Pieces = std::vector<std::string>;

    struct SplitCase
    {
        std::string text;
        std::string delimiters;
        bool skipEmpty;
        Pieces expected;
    };

    // Lets a row give bytes by their value, such as 0xFF, instead of writing them as escape
    // sequences.
    std::string bytes(std::initializer_list<unsigned char> values)
    {
        return std::string(values.begin(), values.end());
    }
}

TEST(Strings, Split)
{
    // A trailing delimiter adds no empty last piece ("a.b." gives two pieces), but a leading one
    // does (".a" gives "" and "a"). ".." gives two empty pieces, not three, an empty text gives
    // none, and an empty delimiter set leaves the text whole.
    const SplitCase cases[] = {
        {"a.b..c", ".", false, {"a", "b", "", "c"}},
        {"a.b..c", ".", true, {"a", "b", "c"}},
        {"a.b.", ".", false, {"a", "b"}},
        {".a", ".", false, {"", "a"}},
        {".a", ".", true, {"a"}},
        {"..", ".", false, {"", ""}},
        {"..", ".", true, {}},
        {"", ".", false, {}},
        {"abc", "", false, {"abc"}},
        {"abc", ".", false, {"abc"}},
        {"a,b;c", ",;", false, {"a", "b", "c"}}, // every byte of the delimiters separates
        {"kvn.game.framerate", ".", false, {"kvn", "game", "framerate"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(split(c.text, c.delimiters, c.skipEmpty), c.expected)
            << "'" << c.text << "' at '" << c.delimiters << "' skipEmpty " << c.skipEmpty;
}

TEST(Strings, Join)
{
    EXPECT_EQ(join({}, "."), "");
    EXPECT_EQ(join({"a"}, "."), "a");
    EXPECT_EQ(join({"a", "b", "c"}, "."), "a.b.c");
    // Empty pieces still get separators between them, so joining two empty strings with ", " gives
    // just the separator.
    EXPECT_EQ(join({"", ""}, ", "), ", ");
}

TEST(Strings, StartsWithEndsWith)
{
    struct Case { std::string text, affix; bool starts, ends; };
    // The empty affix matches both ends of any text, including the empty text, and an affix longer
    // than the text matches neither end.
    const Case cases[] = {
        {"scripts/main.lua", "scripts/", true, false},
        {"scripts/main.lua", ".lua", false, true},
        {"ab", "abc", false, false},
        {"abc", "", true, true},
        {"", "", true, true},
        {"", "a", false, false},
        {"aba", "a", true, true},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(startsWith(c.text, c.affix), c.starts) << c.text << " / " << c.affix;
        EXPECT_EQ(endsWith(c.text, c.affix), c.ends) << c.text << " / " << c.affix;
    }
}

TEST(Strings, CaseChangesTouchOnlyAscii)
{
    // Only A to Z and a to z change case; every byte at or above 0x80 passes through unchanged in
    // both directions, so multibyte UTF-8 sequences are not altered.
    const std::string mixed = "AbZ-\xC3\x89x\x80\xFF";
    EXPECT_EQ(toLower(mixed), "abz-\xC3\x89x\x80\xFF");
    EXPECT_EQ(toUpper(mixed), "ABZ-\xC3\x89X\x80\xFF");
    // These change only the first character and return an empty string as it is.
    EXPECT_EQ(firstToUpper("abc"), "Abc");
    EXPECT_EQ(firstToLower("ABC"), "aBC");
    EXPECT_EQ(firstToUpper(""), "");
}

TEST(Strings, ReplaceAll)
{
    struct Case { std::string text, pattern, replacement, expected; };
    // An empty pattern leaves the text unchanged instead of matching between every pair of
    // characters, and an empty replacement deletes each match.
    const Case cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, // replaced text is not searched again
        {"abc", "x", "y", "abc"},
        {"a/b/c", "/", "\\", "a\\b\\c"},
        {"%APPDATA%/x/%APPDATA%", "%APPDATA%", "/home/u", "/home/u/x//home/u"},
        {"aXbXc", "X", "", "abc"},
        {"abc", "", "z", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
}

TEST(Strings, Trim)
{
    struct Case { std::string text, expected; };
    // Only space, tab, CR and LF are removed, and only at the ends; spaces inside the text stay.
    const Case cases[] = {
        {"  \t ", ""},
        {"", ""},
        {" a b ", "a b"},
        {"\r\n\tx\t\r\n", "x"},
        {"\va ", "\va"},     // vertical tab is not trimmed
        {"\fa\f", "\fa\f"},  // nor form feed
        {"a", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trim(c.text), c.expected);
}

TEST(Strings, ShellQuote)
{
    struct Case { std::string text, expected; };
    // Each single quote becomes '\'' (close the quotes, add an escaped quote, reopen), and the
    // whole text is wrapped in single quotes, inside which the shell expands nothing. A NUL byte
    // is dropped, since a shell argument cannot contain one.
    const Case cases[] = {
        {"x'y", "'x'\\''y'"},
        {"", "''"},
        {std::string("a\0b", 3), "'ab'"},
        {"$(rm -rf ~) `x` \"y\"", "'$(rm -rf ~) `x` \"y\"'"},
        {"''", "''\\'''\\'''"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shellQuote(c.text), c.expected);
}

TEST(Strings, StringFromBuffer)
{
    // The result stops at the first NUL or at count, whichever comes first. Without a NUL all
    // count bytes are taken, and a NUL at index 0 gives an empty string.
    const char noNul[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(stringFromBuffer(noNul, 4), "abcd");
    EXPECT_EQ(stringFromBuffer(noNul, 2), "ab");
    const char early[8] = "ab\0cd";
    EXPECT_EQ(stringFromBuffer(early, 8), "ab");
    const char empty[4] = {0, 'x', 'y', 'z'};
    EXPECT_EQ(stringFromBuffer(empty, 4), "");
    EXPECT_EQ(stringFromBuffer(noNul, 0), "");
}

TEST(Strings, GetStringAt)
{
    const std::vector<std::string> items{"a", "b"};
    EXPECT_EQ(getStringAt(items, 1), "b");
    EXPECT_EQ(getStringAt(items, 2), "");
    // An out-of-range index returns a reference to one shared empty string, because the same
    // address comes back for a different vector and index.
    EXPECT_EQ(&getStringAt(items, 7), &getStringAt({}, 0));
}

TEST(Hash, KnownValues)
{
    struct Case { std::string data; std::uint32_t h32; std::uint64_t h64; };
    // Each row is checked through both the pointer-and-length overloads and the std::string
    // overloads against the same value, so the two forms must agree.
    const Case cases[] = {
        {"", 0x9E3779B9u, 0x79B9128C9E3786B3ull},
        {"abc", 0x5B28E9C9u, 0x3DF219B1117A7B45ull},
        {bytes({0xFF}), 0x488B3280u, 0xE9E3FA5288A40311ull},
        {"package", 0xC749076Cu, 0xC78BF19340E1DD7Aull},
        {"gfx/player", 0x9759D0E9u, 0x401D953B960C7A55ull},
        {"\xC3\xA9", 0x7896F5C9u, 0x2C6A64CA4C4F92CDull}, // UTF-8 "é"
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(hashBytes32(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.h32) << c.data;
        EXPECT_EQ(hashBytes64(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.h64) << c.data;
        EXPECT_EQ(hashBytes32(c.data), c.h32);
        EXPECT_EQ(hashBytes64(c.data), c.h64);
    }
}

TEST(Hash, CountLimitsTheBytesRead)
{
    const char text[] = "gfx/player.png";
    // The first 10 bytes of "gfx/player.png" must hash like "gfx/player" in the table above, so
    // bytes past count play no part in the result.
    EXPECT_EQ(hashBytes32(text, 10), 0x9759D0E9u);
    EXPECT_EQ(hashBytes64(text, 10), 0x401D953B960C7A55ull);
    // A null pointer with count 0 gives the same value as the empty string.
    EXPECT_EQ(hashBytes32(nullptr, 0), 0x9E3779B9u);
}
