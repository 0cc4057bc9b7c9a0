/*
 * Tests cfg::JSONConfig, a settings layer over one JSON document addressed by path names: dotted
 * member names, [n] indices, and the [length], [keys] and [type] parts. Documents are loaded from
 * text that may hold comments and trailing commas. They are read and written through get and set
 * as Value, and printed by toText in compact (true) or indented (false) form. errorText turns a
 * thrown Error into its message so tests can compare exact wording. The cases cover path parsing,
 * parse errors checked against rapidjson's own parser, very deep nesting, write limits and number
 * round trips.
 */
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "core/Error.hpp"
#include "core/cfg/Config.hpp"

using cfg::JSONConfig;
using cfg::Value;

namespace
{

// Returns the message of the Error that f throws, or "(no error)" when f returns normally. Other
// exception types are not caught and reach the test framework.
std::string errorText(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const Error& e)
    {
        return e.getMessage();
    }
    return "(no error)";
}

// Shared by ReadsPaths. It mixes comments, trailing commas, nulls, a duplicate member, and numbers
// at the edges of the integer and double ranges.
const char* const Document = R"({
    // settings with comments and trailing commas
    "kvn": {
        "game": {
            "title": "Demo",
            "size": [640, 480,],
            "flags": {"a": true, "b": false, "c": null},
            "empty": "",
            "nothing": null,
            /* numbers */
            "one": 1.0, "tenth": 0.1, "tiny": 1e-7, "ten": 10, "neg": -5,
            "big": 18446744073709551615, "huge": 1e30,
        },
    },
    "dup": 1, "dup": 2,
    "list": [[1, 2], [3]],
})";

} // namespace

TEST(JSONConfig, ReadsPaths)
{
    JSONConfig layer;
    layer.loadText(Document);
    struct Case
    {
        const char* name;
        Value expected;
    };
    // A name after "]" with no dot is skipped, so "list[0]x[1]" reads list[0][1], and a trailing
    // dot is ignored. Indices wrap at 2^32, so 4294967296 reads element 0. Only scalars read;
    // objects and arrays give Undefined. [length] applies to arrays and [keys] to objects, and a
    // duplicate member answers its first occurrence. Doubles print their full value with ".0", so
    // 1e30 gives its exact binary value.
    const Case cases[] = {
        {"kvn.game.title", Value("Demo")},
        {"kvn.game.title.", Value("Demo")},
        {"kvn.game.size[0]", Value(Value::Integer, "640")},
        {"kvn.game.size[1]", Value(Value::Integer, "480")},
        {"kvn.game.size[2]", Value()},
        {"kvn.game.size[4294967296]", Value(Value::Integer, "640")},
        {"kvn.game.size[0]x", Value(Value::Integer, "640")},
        {"list[0]x[1]", Value(Value::Integer, "2")},
        {"list[1][0]", Value(Value::Integer, "3")},
        {"kvn.game.size[length]", Value(Value::Integer, "2")},
        {"kvn.game.flags[length]", Value()},
        {"kvn.game.title[length]", Value()},
        {"kvn.game.flags[keys][length]", Value(Value::Integer, "3")},
        {"kvn.game.flags[keys][1]", Value("b")},
        {"kvn.game.flags[keys][3]", Value()},
        {"kvn.game.flags[keys]", Value()},
        {"kvn.game.flags[keys][keys]", Value()},
        {"kvn.game.size[keys]", Value()},
        {"kvn.game.flags.a", Value(true)},
        {"kvn.game.flags.b", Value(false)},
        {"kvn.game.flags.c", Value()},
        {"kvn.game.flags", Value()},
        {"kvn.game.size", Value()},
        {"kvn.game.empty", Value("")},
        {"kvn.game.title[type]", Value(Value::Integer, "2")},
        {"kvn.game.nothing[type]", Value(Value::Integer, "0")},
        {"kvn.game.flags.a[type]", Value(Value::Integer, "3")},
        {"kvn.game.ten[type]", Value(Value::Integer, "4")},
        {"kvn.game.one[type]", Value(Value::Integer, "5")},
        {"kvn.game.size[type]", Value(Value::Integer, "6")},
        {"kvn.game[type]", Value(Value::Integer, "7")},
        {"kvn.game.missing[type]", Value()},
        {"kvn.game.flags[keys][type]", Value(Value::Integer, "6")},
        {"kvn.game.missing[length][type]", Value(Value::Integer, "4")},
        {"kvn.game.missing[type][type]", Value(Value::Integer, "4")},
        {"kvn.game.missing[keys][type]", Value(Value::Integer, "6")},
        {"kvn.game.one", Value(Value::Double, "1.0")},
        {"kvn.game.tenth", Value(Value::Double, "0.1")},
        {"kvn.game.tiny", Value(Value::Double, "0.0")},
        {"kvn.game.ten", Value(Value::Integer, "10")},
        {"kvn.game.neg", Value(Value::Integer, "-5")},
        {"kvn.game.big", Value(Value::Integer, "18446744073709551615")},
        {"kvn.game.huge", Value(Value::Double, "1000000000000000019884624838656.0")},
        {"kvn.game.title.x", Value()},
        {"kvn.game.size.x", Value()},
        {"kvn.missing.deeper", Value()},
        {"dup", Value(Value::Integer, "1")},
        {"", Value()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(layer.get(c.name), c.expected) << c.name;
}

TEST(JSONConfig, RejectsMalformedNames)
{
    JSONConfig layer;
    layer.loadText("{}");
    struct Case
    {
        const char* name;
        const char* message;
    };
    // A message quotes the whole path, except a node-name error, which quotes only the bad
    // segment. Indices accept plain decimal digits only, so signs, spaces, hex and a capitalized
    // part name are all refused.
    const Case cases[] = {
        {".a", "Malformed config path \".a\" (expected key name)"},
        {"a..b", "Malformed config path \"a..b\" (expected key name)"},
        {".", "Malformed config path \".\" (expected key name)"},
        {"a[0", "Malformed config path \"a[0\" (expected ']')"},
        {"a[0][1", "Malformed config path \"a[0][1\" (expected ']')"},
        {"a[]", "Malformed config path \"a[]\" (expected array index)"},
        {"a[-1]", "Malformed config path \"a[-1]\" (expected array index)"},
        {"a[+1]", "Malformed config path \"a[+1]\" (expected array index)"},
        {"a[ 1]", "Malformed config path \"a[ 1]\" (expected array index)"},
        {"a[0x1]", "Malformed config path \"a[0x1]\" (expected array index)"},
        {"a[Length]", "Malformed config path \"a[Length]\" (expected array index)"},
        {"a-b", "Malformed config node name \"a-b\" (only A-Z, a-z, 0-9 and _ are allowed)"},
        {"x.a b[0]", "Malformed config node name \"a b\" (only A-Z, a-z, 0-9 and _ are allowed)"},
        {"ok.b?[1].c-d", "Malformed config node name \"b?\" (only A-Z, a-z, 0-9 and _ are allowed)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(errorText([&] { layer.get(c.name); }), c.message) << c.name;
        // get and set share the path parser and report the same text for each malformed name.
        EXPECT_EQ(errorText([&] { layer.set(c.name, Value("v")); }), c.message) << c.name;
    }
    // Nothing was written by the failed writes.
    EXPECT_EQ(layer.toText(true), "{}");
}

TEST(JSONConfig, ReportsParseErrors)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    const std::string bom = "\xEF\xBB\xBF";
    // Offsets count bytes of the given text with the bom prefix included: the offset 8 becomes 11
    // when those three bytes come first.
    const Case cases[] = {
        {"", "Error parsing JSON: The document is empty. [Error location: character 0]"},
        {"{\"a\": 1 \"b\": 2}",
         "Error parsing JSON: Missing a comma or '}' after an object member. [Error location: character 8]"},
        {bom + "{\"a\": 1 \"b\": 2}",
         "Error parsing JSON: Missing a comma or '}' after an object member. [Error location: character 11]"},
        {"{} {}", "Error parsing JSON: The document root must not be followed by other values. [Error location: "
                  "character 3]"},
    };
    for (const auto& c : cases)
    {
        // A failed load keeps what the layer last loaded; a layer that never loaded stays empty.
        JSONConfig fresh;
        EXPECT_EQ(errorText([&] { fresh.loadText(c.text); }), c.message);
        // A layer that never loaded has a null root: [type] reports 0 and the text is "null".
        EXPECT_EQ(fresh.get("[type]"), Value(Value::Integer, "0"));
        EXPECT_EQ(fresh.toText(true), "null");
        JSONConfig layer;
        layer.loadText("{\"old\": 1}");
        EXPECT_EQ(errorText([&] { layer.loadText(c.text); }), c.message);
        EXPECT_EQ(layer.get("old"), Value(Value::Integer, "1"));
        EXPECT_EQ(layer.toText(true), "{\"old\":1}");
    }

    JSONConfig layer;
    // loadText returns 0 on success, and the bom prefix is skipped before parsing.
    EXPECT_EQ(layer.loadText(bom + "{\"a\": 1}"), 0);
    EXPECT_EQ(layer.get("a"), Value(Value::Integer, "1"));
    layer.loadText("{}");
    EXPECT_EQ(layer.toText(true), "{}");
    // Any value may be the root; only the given bytes are parsed.
    const char bytes[] = "[1, 2]garbage";
    // Only the first 6 bytes, "[1, 2]", are parsed, so the text after them is no error.
    layer.loadText(bytes, 6);
    EXPECT_EQ(layer.get("[1]"), Value(Value::Integer, "2"));
}

// The layer parses without recursion; its error messages and offsets are the recursive
// parser's, which people have seen in their logs for years. Malformed texts of every kind of
// error, each compared with what the recursive parser says of it.
TEST(JSONConfig, ParseErrorsAreTheRecursiveParsersOwn)
{
    // One text per kind of error, including embedded nul bytes (built with explicit lengths) and
    // texts with the bom prefix.
    const std::string texts[] = {
        "}", " ]", ",1", ":", "/* c */ }", std::string("\0{}", 3), std::string(" \0", 2), "[1,}", "[1 2]", "{1}",
        "{\"a\" 1}", "{\"a\":}", "{\"a\":1,,}", "[,]", "tru", "nul", "\"abc", "\"\\x\"", "\"\\u12\"",
        "\"\\ud800\"", "1e", "-", "01", "1.", "1e400", "[1]]", "{} {}", "/* open", "/x", "// only a comment",
        "[{\"a\": [1, {\"b\": }]}]", "[[[[[", "{\"a\":{\"b\":[1,2,", "\xEF\xBB\xBF}", "\xEF\xBB\xBF",
    };
    for (const std::string& text : texts)
    {
        // rapidjson is given the text after the bom prefix, so its error offset is shifted by the
        // 3 skipped bytes to match the layer's.
        const std::size_t skipped = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        rapidjson::Document recursive;
        // Uses the same leniency the layer accepts (comments and trailing commas), so both parsers
        // judge the same grammar.
        recursive.Parse<rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag>(text.data() + skipped,
                                                                                            text.size() - skipped);
        // Guards the list itself: a text that rapidjson accepts would leave nothing to compare.
        ASSERT_TRUE(recursive.HasParseError()) << text;
        const std::string expected = std::string("Error parsing JSON: ") +
                                     rapidjson::GetParseError_En(recursive.GetParseError()) +
                                     " [Error location: character " +
                                     std::to_string(recursive.GetErrorOffset() + skipped) + "]";
        JSONConfig layer;
        EXPECT_EQ(errorText([&] { layer.loadText(text); }), expected) << text;
    }
}

// Nesting is bounded by memory, not by the stack: a start file of 150,000 nested arrays loads,
// and a user file of 100,000 nested objects loads and is written back at exit. Past the depth
// where indentation would outgrow memory, the indented form is written compact.
TEST(JSONConfig, DeepNestingLoadsAndSaves)
{
    const std::size_t arrays = 150000;
    std::string text = std::string(arrays, '[') + "7" + std::string(arrays, ']');
    JSONConfig layer;
    layer.loadText(text);
    std::string path;
    for (int i = 0; i < 1000; ++i)
        path += "[0]";
    // Reads the [type] of the node 1000 levels down, which is an array; deeper levels are covered
    // by the round trips below.
    EXPECT_EQ(layer.get(path + "[type]"), Value(Value::Integer, "6"));
    EXPECT_EQ(layer.toText(true), text);
    // Both forms equal the input: the compact form has no spaces, and the indented form falls back
    // to compact past MaxIndentedDepth.
    EXPECT_EQ(layer.toText(false), text);

    const std::size_t objects = 100000;
    std::string user;
    for (std::size_t i = 0; i < objects; ++i)
        user += "{\"a\":";
    user += "true" + std::string(objects, '}');
    layer.loadText(user);
    EXPECT_EQ(layer.toText(true), user);
    // Adds member b beside the chain at depth two. The reload parses the indented output, so that
    // output must stay valid at this depth.
    layer.set("a.a.b", Value("x"));
    JSONConfig reloaded;
    reloaded.loadText(layer.toText(false));
    EXPECT_EQ(reloaded.get("a.a.b"), Value("x"));
    EXPECT_EQ(reloaded.toText(true), layer.toText(true));

    // Up to the limit the indented form is the pretty writer's own.
    std::string limit = std::string(JSONConfig::MaxIndentedDepth, '[') + std::string(JSONConfig::MaxIndentedDepth, ']');
    layer.loadText(limit);
    rapidjson::Document document;
    document.Parse(limit.c_str());
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    writer.SetIndent(' ', 4);
    document.Accept(writer);
    // The reference text comes from rapidjson's PrettyWriter with a four-space indent, which
    // toText(false) matches up to the limit.
    EXPECT_EQ(layer.toText(false), std::string(buffer.GetString(), buffer.GetSize()));
}

TEST(JSONConfig, WritesCreatePaths)
{
    JSONConfig layer;
    layer.loadText(R"({"a": 5, "arr": [1, 2, 3, 4, 5], "dup": 1, "dup": 2})");

    // A scalar on the path is replaced by an object, so "a.b" turns 5 into {"b":"x"}. Duplicate
    // members stay in the text.
    layer.set("a.b", Value("x"));
    EXPECT_EQ(layer.toText(true), R"({"a":{"b":"x"},"arr":[1,2,3,4,5],"dup":1,"dup":2})");

    layer.set("m[3]", Value(true));
    // Writing index 3 of a missing member creates an array padded with nulls up to it. An integer
    // [length] truncates, so arr keeps [1,2], and the dup write changes the first member only.
    layer.set("arr[length]", Value(Value::Integer, "2"));
    layer.set("dup", Value(std::int32_t(-7)));
    EXPECT_EQ(layer.toText(true), R"({"a":{"b":"x"},"arr":[1,2],"dup":-7,"dup":2,"m":[null,null,null,true]})");

    // A length with any other value type changes nothing; keys and type parts store nothing.
    layer.set("arr[length]", Value("0"));
    layer.set("arr[keys]", Value("0"));
    layer.set("arr[type]", Value("0"));
    layer.set("arr[length]", Value(Value::Integer, "4"));
    EXPECT_EQ(layer.get("arr[3][type]"), Value(Value::Integer, "0"));
    // Growing by length pads with null, so element 3 reports the null type code 0.
    EXPECT_EQ(layer.get("arr[length]"), Value(Value::Integer, "4"));
    // Early ends keep what earlier elements created.
    layer.set("fresh.inner[length]", Value("x"));
    // fresh was made an object and inner set to null before the string-typed length was ignored.
    EXPECT_EQ(layer.get("fresh[type]"), Value(Value::Integer, "7"));
    EXPECT_EQ(layer.get("fresh.inner[type]"), Value(Value::Integer, "0"));

    struct Case
    {
        Value written;
        const char* json;
        Value readBack;
    };
    // Writes convert by type code. Bool text other than "true" becomes false. A uint64 beyond
    // int64 is stored as the wrapped signed value, so 2^64 - 1 gives -1. Integer-valued doubles
    // gain ".0", nul bytes are escaped, and Empty writes null just as Undefined does.
    const Case cases[] = {
        {Value(Value::Bool, "yes"), "false", Value(false)},
        {Value(Value::Bool, "true"), "true", Value(true)},
        {Value(Value::Integer, "-5"), "-5", Value(Value::Integer, "-5")},
        {Value(Value::Integer, "18446744073709551615"), "-1", Value(Value::Integer, "-1")},
        {Value(Value::Double, "2.5"), "2.5", Value(Value::Double, "2.5")},
        {Value(Value::Double, "2"), "2.0", Value(Value::Double, "2.0")},
        {Value(std::string("a\0b", 3)), "\"a\\u0000b\"", Value(std::string("a\0b", 3))},
        {Value(), "null", Value()},
        {Value(Value::Empty, ""), "null", Value()},
        // JSON has no infinity: the text is kept so the saved file stays valid.
        {Value(Value::Double, "inf"), "\"inf\"", Value("inf")},
        {Value(Value::Double, "nan"), "\"nan\"", Value("nan")},
    };
    for (const auto& c : cases)
    {
        JSONConfig one;
        one.set("v", c.written);
        EXPECT_EQ(one.toText(true), std::string("{\"v\":") + c.json + "}") << c.written.text;
        EXPECT_EQ(one.get("v"), c.readBack) << c.written.text;
    }

    // A number too large for a double reads as infinity: saving it must not cut the file short
    // (which would lose every setting after it), and it reads back as the same number.
    JSONConfig huge;
    huge.loadText(R"({"a":50e308,"b":-50e308,"c":1})");
    // 50e308 exceeds the largest double, so it loads as plus or minus infinity and saves as the
    // strings "inf" and "-inf". The member after it survives.
    EXPECT_EQ(huge.toText(true), R"({"a":"inf","b":"-inf","c":1})");
    JSONConfig reloaded;
    reloaded.loadText(huge.toText(false));
    EXPECT_EQ(reloaded.get("c"), Value(Value::Integer, "1"));
    // The reloaded value is text; strtod of that text gives infinity again.
    EXPECT_TRUE(std::isinf(std::strtod(reloaded.get("a").text.c_str(), nullptr)));

    // Unsetting creates the objects on the way and stores null.
    JSONConfig fresh;
    fresh.set("x.y", Value());
    EXPECT_EQ(fresh.toText(true), R"({"x":{"y":null}})");
    // The empty name is the root: writing it replaces the whole document.
    fresh.set("", Value());
    EXPECT_EQ(fresh.toText(true), "null");
    fresh.set("", Value(Value::Integer, "3"));
    // Once the root is replaced, it may hold a scalar, which reads back by the empty name.
    EXPECT_EQ(fresh.get(""), Value(Value::Integer, "3"));
}

TEST(JSONConfig, RefusesWritesThatWouldGrowArraysWithoutBound)
{
    JSONConfig layer;
    layer.loadText(R"({"a": [1]})");
    const std::string before = layer.toText(true);
    // Each name needs an array larger than MaxWriteSize somewhere on its path. rfind at position 0
    // checks only the message prefix.
    for (const char* name : {"a[4294967295]", "a[1048577]", "b.c[99999999][0]", "a[0][2000000].x"})
    {
        EXPECT_EQ(errorText([&] { layer.set(name, Value("v")); }).rfind("Config array size too large in \"", 0), 0u)
            << name;
    }
    for (const char* length : {"4294967295", "1048577", "18446744073709551615", "-1"})
        EXPECT_THROW(layer.set("a[length]", Value(Value::Integer, length)), Error) << length;
    // None of the refused writes changed the document.
    EXPECT_EQ(layer.toText(true), before);

    // The limit itself is accepted, and an index that wraps to a small one is element 0.
    layer.set("a[4294967296]", Value("first"));
    EXPECT_EQ(layer.get("a[0]"), Value("first"));
    layer.set("big[length]", Value(Value::Integer, std::to_string(JSONConfig::MaxWriteSize)));
    // A length of exactly MaxWriteSize is written and reads back.
    EXPECT_EQ(layer.get("big[length]"), Value(Value::Integer, std::to_string(JSONConfig::MaxWriteSize)));
    // Reads are not limited.
    EXPECT_EQ(layer.get("a[4294967295]"), Value());
}

TEST(JSONConfig, TextForms)
{
    JSONConfig layer;
    // A default-constructed layer prints its null root.
    EXPECT_EQ(layer.toText(true), "null");
    layer.loadText(R"({"o": {}, "a": [], "n": [1, {"k": 0.5}]})");
    EXPECT_EQ(layer.toText(true), R"({"o":{},"a":[],"n":[1,{"k":0.5}]})");
    // The indented form uses four spaces per level and keeps empty containers on one line.
    EXPECT_EQ(layer.toText(false), "{\n    \"o\": {},\n    \"a\": [],\n    \"n\": [\n        1,\n        {\n"
                                   "            \"k\": 0.5\n        }\n    ]\n}");
}

// Numbers are read as the nearest double to their digits, so a saved setting reads back as the
// same value however often it is saved and loaded. (The parser's fast reading of long numbers
// lands one step off, and the saved text of that value then reads as yet another.)
TEST(JSONConfig, NumbersSurviveSaveAndLoad)
{
    // Long digit strings, the ends of the double range, subnormals, values past int64 and uint64,
    // and negative zero: the values where an inexact reading would be off.
    const char* const numbers[] = {
        "11111111110000596011156", "0.30000000000000004441", "1.7976931348623157e308",
        "2.2250738585072011e-308", "123456789012345678901234567890e-20", "9007199254740993",
        "-9223372036854775809", "18446744073709551616", "0e40", "-0.0", "4.9e-324", "1e-400",
    };
    for (const char* number : numbers)
    {
        SCOPED_TRACE(number);
        JSONConfig layer;
        layer.loadText(std::string("{\"n\": ") + number + "}");
        const std::string compact = layer.toText(true);
        // Strips the 5 characters of {"n": and the closing brace: for {"n":1}, substr(5, 1) gives
        // "1".
        const std::string written = compact.substr(5, compact.size() - 6); // {"n":…}
        // The written digits must read as the same double as the original digits.
        EXPECT_EQ(std::strtod(written.c_str(), nullptr), std::strtod(number, nullptr)) << written;
        std::string saved = compact;
        for (int round = 0; round < 4; ++round)
        {
            JSONConfig again;
            again.loadText(saved);
            EXPECT_EQ(again.toText(true), compact);
            // Rounds 0 and 2 save in compact form and rounds 1 and 3 in indented form. Every
            // reload must print the same compact text.
            saved = again.toText(round % 2 == 0);
        }
    }
    // Integers keep their exact value and kind.
    JSONConfig layer;
    layer.loadText(R"({"a": -9223372036854775808, "b": 18446744073709551615, "c": -0})");
    EXPECT_EQ(layer.get("a").text, "-9223372036854775808");
    EXPECT_EQ(layer.get("a").type, Value::Integer);
    EXPECT_EQ(layer.get("b").text, "18446744073709551615");
    // An integer -0 prints as "0".
    EXPECT_EQ(layer.get("c").text, "0");
}
