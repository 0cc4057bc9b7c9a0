/*
 * Tests ScriptWorker, which runs a Lua chunk on its own thread. It trades strings with its owner
 * through an input queue drained by the script's read() and an output queue filled by write(). A
 * stop request makes a waiting or later read answer nil. start on a running worker ends the old
 * run first. A chunk that fails to load is logged, while run-time errors end the run silently. The
 * destructor ends a worker blocked in read or in an interpreted loop within
 * abandonAfterMilliseconds, and abandons a JIT-compiled endless loop after that limit with a
 * logged error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "script/ScriptWorker.hpp"
#include "script/support/ScriptTestGame.hpp"
#include "support/Wait.hpp"

using kvn::ScriptWorker;
using kvn::test::LogCapture;
using kvn::test::ScriptTestGame;

namespace
{

// Polls until the condition holds; generous, so a loaded machine does not fail the test.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
{
    // Polls every millisecond until the condition holds or the limit passes.
    return kvntest::waitUntil(condition, limit, std::chrono::milliseconds(1));
}

// Waits for the next output text.
std::string nextOutput(ScriptWorker& worker)
{
    // On timeout only the expectation fails; popOutput on an empty queue then answers "".
    EXPECT_TRUE(waitFor([&] { return worker.hasOutput(); }));
    return worker.popOutput();
}

// Keeps the time the call took.
template <class F> std::chrono::milliseconds timed(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

const char* echoScript = R"(
    while true do
        local m = read()
        if m == nil then break end
        write(m .. "!")
    end
)";

TEST(ScriptWorkerTest, NewWorkerIsIdleAndItsQueuesAnswerEmpty)
{
    ScriptWorker worker;
    EXPECT_FALSE(worker.isRunning());
    worker.requestStop();
    // A stop request on an idle worker is not kept, and join returns at once.
    EXPECT_FALSE(worker.isStopRequested());
    worker.join();
    EXPECT_FALSE(worker.hasOutput());
    EXPECT_EQ(worker.peekOutput(), "");
    EXPECT_EQ(worker.popOutput(), "");
}

TEST(ScriptWorkerTest, WriteConvertsLikeTheLuaAPIAndOutputKeepsOrder)
{
    ScriptWorker worker;
    worker.start("write(nil) write(true) write({}) write(42) write('x\\0y') write(1.5)");
    worker.join();
    EXPECT_FALSE(worker.isRunning());
    // nil, true and a table are written as empty strings, and numbers become text. The embedded
    // NUL survives, so that text is 3 bytes long.
    const std::vector<std::string> expected{"", "", "", "42", std::string("x\0y", 3), "1.5"};
    for (const std::string& text : expected)
    {
        ASSERT_TRUE(worker.hasOutput());
        EXPECT_EQ(worker.peekOutput(), text);
        EXPECT_EQ(worker.popOutput(), text);
    }
    EXPECT_FALSE(worker.hasOutput());
}

TEST(ScriptWorkerTest, ReadWaitsForInputOrAStopRequest)
{
    ScriptWorker worker;
    worker.start(R"(
        write(tostring(read(true)))
        write(read())
        write(tostring(read()))
    )");
    EXPECT_TRUE(worker.isRunning());
    // read(true) does not wait, so an empty queue answers nil.
    EXPECT_EQ(nextOutput(worker), "nil"); // noWait on an empty queue
    worker.pushInput("hello");
    EXPECT_EQ(nextOutput(worker), "hello");
    // Now waiting on an empty queue: the stop request wakes it with nil.
    worker.requestStop();
    EXPECT_TRUE(worker.isStopRequested());
    EXPECT_EQ(nextOutput(worker), "nil");
    worker.join();
    EXPECT_FALSE(worker.isRunning());
}

TEST(ScriptWorkerTest, StopRequestedBeforeReadWaitsIsNotLost)
{
    ScriptWorker worker;
    worker.pushInput("first");
    // The worker is busy when the stop comes and only then asks for input: it must see the
    // request instead of waiting for a push that never comes. The queued input stays for the
    // next run.
    worker.start(R"(
        write(read())
        local until_ = os.clock() + 0.3
        while os.clock() < until_ do end
        write(tostring(read()))
    )");
    // Input pushed before start is read by the run.
    EXPECT_EQ(nextOutput(worker), "first");
    worker.pushInput("left");
    worker.requestStop();
    // The input "left" is queued, but the pending stop still makes this read answer nil.
    EXPECT_EQ(nextOutput(worker), "nil");
    worker.join();

    worker.start("write(read(true))");
    // A new start clears the earlier stop request, and the leftover input is read by the new run.
    EXPECT_FALSE(worker.isStopRequested());
    worker.join();
    EXPECT_EQ(worker.popOutput(), "left");
}

TEST(ScriptWorkerTest, StartOnARunningWorkerEndsTheOldRunFirst)
{
    ScriptWorker worker;
    worker.start("while read() do end write('old run ended')");
    EXPECT_TRUE(worker.isRunning());
    worker.start("write('new run')");
    worker.join();
    // The old run's read answered nil, so it wrote its line before the new run wrote its own.
    EXPECT_EQ(worker.popOutput(), "old run ended");
    EXPECT_EQ(worker.popOutput(), "new run");
}

TEST(ScriptWorkerTest, StopKeepsTheLastResultOfARun)
{
    ScriptWorker worker;
    worker.start(R"(
        local count = 0
        while read() do count = count + 1 end
        local x = 0
        for i = 1, 200000 do x = x + i % 7 end
        write("counted " .. count .. " " .. x)
    )");
    worker.pushInput("a");
    worker.pushInput("b");
    // The stop only makes read answer nil: the work after the loop still runs to its end.
    worker.requestStop();
    worker.join();
    ASSERT_TRUE(worker.hasOutput());
    // How many reads returned input before the stop is not fixed, so only the prefix is checked.
    EXPECT_EQ(worker.popOutput().rfind("counted ", 0), 0u);
}

TEST(ScriptWorkerTest, ClearIODropsPendingInput)
{
    ScriptWorker worker;
    worker.pushInput("dropped");
    // Without a running worker, clearIO drops the queued input.
    worker.clearIO();
    worker.start("write(read())");
    // Nothing to read: the worker waits for the next push.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(worker.isRunning());
    EXPECT_FALSE(worker.hasOutput());
    worker.pushInput("kept");
    worker.join();
    EXPECT_EQ(worker.popOutput(), "kept");
}

TEST(ScriptWorkerTest, LoadFailureIsLoggedOnceAndRuntimeErrorsEndSilently)
{
    LogCapture log({"WorkerThread"});
    ScriptWorker worker;
    worker.start("this is not lua");
    worker.join();
    EXPECT_FALSE(worker.isRunning());
    EXPECT_EQ(log.count("Error in Lua worker thread: "), 1u);
    // Load failures are logged with the chunk name "Worker".
    EXPECT_TRUE(log.has("[error] Error in Lua worker thread: Worker:1: ")) << log.str();

    worker.start("write('before') error('at run time') write('after')");
    worker.join();
    // A run-time error is not logged: text written before it is kept, and nothing after it runs.
    EXPECT_EQ(log.count("Error in Lua worker thread: "), 1u);
    EXPECT_EQ(worker.popOutput(), "before");
    EXPECT_FALSE(worker.hasOutput());
}

TEST(ScriptWorkerTest, DestructorEndsAWorkerBlockedInRead)
{
    auto worker = std::make_unique<ScriptWorker>();
    worker->start(echoScript);
    worker->pushInput("x");
    EXPECT_EQ(nextOutput(*worker), "x!");
    // The destructor must wake the read and join, or the test would hang here.
    worker.reset();
}

TEST(ScriptWorkerTest, DestructorAbortsInterpretedLoopsThatNeverRead)
{
    const char* loops[] = {
        "jit.off() write('looping') local x = 0 while true do x = x + 1 end",
        // Catching the abort does not help: the next instruction outside pcall raises it again.
        "jit.off() write('looping') while true do pcall(function() while true do end end) end",
        // A script that keeps calling write, with the JIT left on.
        "write('looping') local i = 0 while true do i = i + 1 write(i) end",
    };
    for (const char* script : loops)
    {
        SCOPED_TRACE(script);
        LogCapture log({"ScriptWorker"});
        auto worker = std::make_unique<ScriptWorker>();
        worker->start(script);
        EXPECT_EQ(nextOutput(*worker), "looping");
        const auto took = timed([&] { worker.reset(); });
        EXPECT_LT(took.count(), ScriptWorker::abandonAfterMilliseconds);
        // Ending these loops stays under the limit, and nothing is logged as abandoned.
        EXPECT_FALSE(log.has("abandoned"));
    }
}

TEST(ScriptWorkerTest, DestructorAbandonsACompiledEndlessLoop)
{
    LogCapture log({"ScriptWorker"});
    auto worker = std::make_unique<ScriptWorker>();
    worker->start("write('looping') local x = 0 while true do x = x + 1 end");
    EXPECT_EQ(nextOutput(*worker), "looping");
    const auto took = timed([&] { worker.reset(); });
    // With the JIT on and no calls inside the loop, the destructor waits out the whole limit, with
    // 100 ms of slack, and then logs that it gave up.
    EXPECT_GE(took.count(), ScriptWorker::abandonAfterMilliseconds - 100);
    EXPECT_TRUE(log.has("[error] A worker thread did not stop within 5000 ms")) << log.str();
}

TEST(ScriptWorkerTest, PingPongOfTenThousandStringsThroughTheScriptTable)
{
    ScriptTestGame game;
    game.setScript("init", "return true");
    game.reset();
    lua::CallResult result = game.run(R"(
        local worker = bridge.script.createWorker()
        worker:start([[
            while true do
                local m = read()
                if m == nil then break end
                write(m .. "!")
            end
        ]])
        for i = 1, 10000 do
            local text = "message " .. i
            worker:pushInput(text)
            while not worker:hasOutput() do end
            local answer = worker:popOutput()
            if answer ~= text .. "!" then return "round " .. i .. " got " .. answer end
        end
        worker:requestStop()
        worker:join()
        if worker:isRunning() then return "still running" end
        return "ok"
    )");
    ASSERT_TRUE(result.valid()) << result.getErrorText();
    EXPECT_EQ(result.get<std::string>(0), "ok");
}

TEST(ScriptWorkerTest, ResetWhileWorkersRunOrLoop)
{
    ScriptTestGame game;
    game.setScript("init", R"(
        blocked = bridge.script.createWorker()
        blocked:start("while read() do end")
        looping = ScriptWorker.new()
        looping:start("jit.off() write('looping') while true do end")
        while not looping:hasOutput() do end
        return true
    )");
    game.reset();
    EXPECT_TRUE(game.manager.hasInitSucceeded());
    // The workers live in globals of the state, so they outlive the init call.
    EXPECT_TRUE(game.run("return blocked:isRunning() and looping:isRunning()").get<bool>(0));
    LogCapture log({"ScriptWorker"});
    // The old state's workers are stopped (the looping one aborted) before reset returns.
    const auto took = timed([&] { game.reset(); });
    EXPECT_LT(took.count(), ScriptWorker::abandonAfterMilliseconds);
    // Neither worker produced a ScriptWorker log, so neither was abandoned.
    EXPECT_EQ(log.str(), "");
    EXPECT_TRUE(game.manager.hasInitSucceeded());
}

} // namespace
