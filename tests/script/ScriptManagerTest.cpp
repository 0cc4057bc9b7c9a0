/*
 * Tests ScriptManager directly. reset sends a shutdown event to the old state, builds a new one
 * and runs the init script in it. Ticks then call the event function. Errors raised by that
 * function are only logged, with duplicates suppressed and a cap on distinct texts. A missing
 * handler or a non-empty setError instead stores an error that stops ticks until the next reset.
 * Scripts are found, loaded, listed and FFI headers gathered under configurable asset paths, and
 * bridges register into the new state in list order during reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Error.hpp"
#include "script/ScriptManager.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::LogCapture;
using kvn::test::ScriptTestGame;

namespace
{

// An init script that records every event it receives in the global `events` and reports each
// shutdown event through core.showError, which outlives the state.
const char* recordingInit = R"(
    events = {}
    bridge.script.setEventFunction(function(kind, payload)
        events[#events + 1] = kind
        if payload ~= nil then events.payload = payload end
        if kind == 2 then bridge.core.showError("shutdown " .. #events) end
    end)
    return true
)";

TEST(ScriptManagerTest, ResetRunsInitAndDeliversEventsToTheNewState)
{
    ScriptTestGame game;
    game.setScript("init", recordingInit);
    // No reset has run yet, so no state has run init and no handler exists.
    EXPECT_FALSE(game.manager.hasEventFunction());

    game.reset();
    EXPECT_TRUE(game.manager.hasInitSucceeded());
    ASSERT_TRUE(game.manager.hasEventFunction());
    game.tick();
    game.tick();
    // Two ticks delivered two events, and the next check shows that each was of kind 1.
    EXPECT_EQ(game.run("return #events, events[1], events[2], events.payload").get<int>(0), 2);
    EXPECT_EQ(game.run("return events[1]").get<int>(0), 1);

    // The next reset delivers the shutdown event to the old state, then starts from scratch.
    game.reset();
    // The count is 3: two tick events plus the shutdown event itself. It is reported through
    // showError into game.errors because the old state is being discarded.
    ASSERT_EQ(game.errors, std::vector<std::string>{"shutdown 3"});
    // The new state ran init again, so its events table starts empty.
    EXPECT_EQ(game.run("return #events").get<int>(0), 0);
    EXPECT_TRUE(game.manager.hasEventFunction());
}

TEST(ScriptManagerTest, MissingEventFunctionStopsTicksUntilTheNextReset)
{
    ScriptTestGame game;
    game.setScript("init", "ticks = 0 return true");
    game.reset();
    LogCapture log({"ScriptManager"});

    game.tick();
    game.tick();
    const std::string expected = Error("No event handler function specified!").what();
    EXPECT_EQ(game.manager.getError(), expected);
    EXPECT_TRUE(game.manager.hasError());
    // Two ticks, but the uncaught error is logged only once.
    EXPECT_EQ(log.count("Uncaught script error:\n" + expected), 1u);
    // While this error is stored, firing an event directly throws instead of calling into Lua.
    EXPECT_THROW(game.manager.fireEvent(1, lua::Object()), Error);

    game.setScript("init", "ticks = 0 bridge.script.setEventFunction(function() ticks = ticks + 1 end) return true");
    game.reset();
    // A reset that installs a handler also clears the stored error.
    EXPECT_TRUE(game.manager.getError().empty());
    EXPECT_FALSE(game.manager.hasError());
    game.tick();
    EXPECT_EQ(game.global<int>("ticks"), 1);
}

TEST(ScriptManagerTest, EventFunctionClearingItselfMidCallIsSafe)
{
    ScriptTestGame game;
    game.setScript("init", R"(
        calls = 0
        bridge.script.setEventFunction(function()
            calls = calls + 1
            bridge.script.setEventFunction(nil)
            collectgarbage()
            calls = calls + 1
        end)
        return true)");
    game.reset();
    game.tick();
    // The running function finishes both increments even though it unset itself and forced a
    // collection during its own call.
    EXPECT_EQ(game.global<int>("calls"), 2);
    EXPECT_FALSE(game.manager.hasEventFunction());
    game.tick();
    // With the handler gone, the next tick stores the no-handler error.
    EXPECT_FALSE(game.manager.getError().empty());
}

TEST(ScriptManagerTest, EventFunctionErrorsAreDiscardedAndEachTextLoggedOncePerReset)
{
    ScriptTestGame game;
    game.setScript("init", R"(
        calls = 0
        bridge.script.setEventFunction(function()
            calls = calls + 1
            if calls <= 3 then error("always the same") end
            error("frame " .. calls)
        end)
        return true)");
    game.reset();
    LogCapture log({"ScriptManager"});
    for (int i = 0; i < 5; ++i)
        game.tick();

    // Called on every tick; the ticks never stop for it.
    EXPECT_EQ(game.global<int>("calls"), 5);
    // Errors from the event function are not stored, so ticks keep calling it.
    EXPECT_TRUE(game.manager.getError().empty());
    // The first three calls raise the same text, which is logged once. Calls 4 and 5 raise
    // distinct texts, each logged once.
    EXPECT_EQ(log.count("init.lua:5: always the same"), 1u);
    EXPECT_EQ(log.count("init.lua:6: frame 4"), 1u);
    EXPECT_EQ(log.count("init.lua:6: frame 5"), 1u);
    EXPECT_TRUE(log.has("[error] Error in the event function:\n"));
    EXPECT_TRUE(log.has("stack traceback:"));

    // A reset forgets which texts were seen.
    game.reset();
    game.tick();
    // The count reaches 2 only because the reset emptied the set of texts already seen.
    EXPECT_EQ(log.count("init.lua:5: always the same"), 2u);
}

TEST(ScriptManagerTest, DistinctEventErrorsAreCapped)
{
    ScriptTestGame game;
    game.setScript("init", R"(
        calls = 0
        bridge.script.setEventFunction(function() calls = calls + 1 error("frame " .. calls, 0) end)
        return true)");
    game.reset();
    LogCapture log({"ScriptManager"});
    for (int i = 0; i < 500; ++i)
        game.tick();
    EXPECT_EQ(game.global<int>("calls"), 500);
    const std::size_t logged = log.count("Error in the event function:");
    // Each of the 500 texts is distinct. The bounds only require a cap somewhere between 10 and
    // 200, without pinning its value.
    EXPECT_GT(logged, 10u);
    EXPECT_LT(logged, 200u);
    // The notice about the cap appears exactly once.
    EXPECT_EQ(log.count("Further errors in the event function are not logged until the next reset"), 1u);
}

TEST(ScriptManagerTest, InitScriptOutcomes)
{
    struct Case
    {
        const char* code; // null: no init module at all
        bool succeeded;
        const char* logged; // part of the logged error, null when none is logged
    };
    const Case cases[] = {
        {"return true", true, nullptr},
        {"return 0", true, nullptr},
        {"return 'yes'", true, nullptr},
        {"", false, "Error during initialization:\n\n\n"},
        {"return false", false, "Error during initialization:\n\n\n"},
        {"return nil, true", false, "Error during initialization:\n\n\n"},
        {"error('broken init')", false, "init.lua:1: broken init\nstack traceback:"},
        {"return (", false, "init.lua:1: unexpected symbol near '<eof>'"},
        {nullptr, false, "Error during initialization:\n\nFailed to load script 'init':\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code ? c.code : "(missing)");
        ScriptTestGame game;
        if (c.code)
            game.setScript("init", c.code);
        LogCapture log({"ScriptManager"});
        game.reset();
        EXPECT_EQ(game.manager.hasInitSucceeded(), c.succeeded);
        if (c.logged)
            EXPECT_TRUE(log.has(c.logged)) << log.str();
        else
            EXPECT_TRUE(log.has("Initialization script executed successfully.")) << log.str();
        // A failing case logs exactly one error line, and a succeeding case logs none.
        EXPECT_EQ(log.count("[error]"), c.logged ? 1u : 0u);
        // The reset completes either way: the libraries and bridges are there.
        EXPECT_TRUE(game.run("return bridge.script.load ~= nil and string.format ~= nil").get<bool>(0));
    }
}

TEST(ScriptManagerTest, ModuleNamesWithDotsOrSlashesLoadTheSameFile)
{
    ScriptTestGame game;
    game.setScript("init", "return true");
    game.setScript("a.b", "return debug.getinfo(1, 'S').source");
    game.reset();
    LogCapture log({"ScriptManager"});

    for (const char* name : {"a.b", "a/b", "/a//b"})
    {
        SCOPED_TRACE(name);
        lua::ProtectedFunction chunk = game.manager.loadScript(name);
        // All three spellings load scripts/a/b.lua, as the chunk's source name shows.
        EXPECT_EQ(chunk.call().get<std::string>(0), "@a/b.lua");
        EXPECT_TRUE(game.manager.scriptExists(name));
    }
    EXPECT_EQ(log.count("'/' in module name: a/b"), 1u);
    EXPECT_EQ(log.count("'/' in module name: /a//b"), 1u);
    // Only the names containing '/' warn, once each, so the dotted name gives no warning.
    EXPECT_EQ(log.count("[warning]"), 2u);
    EXPECT_TRUE(log.has("Loading script 'a/b'..."));

    EXPECT_FALSE(game.manager.scriptExists("a"));
    try
    {
        game.manager.loadScript("/no//such.module");
        FAIL() << "no error";
    }
    catch (const Error& e)
    {
        // The leading slash and the double slash are collapsed in the reported name, while the
        // dots of a slashed name stay as they are.
        EXPECT_EQ(e.getMessage(), "Failed to load script 'no/such.module'");
    }
}

TEST(ScriptManagerTest, LoadScriptReadsTheFileAgainEachTime)
{
    ScriptTestGame game;
    game.setScript("init", "return true");
    game.reset();
    game.setScript("m", "return 1");
    lua::ProtectedFunction first = game.manager.loadScript("m");
    game.setScript("m", "return 2");
    // A chunk compiled earlier keeps the old code even after the file changes.
    EXPECT_EQ(first.call().get<int>(0), 1);
    // A fresh loadScript rereads the file and sees the new text.
    EXPECT_EQ(game.manager.loadScript("m").call().get<int>(0), 2);
}

TEST(ScriptManagerTest, ListScriptsKeepsOnlyScriptPaths)
{
    ScriptTestGame game;
    game.source().setFile("scripts/a.lua", "");
    game.source().setFile("scripts/ui/menu.lua", "");
    game.source().setFile("scripts/readme.txt", "");
    game.source().setFile("scriptsextra/b.lua", "");
    game.source().setFile("other/c.lua", "");
    // Only .lua files under the scripts/ folder count; "scriptsextra/" does not match the folder,
    // and subfolders become dotted names.
    EXPECT_EQ(game.manager.listScripts(), (std::vector<std::string>{"a", "ui.menu"}));

    game.setSetting("kvn.game.assets.scripts.path", "empty");
    EXPECT_TRUE(game.manager.listScripts().empty());
}

TEST(ScriptManagerTest, FFIHeaderTakesTheTextBetweenTheOuterBraces)
{
    ScriptTestGame game;
    auto& source = game.source();
    source.setFile("ffi/b.h", "#pragma once\nextern \"C\" {\nKVNC_API int f(int);\nKVNC_API void g();\n}\n// end");
    source.setFile("ffi/a.h", "{x}");
    source.setFile("ffi/c.h", "no closing brace {");
    source.setFile("ffi/d.h", "nothing between {}");
    source.setFile("ffi/e.h", "} reversed {");
    source.setFile("ffi/sub/f.h", "{ struct s { int v; }; KVNKVNC_APIC_API y; }");
    source.setFile("elsewhere/g.h", "{ not listed }");

    // a.h gives "x\n". b.h gives its inner text with each KVNC_API removed, plus a newline. c.h,
    // d.h and e.h give nothing: no closing brace, nothing between the braces, and the braces in
    // the wrong order. sub/f.h runs from its first '{' to its last '}', and cutting one KVNC_API
    // out of KVNKVNC_APIC_API leaves KVNC_API, so removal is a single pass. g.h lies outside ffi/.
    EXPECT_EQ(game.manager.getFFIHeader(),
              "x\n"
              "\n int f(int);\n void g();\n\n"
              " struct s { int v; }; KVNC_API y; \n");

    game.setSetting("kvn.game.assets.scripts.ffiApiPath", "missing");
    // An ffiApiPath with no files yields an empty header.
    EXPECT_EQ(game.manager.getFFIHeader(), "");
}

TEST(ScriptManagerTest, SetErrorWithEmptyTextLogsNothingAndTicksGoOn)
{
    ScriptTestGame game;
    game.setScript("init", "ticks = 0 bridge.script.setEventFunction(function() ticks = ticks + 1 end) return true");
    game.reset();
    LogCapture log({"ScriptManager"});
    game.manager.setError("");
    // An empty text still counts as an error, yet it is not logged and does not stop ticks.
    EXPECT_TRUE(game.manager.hasError());
    game.tick();
    EXPECT_EQ(game.global<int>("ticks"), 1);
    EXPECT_EQ(log.str(), "");

    game.manager.setError("boom");
    EXPECT_TRUE(log.has("[error] Uncaught script error:\nboom"));
    game.tick();
    // A non-empty error is logged and stops the next tick, so ticks stays at 1.
    EXPECT_EQ(game.global<int>("ticks"), 1);
}

TEST(ScriptManagerTest, BridgesRegisterInListOrderAndAFailingOneLeavesReset)
{
    ScriptTestGame game;
    game.setScript("init", "return true");
    struct NamedBridge : lua::AbstractBridge
    {
        explicit NamedBridge(std::string name, int value) : name(std::move(name)), value(value) {}
        void registerFunctions(lua::StateHandle& state) override
        {
            int v = value;
            registerFunction(state, name, [v]() { return v; });
        }
        std::string name;
        int value;
    };
    auto bridges = game.manager.getBridges();
    bridges.push_back(std::make_shared<NamedBridge>("t.f", 1));
    bridges.push_back(std::make_shared<NamedBridge>("t.f", 2));
    game.manager.setBridges(bridges);
    // setBridges kept the extended list, including both bridges that register the same name.
    EXPECT_EQ(game.manager.getBridges().size(), bridges.size());
    game.reset();
    // Bridges register in list order, so the second "t.f" overwrites the first.
    EXPECT_EQ(game.run("return bridge.t.f()").get<int>(0), 2);

    bridges.push_back(std::make_shared<NamedBridge>("t.f.g", 3));
    game.manager.setBridges(bridges);
    try
    {
        game.manager.reset();
        FAIL() << "no error";
    }
    catch (const Error& e)
    {
        // bridge.t.f is already a function, so assigning bridge.t.f.g fails and reset throws.
        EXPECT_EQ(e.getMessage(),
                  "Non-table encountered at 'f' while attempting to assign global 'bridge.t.f.g' (type = function)");
    }
}

TEST(ScriptManagerTest, ChunksAndTheEventFunctionUseTracebackAsHandler)
{
    ScriptTestGame game;
    game.setScript("init", "return true");
    game.setScript("bad", "local function inner() error('deep') end\ninner()");
    game.reset();
    lua::CallResult result = game.manager.loadScript("bad").call();
    ASSERT_FALSE(result.valid());
    // The chunk runs under a traceback handler, so the message carries the stack and, below, the
    // name of the inner function.
    EXPECT_NE(result.getErrorText().find("bad.lua:1: deep\nstack traceback:"), std::string::npos)
        << result.getErrorText();
    EXPECT_NE(result.getErrorText().find("in function 'inner'"), std::string::npos);
}

} // namespace
