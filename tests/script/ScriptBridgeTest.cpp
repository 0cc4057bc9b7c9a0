/*
 * Checks bridge.script from inside Lua: loading chunks, checking and listing scripts, installing
 * the event function, reading the FFI header and creating workers. Each test runs Lua through a
 * ScriptTestGame whose init script only returns true, so every test starts in a fresh state with
 * no event function. eval runs a snippet and reads its first result, and tick drives the manager's
 * event function.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/Error.hpp"
#include "script/ScriptWorker.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::test::ScriptTestGame;

namespace
{

class ScriptBridgeTest : public ::testing::Test
{
protected:
    // The init script must be set before reset, because reset runs it in the new state.
    void SetUp() override
    {
        game.setScript("init", "return true");
        game.reset();
    }

    // Runs the code, which must not raise; returns its first result as T.
    template <class T> T eval(const std::string& code)
    {
        lua::CallResult result = game.run(code);
        // A failed run only records an expectation, so the test goes on and the caller still
        // compares whatever is read from the result.
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result.get<T>(0);
    }

    ScriptTestGame game;
};

TEST_F(ScriptBridgeTest, LoadReturnsTheChunkOrTheBareFailureMessage)
{
    game.setScript("counter", "local n = 0 return function() n = n + 1 return n end");
    game.setScript("broken", "return (");

    EXPECT_EQ(eval<std::string>("return type(bridge.script.load('counter'))"), "function");
    // Two loads are two chunks with locals of their own.
    EXPECT_EQ(eval<std::string>(R"(
        local a, b = bridge.script.load('counter'), bridge.script.load('counter')
        local fa, fb = a(), b()
        fa() fa()
        return tostring(a ~= b) .. " " .. fa() .. " " .. fb())"),
              "true 3 1");

    // The reported name has the double slash collapsed, and the failure comes back as a string
    // value instead of raising in the caller.
    EXPECT_EQ(eval<std::string>("return bridge.script.load('no//such')"), "Failed to load script 'no/such'");
    // A syntax error also comes back as the message, prefixed with the chunk's file name and line.
    EXPECT_EQ(eval<std::string>("return bridge.script.load('broken')"), "broken.lua:1: unexpected symbol near '<eof>'");
    // A chunk's run-time errors are the caller's.
    game.setScript("raises", "error('inside', 0)");
    // pcall returns false plus the message, and select(2, ...) keeps only the message; level 0
    // leaves it without a position prefix.
    EXPECT_EQ(eval<std::string>("return select(2, pcall(bridge.script.load('raises')))"), "inside");
}

TEST_F(ScriptBridgeTest, ExistsAndList)
{
    game.setScript("ui.menu", "");
    game.source().setFile("scripts/notes.txt", "");
    EXPECT_TRUE(eval<bool>("return bridge.script.scriptExists('ui.menu')"));
    // Only a full module name counts, so the prefix 'ui' of 'ui.menu' is not a script.
    EXPECT_FALSE(eval<bool>("return bridge.script.scriptExists('ui')"));
    // The .txt file under scripts/ is left out, and paths come back as dotted module names.
    EXPECT_EQ(eval<std::string>("return table.concat(bridge.script.listScripts(), ',')"), "init,ui.menu");

    // With the scripts path pointing where no files exist, the result is still a table, just an
    // empty one.
    game.setSetting("kvn.game.assets.scripts.path", "nothing");
    EXPECT_EQ(eval<std::string>("local t = bridge.script.listScripts() return type(t) .. #t"), "table0");
}

TEST_F(ScriptBridgeTest, SetEventFunctionKeepsOnlyFunctions)
{
    const std::string noHandler = Error("No event handler function specified!").what();
    struct Case
    {
        const char* value;
        bool kept;
    };
    const Case cases[] = {
        {"function() ticks = ticks + 1 end", true},
        {"nil", false},
        {"setmetatable({}, {__call = function() ticks = ticks + 1 end})", false},
        {"42", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        game.reset();
        // A dummy handler is installed first, so each case shows whether the second call replaces
        // it or clears it.
        game.run(std::string("ticks = 0 bridge.script.setEventFunction(function() end) bridge.script.setEventFunction(") +
                 c.value + ")");
        EXPECT_EQ(game.manager.hasEventFunction(), c.kept);
        game.tick();
        // When nothing is kept, the tick records the no-handler error and the counter stays at 0.
        EXPECT_EQ(game.manager.getError(), c.kept ? "" : noHandler);
        EXPECT_EQ(game.global<int>("ticks"), c.kept ? 1 : 0);
    }
}

TEST_F(ScriptBridgeTest, EventFunctionErrorsCarryATraceback)
{
    game.run("bridge.script.setEventFunction(function() error('in event') end)");
    kvn::test::LogCapture log({"ScriptManager"});
    game.tick();
    // game.run names its chunk "test", so the message carries that prefix followed by the
    // traceback.
    EXPECT_TRUE(log.has("test:1: in event\nstack traceback:")) << log.str();
}

TEST_F(ScriptBridgeTest, FFIHeaderReachesScripts)
{
    game.source().setFile("ffi/api.h", "extern \"C\" { KVNC_API int kvnC_f(); }");
    // Only the text inside the braces is kept, with KVNC_API cut out: " KVNC_API int kvnC_f(); "
    // becomes "  int kvnC_f(); ", and a newline is appended.
    EXPECT_EQ(eval<std::string>("return bridge.script.getFFIHeader()"), "  int kvnC_f(); \n");
}

TEST_F(ScriptBridgeTest, WorkersFromTheScriptTable)
{
    EXPECT_EQ(eval<std::string>(R"(
        local w = bridge.script.createWorker()
        return tostring(w:isRunning()) .. tostring(w:hasOutput()) .. "[" .. w:popOutput() .. w:peekOutput() .. "]")"),
              "falsefalse[]");

    // Both the dot and the colon call forms of new create a worker. After clearIO, a has no
    // output. b's peek leaves "y2" in the queue for the pop, and a run that ends on its own leaves
    // no stop request.
    EXPECT_EQ(eval<std::string>(R"lua(
        local a, b = ScriptWorker.new(), ScriptWorker:new()
        a:start("write(read() .. '1')")
        b:start("write(read() .. '2')")
        a:pushInput("x") b:pushInput("y")
        a:join() b:join()
        a:clearIO()
        return tostring(a:hasOutput()) .. b:peekOutput() .. b:popOutput() .. tostring(b:isStopRequested()))lua"),
              "falsey2y2false");

    lua::CallResult wrong = game.run("return ScriptWorker.new(1)");
    ASSERT_FALSE(wrong.valid());
    // A constructor call with an argument is rejected by sol's overload matching rather than being
    // ignored.
    EXPECT_NE(wrong.getErrorText().find("sol: no matching function call takes this number of arguments and the specified types"),
              std::string::npos);
}

TEST_F(ScriptBridgeTest, CollectedWorkersAreStopped)
{
    // A worker waiting in read is stopped and joined when the state collects it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(eval<bool>(R"(
        local w = bridge.script.createWorker()
        w:start("while read() do end")
        local running = w:isRunning()
        w = nil
        collectgarbage() collectgarbage()
        return running)"));
    // Integer division turns the millisecond limit into whole seconds. Staying under it shows that
    // the collected worker was woken and joined rather than waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(kvn::ScriptWorker::abandonAfterMilliseconds / 1000));
}

} // namespace
