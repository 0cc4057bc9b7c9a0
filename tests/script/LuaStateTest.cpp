/*
 * Exercises the Lua state wrapper through a shared fixture. It covers dotted global paths written
 * and read with setGlobalPath and getGlobalPath, the libraries a fresh state opens, chunk loading,
 * and message handlers. It also covers how thrown C++ exceptions and panics become errors, and how
 * long references and the state itself live. errorMessage runs a call and returns the text of the
 * engine Error it throws, or a marker when none is thrown, so refusals compare as plain strings.
 * Several tests read lua_gettop before and after a failing call to show that errors leave the Lua
 * stack as it was.
 */
#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"

namespace
{

// Only Error is caught; any other exception type escapes and fails the test.
std::string errorMessage(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const Error& e)
    {
        return e.getMessage();
    }
    // No expected message equals this marker, so a call that wrongly succeeds fails the
    // comparison.
    return "<no error>";
}

using LuaState = LuaFixture;

TEST_F(LuaState, AssigningADeepPathCreatesTheMissingTables)
{
    // The three segments a, b and c lead to two intermediate tables and one value.
    lua::setGlobalPath(holder, "a.b.c", 42);
    expectRuns("assert(type(a) == 'table' and type(a.b) == 'table' and a.b.c == 42)");
    // Existing tables are reused, and a single segment goes straight into the globals.
    lua::setGlobalPath(holder, "a.b.d", std::string("x"));
    lua::setGlobalPath(holder, "top", true);
    expectRuns("assert(a.b.c == 42 and a.b.d == 'x' and top == true)");
    // Empty segments are dropped.
    lua::setGlobalPath(holder, ".q..r.", 1);
    expectRuns("assert(q.r == 1)");
}

TEST_F(LuaState, EmptyPathsAreRefused)
{
    // None of these strings has a segment left once empty ones are dropped, so the setter and the
    // getter both refuse them with the same message.
    for (const char* path : {"", ".", ".."})
    {
        EXPECT_EQ(errorMessage([&] { lua::setGlobalPath(holder, path, 1); }), "Path to global variable cannot be empty")
            << path;
        EXPECT_EQ(errorMessage([&] { lua::getGlobalPath(holder, path); }), "Path to global variable cannot be empty")
            << path;
    }
}

TEST_F(LuaState, NonTablesOnThePathAreReportedWithSegmentPathAndType)
{
    // io.stdout is a userdata value, so the type named in its message differs from the number
    // case.
    expectRuns("x = 5; f = io.stdout");
    const int top = lua_gettop(L());
    EXPECT_EQ(errorMessage([&] { lua::setGlobalPath(holder, "x.y", 1); }),
              "Non-table encountered at 'x' while attempting to assign global 'x.y' (type = number)");
    EXPECT_EQ(errorMessage([&] { lua::getGlobalPath(holder, "x.y"); }),
              "Non-table encountered at 'x' while attempting to retrieve global 'x.y' (type = number)");
    EXPECT_EQ(errorMessage([&] { lua::getGlobalPath(holder, "f.write"); }),
              "Non-table encountered at 'f' while attempting to retrieve global 'f.write' (type = userdata)");
    // The three refusals pushed values on the way; the stack height must be back where it started.
    EXPECT_EQ(lua_gettop(L()), top);
}

TEST_F(LuaState, ReadingPaths)
{
    EXPECT_EQ(lua::getGlobalPath(holder, "debug.traceback").getType(), LUA_TFUNCTION);
    // A missing last segment reads as nil rather than an error; only a missing intermediate table
    // is reported.
    EXPECT_TRUE(lua::getGlobalPath(holder, "debug.nothere").isNil());
    EXPECT_EQ(errorMessage([&] { lua::getGlobalPath(holder, "nothere.x"); }),
              "Missing table entry 'nothere' while attempting to retrieve global 'nothere.x'");
    // a..b reads a then b; messages quote the path as passed.
    expectRuns("a = {b = 7}");
    // The empty segment between the dots is skipped, so this reads a.b.
    EXPECT_EQ(lua::getGlobalPath(holder, "a..b").as<int>(), 7);
    EXPECT_EQ(errorMessage([&] { lua::getGlobalPath(holder, "zz..b"); }),
              "Missing table entry 'zz' while attempting to retrieve global 'zz..b'");
}

TEST_F(LuaState, LibrariesAndTheirGlobals)
{
    expectRuns(R"(
        assert(type(bit32) == 'table' and bit32.band(6, 3) == 2)
        assert(type(ffi) == 'table' and ffi.new)
        assert(type(utf8) == 'table')
        assert(base == _G)
        assert(coroutine and string and os and math and table and debug and io and jit and package)
    )");
}

TEST_F(LuaState, ANewStateHasNoLibraries)
{
    // A separate holder, so the fixture's own state, which has its libraries open, is not touched.
    lua::StateHolder bare;
    lua::newState(bare);
    lua_State* L = bare->get();
    for (const char* name : {"print", "string", "bit32", "utf8", "jit"})
    {
        lua_getglobal(L, name);
        EXPECT_TRUE(lua_isnil(L, -1)) << name;
        lua_pop(L, 1);
    }
    // The default message handler is installed even in a bare state, under
    // lua::DefaultHandlerName.
    lua_getglobal(L, lua::DefaultHandlerName);
    EXPECT_EQ(lua_type(L, -1), LUA_TFUNCTION);
    lua_pop(L, 1);
}

TEST_F(LuaState, ChunksLoadAsSourceOrBytecodeWithoutRunning)
{
    // Loading only compiles, so the assignment to ran must not have happened yet.
    lua::ProtectedFunction chunk = lua::loadChunk(holder, std::string("ran = true; return 1 + 2"), "sum");
    expectRuns("assert(ran == nil)");
    lua::CallResult result = chunk.call();
    ASSERT_TRUE(result.valid());
    EXPECT_EQ(result.get<int>(0), 3);

    std::string bytecode = expectRuns("return string.dump(function(a) return a * 2 end)").get<std::string>(0);
    // A dumped chunk starts with byte 27, the escape character that opens Lua bytecode, so the
    // same loadChunk call takes the binary path here and doubles 21 to 42.
    ASSERT_EQ(bytecode[0], 27);
    EXPECT_EQ(lua::loadChunk(holder, bytecode, "dumped").call(21).get<int>(0), 42);
}

TEST_F(LuaState, ASyntaxErrorThrowsLuasMessageNamingTheChunk)
{
    const int top = lua_gettop(L());
    // Loading throws instead of returning a function, and the message begins with the chunk name
    // and line.
    std::string message = errorMessage([&] { lua::loadChunk(holder, std::string("x = = 1"), "a/b.lua"); });
    // rfind from position 0 tests only for a prefix.
    EXPECT_EQ(message.rfind("a/b.lua:1:", 0), 0u) << message;
    EXPECT_EQ(lua_gettop(L()), top);
}

TEST_F(LuaState, ChunksTakeTheDefaultHandlerOfTheMomentAndErrorsTraceBack)
{
    // The default handler appends a stack traceback after Lua's message.
    std::string text = lua::loadChunk(holder, std::string("error('bad')"), "m").call().getErrorText();
    EXPECT_NE(text.find("m:1: bad"), std::string::npos) << text;
    EXPECT_NE(text.find("stack traceback:"), std::string::npos) << text;

    // With the handler set to nil, chunks loaded afterwards run without a handler.
    EXPECT_EQ(lua::getDefaultMessageHandler(holder).getType(), LUA_TFUNCTION);
    // An empty Object stands for nil here.
    lua::setDefaultMessageHandler(holder, lua::Object());
    expectRuns("assert(_G['sol.\xF0\x9F\x94\xA9'] == nil)");
    lua::CallResult plain = lua::loadChunk(holder, std::string("error('bad')"), "m").call();
    EXPECT_EQ(plain.status, LUA_ERRRUN);
    // Without a handler no traceback is added, so the error text is only the message.
    EXPECT_EQ(plain.getErrorText(), "m:1: bad");
}

TEST_F(LuaState, ExceptionsLeavingAnyCFunctionBecomeLuaErrorsWithTheirText)
{
    // Each function throws a different kind of value straight out of a plain C function registered
    // with lua_register, with no wrapper added by the test.
    lua_register(L(), "throwsStd", [](lua_State*) -> int { throw std::runtime_error("std text"); });
    lua_register(L(), "throwsError", [](lua_State*) -> int { throw Error("engine"); });
    lua_register(L(), "throwsChars", [](lua_State*) -> int { throw "chars"; });
    lua_register(L(), "throwsInt", [](lua_State*) -> int { throw 7; });
    // std::exception yields what(), Error yields its message text (ending here in a colon and
    // newline), and a C string is used as is. An int yields some other message, checked only to
    // show it does not reuse the earlier text.
    expectRuns(R"(
        local ok, e = pcall(throwsStd); assert(not ok and e == 'std text', e)
        ok, e = pcall(throwsError); assert(not ok and e == 'engine:\n', e)
        ok, e = pcall(throwsChars); assert(not ok and e == 'chars', e)
        ok, e = pcall(throwsInt); assert(not ok and e ~= 'chars')
    )");
}

TEST_F(LuaState, ThePanicHandlerThrowsTheMessageAsAStandardException)
{
    // An unprotected error only reaches the panic handler when no C++ frame above catches
    // everything (GoogleTest does), so the handler is called directly here.
    lua_CFunction panic = lua_atpanic(L(), nullptr);
    // lua_atpanic returns the previous handler, which is put back at once so the state keeps it.
    lua_atpanic(L(), panic);
    ASSERT_NE(panic, nullptr);
    // The handler takes its message from the top of the stack.
    lua_pushstring(L(), "attempt to call a nil value");
    try
    {
        panic(L());
        // Reached only if the handler returns instead of throwing.
        FAIL() << "no exception";
    }
    catch (const std::exception& e)
    {
        EXPECT_EQ(std::string(e.what()), "lua: error: attempt to call a nil value");
    }
}

struct Probe
{
    std::function<void()> onDestroy;
    // Runs the callback when the last shared owner lets go, which in the test is the closure held
    // by Lua.
    ~Probe()
    {
        if (onDestroy)
            onDestroy();
    }
};

TEST_F(LuaState, TheNewStateExistsBeforeTheOldOneClosesAndFinalisersRun)
{
    lua::State* old = holder.get();
    bool finalised = false;
    bool sawNewState = false;
    auto probe = std::make_shared<Probe>();
    probe->onDestroy = [&] {
        finalised = true;
        // Records whether the holder already points at a different state by the time the old
        // state's finalisers run.
        sawNewState = holder && holder.get() != old;
    };
    // The lambda captures probe by value, so the Lua function holds a share of it.
    lua::setGlobalPath(holder, "keep", [probe] {});
    // From here the Lua function owns the only share, so the Probe is destroyed only when the old
    // state closes.
    probe.reset();
    lua::newState(holder);
    EXPECT_TRUE(finalised);
    EXPECT_TRUE(sawNewState);
}

TEST_F(LuaState, ReferencesOutlivingTheirStateReadAsNil)
{
    lua::Object number = expectRuns("return 12").get(0);
    lua::Object copy = number;
    lua::Table table = lua::Table::create(L());
    lua::ProtectedFunction chunk = lua::loadChunk(holder, std::string("return 1"), "c");
    EXPECT_EQ(copy.as<int>(), 12);
    lua::closeState(holder);
    // Closing the state invalidates every reference into it. Reads fall back to defaults (0 for
    // int), and the chunk call reports a run-time status instead of raising.
    EXPECT_FALSE(number.valid());
    EXPECT_FALSE(copy.isBound());
    EXPECT_EQ(copy.as<int>(), 0);
    EXPECT_EQ(table.get<int>("x"), 0);
    EXPECT_EQ(chunk.call().status, LUA_ERRRUN);
    lua::Object again = copy; // copying and releasing after the close touch nothing
    again.reset();
}

TEST_F(LuaState, ReferencesKeepValuesAliveAndCopiesAreIndependent)
{
    lua::Object table = expectRuns("return {n = 1}").get(0);
    lua::Object copy = table;
    // Resetting the original must not free the table while the copy still refers to it; the two
    // collection passes give the collector the chance to do so.
    table.reset();
    expectRuns("collectgarbage(); collectgarbage()");
    EXPECT_EQ(copy.getType(), LUA_TTABLE);
    EXPECT_EQ(lua::Table(copy).get<int>("n"), 1);
    // A nil result and a default-constructed Object both report nil.
    EXPECT_TRUE(expectRuns("return nil").get(0).isNil());
    EXPECT_TRUE(lua::Object().isNil());
}

TEST_F(LuaState, TableAccess)
{
    lua::Table t = lua::Table::create(L());
    t.set("name", "x");
    t.set(1, 10.5);
    // Storing nil at index 2 leaves no element there, so the length stays 1.
    t.set(2, lua::Nil);
    lua::setGlobalPath(holder, "t", t);
    expectRuns("assert(t.name == 'x' and t[1] == 10.5 and #t == 1)");
    EXPECT_EQ(t.get<std::string>("name"), "x");
    EXPECT_EQ(t.get<double>(1), 10.5);
    EXPECT_EQ(t.length(), 1);

    lua::Table proxy = expectRuns("return setmetatable({}, {__len = function() return 4.5 end, "
                                  "__index = function(_, k) return k * 2 end})")
                           .get(0);
    EXPECT_EQ(proxy.length(), 5);         // __len honoured, rounded
    EXPECT_EQ(proxy.get<int>(3), 6);      // __index honoured
    EXPECT_TRUE(proxy.rawGet(3).isNil()); // raw access ignores it

    int pairs = 0;
    // The sum 1 + 2 + 3 = 6 shows that forEach visits the hash keys and the array element alike.
    lua::Table(expectRuns("return {a = 1, b = 2, 3}").get(0)).forEach([&](lua::Object key, lua::Object value) {
        pairs += value.as<int>();
    });
    EXPECT_EQ(pairs, 6);
}

TEST_F(LuaState, ProtectedCallsReportStatusAndResultsAndNeverRaise)
{
    lua::ProtectedFunction f = lua::loadChunk(holder, std::string("local a, b = ... return a + b, 'x', nil"), "f");
    // 2 + 3.5 gives 5.5, returned together with 'x' and an explicit nil, so the result holds three
    // values.
    lua::CallResult result = f.call(2, 3.5);
    EXPECT_EQ(result.status, LUA_OK);
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result.get<double>(0), 5.5);
    EXPECT_EQ(result.get<std::string>(1), "x");
    EXPECT_TRUE(result.get(2).isNil());

    // With a string and no second argument, a + b fails at run time, and the status says so
    // instead of throwing.
    lua::CallResult failed = f.call("a");
    EXPECT_EQ(failed.status, LUA_ERRRUN);
    EXPECT_NE(failed.getErrorText().find("attempt to perform arithmetic"), std::string::npos);

    // Not a function, an empty protected function: status only.
    EXPECT_EQ(lua::ProtectedFunction::withDefaultHandler(expectRuns("return 5").get(0)).call().status, LUA_ERRRUN);
    EXPECT_EQ(lua::ProtectedFunction().call().status, LUA_ERRRUN);
    EXPECT_EQ(f.callDiscard(1, 2), LUA_OK);
    // Calls of every kind leave nothing behind on the stack.
    EXPECT_EQ(lua_gettop(L()), 0);

    // Error values that are not text.
    EXPECT_EQ(lua::loadChunk(holder, std::string("error({})"), "t").call().getErrorText().rfind(
                  "(error object is a table value)\nstack traceback:", 0),
              0u);
}

} // namespace
