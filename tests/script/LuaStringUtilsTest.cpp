/*
 * Tests LuaStringUtils::determinizeStringBuffer, which rewrites an encoding made by LuaJIT's
 * string.buffer in place so that tables with equal contents give equal bytes, and reports
 * Rewritten, NotATable or Malformed. The fixture registers a bridge function det that runs it on a
 * Lua string and returns the new text, false or nil. The fixture also defines canon, a script
 * function that renders a value as text independent of key order, so scripts can check that a
 * rewritten encoding still decodes to the same value. The script tests compare encodings built in
 * different orders, while the two plain tests feed hand-built bytes straight to the C++ function.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/LuaStringUtils.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"
#include "support/LogCapture.hpp"

namespace
{
    // Passes the string's own storage, so any rewrite shows in bytes after the call.
    LuaStringUtils::Result determinize(std::string& bytes)
    {
        return LuaStringUtils::determinizeStringBuffer(bytes.data(), bytes.size());
    }

    // The re-encoding as scripts reach it: the rewritten string, false, or nil.
    class StringBufferTest : public LuaFixture
    {
    protected:
        void SetUp() override
        {
            LuaFixture::SetUp();
            TestBridge bridge([](lua::StateHandle& s) {
                // data is the function's own string; the rewrite happens in it, and the rewritten
                // text is handed back to the script as a new value.
                lua::AbstractBridge::registerFunction(s, "determinize", [](lua::ThisState L, std::string data) {
                    // An empty string returns nil before the C++ function runs, which is why
                    // det('') gives nil while the direct call on empty bytes reports Malformed.
                    if (data.empty())
                        return lua::Object();
                    switch (LuaStringUtils::determinizeStringBuffer(data.data(), data.size()))
                    {
                    case LuaStringUtils::Rewritten:
                        return lua::makeObject(L, data);
                    case LuaStringUtils::Malformed:
                        return lua::makeObject(L, false);
                    // NotATable lands here, so encodings of values the function does not rewrite
                    // give nil.
                    default:
                        return lua::Object();
                    }
                });
            });
            bridge.registerWith(&holder);
            // canon sorts the rendered pairs, so two tables iterated in different orders render
            // alike, and %q keeps the string '1' apart from the number 1.
            expectRuns(R"LUA(
                buffer = require("string.buffer")
                ffi = require("ffi")
                det = bridge.determinize
                -- A text that two values share exactly when they are deeply equal.
                function canon(v)
                    local t = type(v)
                    if t == "table" then
                        local parts = {}
                        for k, x in pairs(v) do parts[#parts + 1] = canon(k) .. "=" .. canon(x) end
                        table.sort(parts)
                        return "{" .. table.concat(parts, ",") .. "}"
                    elseif t == "string" then
                        return string.format("%q", v)
                    end
                    return t .. ":" .. tostring(v)
                end
            )LUA");
        }
    };
}

// Tables holding the same pairs, built in different orders (with deleted keys left behind in
// one of them), re-encode to the same bytes, which decode to the same value.
TEST_F(StringBufferTest, InsertionOrderNoLongerShows)
{
    // The reversed build adds and then deletes 30 junk keys and inserts the rest backwards, so its
    // hash layout and raw encoding can differ from the forward build while the content is the
    // same. The asserts require equal length, identical bytes, the same decoded value and no
    // change on a second pass.
    lua::CallResult result = expectRuns(R"LUA(
        local function build(reverse)
            local keys = {"a", "b", "\195\169", "aa", string.rep("L", 100), string.rep("M", 300), true, false,
                          1.5, -7.25, 1e300, "nested", "array"}
            for i = 1, 40 do keys[#keys + 1] = "k" .. i end
            local function value(k)
                if k == "nested" then
                    local inner = {}
                    local names = {"x", "y", "z", "w", "v"}
                    for i = 1, #names do
                        local n = names[reverse and #names + 1 - i or i]
                        inner[n] = {deep = n, [n] = true, other = 1}
                    end
                    return inner
                elseif k == "array" then
                    return {{p = 1, q = 2, r = 3}, {r = 3, q = 2, p = 1}, "plain"}
                end
                return tostring(k) .. "!"
            end
            local t = {}
            if reverse then
                for i = 1, 30 do t["junk" .. i] = i end
                for i = #keys, 1, -1 do t[keys[i]] = value(keys[i]) end
                for i = 1, 30 do t["junk" .. i] = nil end
                t[ffi.new("uint64_t", 0x8000000000000001ULL)] = ffi.new("int64_t", -2)
                t[ffi.new("int64_t", -5)] = 7
                t[{b = 2, a = 1}] = "table key"
            else
                t[{a = 1, b = 2}] = "table key"
                t[ffi.new("int64_t", -5)] = 7
                t[ffi.new("uint64_t", 0x8000000000000001ULL)] = ffi.new("int64_t", -2)
                for i = 1, #keys do t[keys[i]] = value(keys[i]) end
            end
            return t
        end
        local e1, e2 = buffer.encode(build(false)), buffer.encode(build(true))
        local d1, d2 = det(e1), det(e2)
        assert(type(d1) == "string" and type(d2) == "string")
        assert(#d1 == #e1 and #d2 == #e2, "length changed")
        assert(d1 == d2, "different bytes after re-encoding")
        assert(canon(buffer.decode(d1)) == canon(build(false)), "decodes to another value")
        assert(det(d1) == d1, "a second pass changed the bytes")
        return e1 ~= e2
    )LUA");
    // Otherwise the encoder happened to agree and the test proved nothing.
    EXPECT_TRUE(result.get<bool>(0)) << "the two raw encodings were already identical";
}

// Integer keys may stand in the array part in one table and in the hash part in another; the
// re-encoding keeps each split and still decodes to the same value.
TEST_F(StringBufferTest, ArrayAndHashSplitsAreKept)
{
    // t1 fills keys 1 to 10 in ascending order before any other key, while t2 gets its hash keys
    // first and fills 10 down to 1, so the integer keys may sit in different parts. The final
    // assert shows that holder1 and holder2, which differ only in build order, decode to the same
    // value.
    expectRuns(R"LUA(
        local t1, t2 = {}, {}
        for i = 1, 10 do t1[i] = i * 10 end
        t1[100] = "far"; t1.name = "n"
        t2.name = "n"; t2[100] = "far"
        for i = 10, 1, -1 do t2[i] = i * 10 end
        local holder1 = {list = t1, [0] = "zero", {1, 2, {c = 3, b = 2, a = 1}}}
        local holder2 = {{1, 2, {a = 1, b = 2, c = 3}}, [0] = "zero", list = t2}
        for _, t in ipairs({t1, t2, holder1, holder2}) do
            local e = buffer.encode(t)
            local d = det(e)
            assert(type(d) == "string" and #d == #e)
            assert(canon(buffer.decode(d)) == canon(t))
            assert(det(d) == d)
        end
        assert(canon(buffer.decode(det(buffer.encode(holder1)))) == canon(holder2))
    )LUA");
}

TEST_F(StringBufferTest, EncodingsOfOtherValuesAreLeftAlone)
{
    // Even the empty table gives nil here, so no rewrite is reported for it.
    expectRuns(R"LUA(
        for _, v in ipairs({42, 1.5, "text", true, false, {}, ffi.new("int64_t", 3)}) do
            assert(det(buffer.encode(v)) == nil, canon(v))
        end
        assert(det(buffer.encode(nil)) == nil)
        assert(det("") == nil)
    )LUA");
    // Nothing is changed in place either.
    std::string number("\x07\x00\x00\x00\x00\x00\x00\xf8\x3f", 9);
    const std::string before = number;
    // NotATable must leave the buffer exactly as it was, byte for byte.
    EXPECT_EQ(determinize(number), LuaStringUtils::NotATable);
    EXPECT_EQ(number, before);
}

TEST_F(StringBufferTest, DictionaryEncodingsAreRefused)
{
    // Captures the LuaStringUtils log channel for the check at the end.
    kvntest::LogCapture log({"LuaStringUtils"});
    // Encodings made with the dict option or a metatable list are answered with false, and the
    // refusal is logged as checked below.
    expectRuns(R"LUA(
        local strings = buffer.new({dict = {"shared"}}):encode({shared = 1, other = 2}):tostring()
        assert(det(strings) == false)
        local mt = {}
        local meta = buffer.new({metatable = {mt}}):encode({inner = setmetatable({}, mt)}):tostring()
        assert(det(meta) == false)
    )LUA");
    EXPECT_NE(log.str().find("[error] Failed to determinize string buffer: Unexpected object type in Lua String Buffer"),
              std::string::npos)
        << log.str();
}

// Every proper prefix of an encoding of a table is malformed, wherever the cut falls.
TEST_F(StringBufferTest, TruncatedEncodingsAnswerFalse)
{
    kvntest::LogCapture log({"LuaStringUtils"});
    // Each prefix of 1 to #e - 1 bytes gives false, while the full encoding still gives a string,
    // so every failure comes from the cut and not from the value.
    expectRuns(R"LUA(
        local values = {
            {1, "two", {three = 3, [4] = ffi.new("int64_t", 4)}, name = string.rep("n", 300), flag = true,
             num = 2.5, nested = {a = {b = {c = "deep"}}}},
            {1, 2, "an array ending in a string"},
            {[0] = 1.5, ffi.new("uint64_t", 9)},
        }
        for _, v in ipairs(values) do
            local e = buffer.encode(v)
            for n = 1, #e - 1 do
                assert(det(e:sub(1, n)) == false, "prefix of " .. n .. " bytes accepted")
            end
            assert(type(det(e)) == "string")
        end
    )LUA");
    EXPECT_NE(log.str().find("[error] Failed to determinize string buffer: Unexpected end of data in Lua string buffer"),
              std::string::npos);
}

// The order of keys, worked through: first bytes of 0x80 and more (long strings) before the
// single-byte tags of false, true and numbers, before short strings by length, UTF-8 before
// ASCII; a longer string tag (0xE0...) after a shorter one (0x84).
TEST(LuaStringUtils, HashPairsSortBySignedKeyBytes)
{
    // Builds a short-string encoding. Tag 32 plus length is one byte below 0xE0; otherwise it is
    // 0xE0 carrying the high bits of tag - 0xE0, followed by one low byte. Examples: 'aa' gives
    // tag 34; 100 characters give 132, the single byte 0x84; 300 characters give 332, and 332 -
    // 224 = 108 yields the bytes 0xE0 and 108.
    auto str = [](const std::string& s) {
        const std::size_t tag = 32 + s.size();
        std::string out;
        if (tag < 0xE0)
            out += static_cast<char>(tag);
        else
        {
            out += static_cast<char>(0xE0 | ((tag - 0xE0) >> 8));
            out += static_cast<char>((tag - 0xE0) & 0xFF);
        }
        return out + s;
    };
    const std::string number("\x07\x00\x00\x00\x00\x00\x00\xf8\x3f", 9);
    // Each entry is a key followed by its value, listed in the order the function must produce.
    const std::vector<std::string> sorted = {str(std::string(100, 'L')) + str("1"), str(std::string(300, 'M')) + str("2"),
                                             std::string("\x01") + str("3"), std::string("\x02") + str("4"),
                                             number + str("5"), str("b") + str("6"), str("\xc3\xa9") + str("7"),
                                             str("aa") + str("8")};
    // A fixed permutation of the eight pairs, so the input starts out of order.
    const std::vector<int> scrambled = {7, 2, 5, 0, 6, 3, 1, 4};
    // These two leading bytes are copied unchanged into both input and expected, and the eight
    // pairs follow them.
    std::string input("\x09\x08", 2);
    std::string expected = input;
    for (int i : scrambled)
        input += sorted[i];
    for (const std::string& pair : sorted)
        expected += pair;
    input += "tail";
    expected += "tail"; // bytes after the first object stay as they are
    // The rewrite may only reorder the pairs, so the lengths must already agree.
    ASSERT_EQ(input.size(), expected.size());
    EXPECT_EQ(determinize(input), LuaStringUtils::Rewritten);
    EXPECT_EQ(input, expected);
}

TEST(LuaStringUtils, MalformedInputIsRefusedWithoutHarm)
{
    kvntest::LogCapture log({"LuaStringUtils"});
    // Repeats the opening of a one-element array depth times and closes with a single zero byte as
    // the innermost element.
    auto nested = [](int depth) {
        std::string out;
        for (int i = 0; i < depth; ++i)
            out += std::string("\x0a\x01", 2); // an array of one element, from index 0
        return out + std::string(1, '\0');
    };
    struct Case
    {
        std::string bytes;
        LuaStringUtils::Result result;
    };
    // Nesting within the limit is rewritten, while MaximumDepth + 10 levels is refused as
    // malformed.
    const Case cases[] = {
        {"", LuaStringUtils::Malformed},
        {std::string("\x13", 1), LuaStringUtils::NotATable},
        {std::string("\x0a\x01\x13", 3), LuaStringUtils::Malformed},        // undefined tag
        {std::string("\x0c\x00", 2), LuaStringUtils::Malformed},            // array from 1, count 0
        {std::string("\x0b\xe5", 2), LuaStringUtils::Malformed},            // count cut short
        {std::string("\x09\xff\xff\xff\xff\xff\x00\x00", 8), LuaStringUtils::Malformed}, // 4G pairs claimed
        {std::string("\x0a\x01\xff\xff\xff\xff\x0f", 7), LuaStringUtils::Malformed},     // string past the end
        {nested(200), LuaStringUtils::Rewritten},
        {nested(LuaStringUtils::MaximumDepth + 10), LuaStringUtils::Malformed},
    };
    for (const Case& c : cases)
    {
        std::string bytes = c.bytes;
        // Only the first 16 bytes are printed on failure, which keeps the deep cases readable.
        EXPECT_EQ(determinize(bytes), c.result) << ::testing::PrintToString(c.bytes.substr(0, 16));
    }
    // At least one refusal must have been logged with this prefix.
    EXPECT_NE(log.str().find("Failed to determinize string buffer: "), std::string::npos);
}
