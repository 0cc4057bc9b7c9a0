/*
 * Exercises lua::AbstractBridge::registerFunction, which binds C++ callables at dotted paths under
 * the global bridge table, together with the conversions it applies to arguments and results. Each
 * test registers through registerWith, which wraps a registration lambda in a TestBridge and
 * installs it on the fixture's holder. The test then runs Lua through expectRuns, where the
 * script's own asserts hold the expected behaviour. The tests cover path errors, lenient coercion
 * of numbers and strings, exceptions raised as Lua errors, multiple and container results,
 * reference types such as Object, Table and ProtectedFunction, coroutine threads, list arguments,
 * callable lifetime, and plain globals bound with setGlobalPath.
 */
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"

namespace
{

using LuaBridge = LuaFixture;

// Converted through its underlying int with truncation and no check against the named members, so
// -1.9 arrives as Mode -1.
enum class Mode : int
{
    Zero = 0,
    One = 1,
    Two = 2
};

// Returned to Lua as userdata. readOpaque accepts only that userdata and rejects a table with an
// 'Opaque expected' error.
struct Opaque
{
    int value = 0;
};

// Registers through a bridge, as the script manager does.
void registerWith(lua::StateHolder& holder, std::function<void(lua::StateHandle&)> registration)
{
    // The bridge object ends with this call, yet the closures it registered stay alive inside the
    // Lua state, as ClosuresOwnTheirCallablesUntilTheStateCloses checks.
    TestBridge bridge(std::move(registration));
    bridge.registerWith(&holder);
}

TEST_F(LuaBridge, TwoBridgesFillOneTableAndLaterNamesOverwrite)
{
    registerWith(holder, [](lua::StateHandle& s) {
        lua::AbstractBridge::registerFunction(s, "a.b", [] { return 1; });
        lua::AbstractBridge::registerFunction(s, "a.c", [] { return 2; });
    });
    // The second bridge adds d and replaces b inside the existing bridge.a table, leaving c in
    // place.
    registerWith(holder, [](lua::StateHandle& s) {
        lua::AbstractBridge::registerFunction(s, "a.d", [] { return 3; });
        lua::AbstractBridge::registerFunction(s, "a.b", [] { return 4; });
    });
    expectRuns("assert(bridge.a.b() == 4 and bridge.a.c() == 2 and bridge.a.d() == 3)");
}

TEST_F(LuaBridge, RegistrationErrors)
{
    // Returns the Error message of a failed registration, or a marker string when nothing is
    // thrown.
    auto message = [&](std::function<void(lua::StateHandle&)> registration) -> std::string {
        try
        {
            registerWith(holder, std::move(registration));
        }
        catch (const Error& e)
        {
            return e.getMessage();
        }
        return "<no error>";
    };
    EXPECT_EQ(message([](lua::StateHandle& s) { lua::AbstractBridge::registerFunction(s, "", [] {}); }),
              "Function name cannot be empty!");
    // x is registered as a function first, so walking into x for x.y meets a non-table. The
    // message names that segment, the full path and the type it found.
    EXPECT_EQ(message([](lua::StateHandle& s) {
                  lua::AbstractBridge::registerFunction(s, "x", [] {});
                  lua::AbstractBridge::registerFunction(s, "x.y", [] {});
              }),
              "Non-table encountered at 'x' while attempting to assign global 'bridge.x.y' (type = function)");
    // The functions registered before the failure stay.
    expectRuns("assert(type(bridge.x) == 'function')");
}

TEST_F(LuaBridge, StringAndIntegerArgumentsConvertWithoutChecks)
{
    std::vector<std::pair<std::string, int>> calls;
    registerWith(holder, [&](lua::StateHandle& s) {
        // Arguments are converted without type checks, and anything that cannot be converted
        // becomes the default value.
        lua::AbstractBridge::registerFunction(s, "f", std::function<void(std::string, int)>([&](std::string text, int n) {
                                                  calls.emplace_back(text, n);
                                              }));
    });
    // Trace: 12.6 becomes the text '12.6' and '3' the integer 3. Missing arguments and tables give
    // '' and 0. 'a\0b' keeps its zero byte, and 2.5 rounds to 3. nil gives '', -2.5 rounds to -3,
    // and the extra argument is ignored.
    expectRuns("bridge.f(12.6, '3'); bridge.f(); bridge.f({}, {}); bridge.f('a\\0b', 2.5); bridge.f(nil, -2.5, 'extra')");
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], std::make_pair(std::string("12.6"), 3));
    EXPECT_EQ(calls[1], std::make_pair(std::string(), 0));
    EXPECT_EQ(calls[2], std::make_pair(std::string(), 0));
    EXPECT_EQ(calls[3], std::make_pair(std::string("a\0b", 3), 3));
    EXPECT_EQ(calls[4], std::make_pair(std::string(), -3));
}

TEST_F(LuaBridge, NumberConversions)
{
    registerWith(holder, [](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        B::registerFunction(s, "i32", [](std::int32_t v) { return v; });
        B::registerFunction(s, "u32", [](std::uint32_t v) { return v; });
        B::registerFunction(s, "u64", [](std::uint64_t v) { return std::to_string(v); });
        B::registerFunction(s, "i64", [](std::int64_t v) { return std::to_string(v); });
        B::registerFunction(s, "enum", [](Mode m) { return static_cast<int>(m); });
        B::registerFunction(s, "dbl", [](double d, float f) { return d + f; });
        B::registerFunction(s, "bool", [](bool b) { return b; });
        B::registerFunction(s, "optnum", [](std::optional<double> d) { return d ? *d : -1.0; });
        B::registerFunction(s, "optstr", [](std::optional<std::string> v) { return v.value_or("none"); });
    });
    // Integers round half away from zero and accept numeric strings, including hex. As i32,
    // 4294967295 wraps to -1; as u32, -1 wraps to 4294967295 and 4294967296.4 to 0. NaN and
    // non-numbers give 0. u64 keeps 2^64 - 2048 exactly. bool follows Lua truthiness, so 0 and ''
    // are true. Optionals are empty when the value does not convert, and absent arguments default
    // to 0 or false.
    expectRuns(R"(
        local b = bridge
        local cases = {
            {b.i32, 2.5, 3}, {b.i32, -2.5, -3}, {b.i32, 1.49, 1}, {b.i32, '7.5', 8}, {b.i32, '0x10', 16},
            {b.i32, 'x', 0}, {b.i32, true, 0}, {b.i32, 4294967295, -1}, {b.i32, 0/0, 0},
            {b.u32, -1, 4294967295}, {b.u32, 4294967296.4, 0},
            {b.u64, 2^63, '9223372036854775808'}, {b.u64, 2^64 - 2048, '18446744073709549568'},
            {b.i64, -2^53, '-9007199254740992'},
            {b.enum, 2.9, 2}, {b.enum, -1.9, -1}, {b.enum, '1', 1}, {b.enum, {}, 0},
            {b.bool, 0, true}, {b.bool, '', true}, {b.bool, false, false}, {b.bool, nil, false},
            {b.optnum, '12', 12}, {b.optnum, 'x', -1}, {b.optnum, nil, -1}, {b.optnum, 0.5, 0.5},
            {b.optstr, 5, '5'}, {b.optstr, {}, 'none'},
        }
        for i, c in ipairs(cases) do
            local got = c[1](c[2])
            assert(got == c[3], 'case ' .. i .. ': got ' .. tostring(got))
        end
        assert(b.dbl('1.5', 2) == 3.5 and b.dbl() == 0)
        assert(b.bool() == false)
    )");
}

TEST_F(LuaBridge, ExceptionsBecomeLuaErrorsWithExactlyTheirText)
{
    registerWith(holder, [](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        B::registerFunction(s, "err", [] { throw Error("Failed to load script 'x'"); });
        B::registerFunction(s, "std", []() -> int { throw std::out_of_range("stoll argument out of range"); });
        B::registerFunction(s, "chars", []() -> std::string { throw "plain text"; });
        B::registerFunction(s, "empty", std::function<void()>());
    });
    // Error text gains a ':\n' suffix, std::exception passes what(), a thrown C string passes
    // itself, and an empty std::function raises 'bad_function_call'.
    expectRuns(R"(
        local ok, e = pcall(bridge.err); assert(not ok and e == "Failed to load script 'x':\n", e)
        ok, e = pcall(bridge.std); assert(not ok and e == 'stoll argument out of range', e)
        ok, e = pcall(bridge.chars); assert(not ok and e == 'plain text', e)
        ok, e = pcall(bridge.empty); assert(not ok and e == 'bad_function_call', e)
    )");
    // Uncaught, the error reaches the protected call that runs the script unchanged (no position).
    lua::CallResult result = lua::loadChunk(holder, std::string("bridge.std()"), "s").call();
    // rfind at position 0 checks a prefix, so the message must start the error text with no chunk
    // name or line before the traceback.
    EXPECT_EQ(result.getErrorText().rfind("stoll argument out of range\nstack traceback:", 0), 0u)
        << result.getErrorText();
}

TEST_F(LuaBridge, Results)
{
    registerWith(holder, [](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        B::registerFunction(s, "none", [] {});
        B::registerFunction(s, "str", [] { return std::string("a\0b", 3); });
        B::registerFunction(s, "emptyOpt", []() -> std::optional<std::string> { return std::nullopt; });
        B::registerFunction(s, "opt", []() -> std::optional<double> { return 1.5; });
        B::registerFunction(s, "optTuple", [](bool some) -> std::optional<std::tuple<std::string, int>> {
            if (!some)
                return std::nullopt;
            return std::make_tuple(std::string("s"), 4);
        });
        B::registerFunction(s, "pair", [] { return std::make_pair(1, std::string("one")); });
        B::registerFunction(s, "triple", [] { return std::make_tuple(1, 2, 3); });
        B::registerFunction(s, "nullShared", [] { return std::shared_ptr<Opaque>(); });
        B::registerFunction(s, "list", [] { return std::vector<std::string>{"a", "b"}; });
        B::registerFunction(s, "map", [] { return std::map<std::string, int>{{"x", 1}, {"y", 2}}; });
        B::registerFunction(s, "enum", [] { return Mode::Two; });
        B::registerFunction(s, "nil", [] { return lua::Nil; });
        B::registerFunction(s, "opaque", [] { return Opaque{5}; });
        B::registerFunction(s, "readOpaque", [](const Opaque& o) { return o.value; });
        B::registerFunction(s, "variant", [](bool text) -> std::variant<int, std::string> {
            if (text)
                return std::string("failed");
            return 7;
        });
    });
    // A void result returns nothing, while an empty optional, a null shared_ptr and lua::Nil each
    // return exactly one nil. Pairs, tuples and an engaged optional tuple expand into several
    // results. Vectors and maps become tables, an enum becomes its number, and a variant returns
    // whichever alternative it holds.
    expectRuns(R"(
        local b = bridge
        assert(select('#', b.none()) == 0)
        assert(b.str() == 'a\0b')
        assert(select('#', b.emptyOpt()) == 1 and b.emptyOpt() == nil)
        assert(b.opt() == 1.5)
        local s, n = b.optTuple(true); assert(s == 's' and n == 4)
        assert(b.optTuple(false) == nil)
        local i, t = b.pair(); assert(i == 1 and t == 'one')
        assert(select('#', b.triple()) == 3 and select(3, b.triple()) == 3)
        assert(select('#', b.nullShared()) == 1 and b.nullShared() == nil)
        local l = b.list(); assert(#l == 2 and l[1] == 'a' and l[2] == 'b')
        local m = b.map(); assert(m.x == 1 and m.y == 2)
        assert(b.enum() == 2)
        assert(select('#', b['nil']()) == 1 and b['nil']() == nil)
        assert(b.variant(true) == 'failed' and b.variant(false) == 7)
        local o = b.opaque(); assert(type(o) == 'userdata' and b.readOpaque(o) == 5)
        local ok, e = pcall(b.readOpaque, {}); assert(not ok and e:find('Opaque expected, got table%)'), e)
    )");
}

TEST_F(LuaBridge, ReferenceParametersAndTheCallingState)
{
    lua::Object kept;
    lua_State* caller = nullptr;
    registerWith(holder, [&](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        // The Object keeps a reference to the table beyond the call, so after the script ends C++
        // can still read element 2 from it.
        B::registerFunction(s, "keep", [&](lua::Object o) { kept = std::move(o); });
        B::registerFunction(s, "echo", [](lua::Object o) { return o; });
        B::registerFunction(s, "tableSize", [](lua::Table t) { return t.length(); });
        B::registerFunction(s, "optTable", [](std::optional<lua::Table> t) { return t.has_value(); });
        B::registerFunction(s, "field", [](lua::Table t) { return t.get<std::string>("x"); });
        // ThisState receives the calling lua_State and consumes no Lua argument, so n gets the
        // script's first argument, 7.
        B::registerFunction(s, "state", [&](lua::ThisState state, int n) {
            caller = state;
            return n;
        });
        // Calls the Lua function under protection and returns true with its result, or false with
        // error text that includes a traceback. Passing nil gives false.
        B::registerFunction(s, "call", [](lua::ProtectedFunction f, int n) {
            lua::CallResult r = f.call(n);
            return std::make_tuple(r.valid(), r.valid() ? r.get<std::string>(0) : r.getErrorText());
        });
    });
    expectRuns(R"(
        local t = {1, 2}
        bridge.keep(t)
        assert(bridge.echo(t) == t and bridge.echo() == nil and bridge.echo('s') == 's')
        assert(bridge.tableSize({1, 2, 3}) == 3)
        -- A Lua error raised inside C++ code keeps its value while it unwinds the C++ frames.
        local ok, e = pcall(bridge.field, setmetatable({}, {__index = function() error('from index', 0) end}))
        assert(not ok and e == 'from index', tostring(e))
        assert(bridge.field({x = 5}) == '5')
        assert(bridge.optTable({}) and bridge.optTable(io.stdout) and not bridge.optTable(1))
        assert(bridge.state(7) == 7)
        local v
        ok, v = bridge.call(function(n) return 'got ' .. n end, 3)
        assert(ok and v == 'got 3')
        ok, v = bridge.call(function(n) error('boom ' .. n) end, 4)
        assert(not ok and v:find('boom 4') and v:find('stack traceback'), v)
        ok, v = bridge.call(nil, 1)
        assert(not ok)
    )");
    // The script ran directly on the fixture's main state, so that is the state the bound function
    // saw.
    EXPECT_EQ(caller, L());
    EXPECT_EQ(kept.getType(), LUA_TTABLE);
    EXPECT_EQ(lua::Table(kept).get<int>(2), 2);
}

TEST_F(LuaBridge, BoundFunctionsCalledFromACoroutineWorkOnThatThread)
{
    lua::ProtectedFunction stored;
    registerWith(holder, [&](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        B::registerFunction(s, "store", [&](lua::ProtectedFunction f) { stored = std::move(f); });
        B::registerFunction(s, "runStored", [&](int n) {
            // The request is created on the thread returned by the stored function's getThread.
            // Adding 1000 on failure makes a failed call visible in the answer.
            lua::Table request = lua::Table::create(stored.getFunction().getThread());
            request.set("n", n);
            lua::CallResult r = stored.call(request);
            return request.get<int>("answer") + (r.valid() ? 0 : 1000);
        });
    });
    // runStored is called inside a coroutine both before and after a yield, and each call must
    // answer n * 2 with no failure offset.
    expectRuns(R"(
        bridge.store(function(req) req.answer = req.n * 2 end)
        local co = coroutine.wrap(function(a)
            local x = bridge.runStored(a)
            local y = coroutine.yield(x)
            return bridge.runStored(y)
        end)
        assert(co(5) == 10)
        assert(co(7) == 14)
    )");
    // And from C++ outside any script, on the main thread.
    lua::Table request = lua::Table::create(L());
    request.set("n", 1);
    EXPECT_EQ(stored.call(request).status, LUA_OK);
    EXPECT_EQ(request.get<int>("answer"), 2);
}

TEST_F(LuaBridge, ListArgumentsAndLengths)
{
    std::vector<std::uint64_t> ids;
    registerWith(holder, [&](lua::StateHandle& s) {
        using B = lua::AbstractBridge;
        B::registerFunction(s, "ids", [&](std::vector<std::uint64_t> list) {
            ids = std::move(list);
            return ids.size();
        });
        B::registerFunction(s, "strings", [](std::vector<std::string> list) { return list; });
        B::registerFunction(s, "len", [](lua::Table t) { return t.length(); });
    });
    // List arguments take their length by Lua's # rules: numbers, nil, booleans and io.stdout fail
    // with Lua's length message. Strings are refused as lists, although len accepts them. A bad
    // element is reported by its position. __len and __index are honoured, so the proxy table
    // yields 'v1' and 'v2'. u64 elements accept a decimal string up to 18446744073709551615, 2^60
    // and text padded with spaces.
    expectRuns(R"(
        assert(bridge.ids({'18446744073709551615', 2^60, ' 12 '}) == 3)
        local ok, e = pcall(bridge.ids, 5); assert(not ok and e == 'attempt to get length of a number value', e)
        ok, e = pcall(bridge.ids); assert(not ok and e == 'attempt to get length of a nil value', e)
        ok, e = pcall(bridge.ids, '12'); assert(not ok and e == 'attempt to use a string value as a list', e)
        ok, e = pcall(bridge.strings, 'abc'); assert(not ok and e == 'attempt to use a string value as a list', e)
        ok, e = pcall(bridge.ids, {1, 'x'}); assert(not ok and e:find('bad list element #2'), e)
        ok, e = pcall(bridge.ids, {1, {}}); assert(not ok and e:find('bad list element #2'), e)
        local s = bridge.strings(setmetatable({}, {__len = function() return 2 end,
                                                   __index = function(_, i) return 'v' .. i end}))
        assert(#s == 2 and s[1] == 'v1' and s[2] == 'v2')
        assert(bridge.len('abc') == 3 and bridge.len({1, 2}) == 2)
        local ud = newproxy(true); getmetatable(ud).__len = function() return 9 end
        assert(bridge.len(ud) == 9)
        ok, e = pcall(bridge.len, io.stdout); assert(not ok and e == 'attempt to get length of a userdata value', tostring(ok) .. ' ' .. tostring(e))
        ok, e = pcall(bridge.len, true); assert(not ok and e == 'attempt to get length of a boolean value', e)
    )");
    // Elements arrive in list order with their full 64-bit values.
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 18446744073709551615ull);
    EXPECT_EQ(ids[1], 1ull << 60);
    EXPECT_EQ(ids[2], 12u);
}

TEST_F(LuaBridge, ClosuresOwnTheirCallablesUntilTheStateCloses)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    registerWith(holder, [&](lua::StateHandle& s) {
        // The lambda captures its own copy of token, so after the local is reset only the
        // registered closure owns the int.
        lua::AbstractBridge::registerFunction(s, "f", [token] { return *token; });
    });
    token.reset();
    // Two collections do not free the closure, because the bridge table keeps it reachable.
    expectRuns("bridge.f(); collectgarbage(); collectgarbage()");
    EXPECT_FALSE(watch.expired());
    // Closing the state releases the closure and with it the last owner of the int.
    lua::closeState(holder);
    EXPECT_TRUE(watch.expired());
}

TEST_F(LuaBridge, WorkerStyleGlobalsThroughSetGlobalPath)
{
    std::vector<std::string> written;
    // setGlobalPath binds a plain global rather than one under bridge, and makeObject builds the
    // returned value on the calling state.
    lua::setGlobalPath(holder, "read", [](lua::ThisState s, bool noWait) -> lua::Object {
        return noWait ? lua::makeObject(s, "text") : lua::makeObject(s, lua::Nil);
    });
    lua::setGlobalPath(holder, "write", [&](std::string text) { written.push_back(text); });
    // read(1) passes true for noWait. write turns 42 into '42', and both nil and a table into the
    // empty string.
    expectRuns("assert(read(1) == 'text' and read() == nil); write(42); write(nil); write({})");
    EXPECT_EQ(written, (std::vector<std::string>{"42", "", ""}));
}

} // namespace
