/*
 * Tests gui3::Application's frame loop through a subclass that supplies a null resource manager
 * and records draws, handled exceptions and last-window callbacks. Each test drives runFrame or
 * run directly and checks the log, the interfaces or the frame limiter. Covered are invokeLater's
 * priority ordering and handles, and a throwing call dropping its batch. So are vertical sync
 * under limit -1, intervals and idle time as the limit changes, run's result and exit, reporting
 * of the last closed window, and frame pacing against the limiter's schedule.
 */
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SFML/System/Sleep.hpp>

#include "core/Clock.hpp"
#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "support/Display.hpp"

namespace
{

using gui3::Application;
using gui3::Interface;

// Records when its tree is about to be drawn.
class RecordingInterface : public Interface
{
public:
    // A null log makes the interface record nothing.
    RecordingInterface(Application* application, std::vector<std::string>* log) : Interface(application), log(log) {}

protected:
    void onUpdate() override
    {
        if (log)
            log->push_back("draw");
    }

private:
    std::vector<std::string>* log;
};

// Supplies a null resource manager and an optional init hook, and records handled exceptions and
// every onLastInterfaceClosed call.
class RecordingApplication : public Application
{
public:
    gui3::res::ResourceManager& getResourceManager() override { return resources; }
    sf::Vector2f getWhitePixel() override { return {0.5f, 0.5f}; }
    cfg::Config& getConfig() override { return config; }
    std::int32_t init(const std::vector<std::string>& arguments) override
    {
        return initFunction ? initFunction(arguments) : 0;
    }
    // Records the message, then defers to the base handler unless rethrow is cleared.
    void handleException(const std::exception& e) override
    {
        caught.push_back(e.what());
        if (rethrow)
            Application::handleException(e);
    }
    // Every interface shares the application's log, so draws from all windows land in one list.
    Interface* createInterface() override { return new RecordingInterface(this, &log); }
    void onLastInterfaceClosed() override
    {
        ++lastClosedCalls;
        // Records whether the last remaining interface was still open when the callback ran.
        openWhenLastClosed = !getInterfaces().empty() && getInterfaces().back()->isOpen();
    }

    gui3::res::NullResourceManager resources;
    cfg::Config config;
    // When initFunction is empty, init returns 0.
    std::function<std::int32_t(const std::vector<std::string>&)> initFunction;
    bool rethrow = true;
    std::vector<std::string> caught;
    std::vector<std::string> log;
    int lastClosedCalls = 0;
    bool openWhenLastClosed = false;
};

TEST(ApplicationTest, DeferredCallsRunAfterDrawingInPriorityOrderAndLatePostsWaitAFrame)
{
    RecordingApplication app;
    app.setFramerateLimit(0);
    Interface* window = app.addInterface();
    auto& log = app.log;
    std::weak_ptr<gui3::InvocationHandle> ran;
    // The listener runs every frame but acts only while log is empty, which is the first frame; on
    // the second it sees "frame 2" and returns.
    window->getRootContainer().addUpdateListener([&] {
        if (!log.empty())
            return; // first frame only
        log.push_back("update");
        app.invokeLater([&] { log.push_back("5"); }, 5);
        app.invokeLater([&] { log.push_back("-3"); }, -3);
        for (const char* name : {"0a", "0b", "0c"})
            app.invokeLater([&log, name] { log.push_back(name); }, 0);
        // Cancelled through its handle straight after posting, so it never appears.
        app.invokeLater([&] { log.push_back("cancelled"); }, 1).lock()->cancel();
        // This priority-2 call posts another at priority -100 while the batch runs; the expected
        // log shows the new call waits for the next frame despite its lower priority.
        ran = app.invokeLater([&] {
            log.push_back("posts");
            app.invokeLater([&] { log.push_back("next frame"); }, -100);
        }, 2);
    }, 0);
    app.runFrame();
    // Update, then the draw, then the calls in ascending priority with ties in posting order: -3,
    // 0a, 0b, 0c, posts at 2, then 5.
    EXPECT_EQ(log, (std::vector<std::string>{"update", "draw", "-3", "0a", "0b", "0c", "posts", "5"}));
    log.clear();
    log.push_back("frame 2");
    app.runFrame();
    EXPECT_EQ(log, (std::vector<std::string>{"frame 2", "draw", "next frame"}));
    // The handle expires once its call has run, so the application keeps no reference to it.
    EXPECT_TRUE(ran.expired());
}

TEST(ApplicationTest, HandlesCanBeCancelledAndSayWhetherTheyArePending)
{
    RecordingApplication app;
    std::vector<std::string> log;
    auto keep = app.invokeLater([&] { log.push_back("kept"); }, 0);
    auto drop = app.invokeLater([&] { log.push_back("dropped"); }, 0);
    std::shared_ptr<gui3::InvocationHandle> held = keep.lock(), dropped = drop.lock();
    ASSERT_TRUE(held && dropped);
    dropped->cancel();
    // A handle stays pending until its frame runs it; cancel clears pending at once.
    EXPECT_TRUE(held->isPending());
    EXPECT_FALSE(dropped->isPending());
    app.setFramerateLimit(0);
    app.runFrame();
    EXPECT_EQ(log, std::vector<std::string>{"kept"});
    EXPECT_FALSE(held->isPending());
    held->invoke(); // done: nothing
    EXPECT_EQ(log.size(), 1u);
}

TEST(ApplicationTest, AThrowingCallDropsTheRestOfItsBatch)
{
    RecordingApplication app;
    app.setFramerateLimit(0);
    app.rethrow = false;
    std::vector<std::string> log;
    app.invokeLater([&] { log.push_back("first"); }, 0);
    // The throw at priority 1 stops the batch: the priority-2 call never runs, its handle expires,
    // and the next frame does not retry it.
    app.invokeLater([] { throw std::runtime_error("boom"); }, 1);
    auto later = app.invokeLater([&] { log.push_back("never"); }, 2);
    app.runFrame();
    EXPECT_EQ(log, std::vector<std::string>{"first"});
    EXPECT_EQ(app.caught, std::vector<std::string>{"boom"});
    EXPECT_TRUE(later.expired());
    app.runFrame();
    EXPECT_EQ(log.size(), 1u);

    // The base handler lets it leave run().
    RecordingApplication strict;
    // rethrow stays true here, so the throw from the posted call goes through the base handler.
    strict.initFunction = [&](const std::vector<std::string>&) {
        strict.addInterface();
        strict.invokeLater([] { throw std::runtime_error("out"); }, 0);
        return 0;
    };
    EXPECT_THROW(strict.run({}), std::runtime_error);
}

TEST(ApplicationTest, VerticalSyncOnlyOnTheFirstInterfaceAtLimitMinusOne)
{
    RecordingApplication app;
    // Limit -1 means vertical sync instead of timed waits. Only the first interface gets it,
    // including when more are added later.
    app.setFramerateLimit(-1);
    Interface* first = app.addInterface();
    Interface* second = app.addInterface();
    EXPECT_TRUE(first->isVerticalSyncEnabled());
    EXPECT_FALSE(second->isVerticalSyncEnabled());
    Interface* third = app.addInterface();
    EXPECT_TRUE(first->isVerticalSyncEnabled());
    EXPECT_FALSE(third->isVerticalSyncEnabled());
    app.runFrame();
    // With vertical sync the application itself does not idle.
    EXPECT_EQ(app.getIdleTime(), sf::Time::Zero);

    app.setFramerateLimit(60);
    // Any other limit turns vertical sync off again.
    EXPECT_FALSE(first->isVerticalSyncEnabled());
    app.setFramerateLimit(-1);

    // The closed first one goes at the next frame; the rule posted by closeInterface then
    // reaches the new first.
    app.closeInterface(first);
    EXPECT_EQ(app.getInterfaces().size(), 3u);
    app.runFrame();
    ASSERT_EQ(app.getInterfaces().size(), 2u);
    EXPECT_EQ(app.getInterfaces().front(), second);
    EXPECT_TRUE(second->isVerticalSyncEnabled());
    EXPECT_FALSE(third->isVerticalSyncEnabled());
}

TEST(ApplicationTest, LimitZeroStopsWaitingAndKeepsTheInterval)
{
    RecordingApplication app;
    EXPECT_EQ(app.getFramerateLimit(), 60);
    // The interval is one million microseconds over the limit, truncated: 60 gives 16666, 144
    // gives 6944 and 30 gives 33333.
    EXPECT_EQ(app.getFrameLimiter().getInterval(), sf::microseconds(16666));
    app.setFramerateLimit(144);
    EXPECT_EQ(app.getFrameLimiter().getInterval(), sf::microseconds(6944));
    app.setFramerateLimit(30);
    app.setFramerateLimit(0);
    // Limit 0 keeps the interval of the previous limit, 30, but runFrame no longer idles.
    EXPECT_EQ(app.getFrameLimiter().getInterval(), sf::microseconds(33333));
    app.runFrame();
    EXPECT_EQ(app.getIdleTime(), sf::Time::Zero);
}

TEST(ApplicationTest, RunReturnsInitsResultAndEndsWithoutInterfaces)
{
    RecordingApplication failing;
    failing.initFunction = [&](const std::vector<std::string>& args) {
        failing.addInterface();
        // run returns init's nonzero result, here 7 for two arguments.
        return args.size() == 2 ? 7 : 0;
    };
    EXPECT_EQ(failing.run({"a", "b"}), 7);

    RecordingApplication empty;
    // With no interface, run ends before any frame, so the 30 ms slept here never shows in the
    // frame time.
    sf::sleep(sf::milliseconds(30));
    EXPECT_EQ(empty.run({}), 0);
    EXPECT_EQ(empty.getFrameTime(), sf::Time::Zero); // no frame ran

    RecordingApplication one;
    one.setFramerateLimit(0);
    sf::sleep(sf::milliseconds(30));
    one.addInterface();
    one.runFrame();
    // The first frame's time counts from construction, so it includes the 30 ms sleep.
    EXPECT_GE(one.getFrameTime(), sf::milliseconds(30)); // since construction
}

TEST(ApplicationTest, TheLastWindowToCloseIsReportedOnceWhileStillOpen)
{
    RecordingApplication app;
    app.setFramerateLimit(0);
    app.initFunction = [&](const std::vector<std::string>&) {
        Interface* first = app.addInterface();
        app.addInterface();
        // Closing one of two windows is not the last closure, so no callback has happened yet.
        first->close();
        EXPECT_EQ(app.lastClosedCalls, 0);
        // Posted from init, this closes the remaining window inside run; the callback fires once
        // and still sees that window open.
        app.invokeLater([&] { app.getInterfaces().back()->close(); }, 0);
        return 0;
    };
    EXPECT_EQ(app.run({}), 0);
    EXPECT_EQ(app.lastClosedCalls, 1);
    EXPECT_TRUE(app.openWhenLastClosed);
}

TEST(ApplicationTest, CloseAllClosesEveryInterfaceAndEndsTheLoop)
{
    RecordingApplication app;
    app.setFramerateLimit(0);
    app.initFunction = [&](const std::vector<std::string>&) {
        app.addInterface();
        app.addInterface();
        // closeAllInterfaces reports the last closure once rather than per window, and run returns
        // with no interfaces left.
        app.invokeLater([&] { app.closeAllInterfaces(); }, 0);
        return 0;
    };
    EXPECT_EQ(app.run({}), 0);
    EXPECT_EQ(app.lastClosedCalls, 1);
    EXPECT_TRUE(app.getInterfaces().empty());
}

// Frame pacing, read from the application's frame limiter rather than from a stopwatch: no frame
// ends before it is due (less the limiter's 1 ms wake margin), a frame that kept the schedule
// moves it on by exactly one interval, and a late one reschedules from its own end. A loop that
// skipped the wait, or waited elsewhere too (every frame then late), shows on any machine; a
// loaded machine only makes some frames late, which is allowed.
TEST(ApplicationTest, FramesArePacedToTheLimitersSchedule)
{
    // A slow and a fast rate, each run for one second's worth of frames.
    for (const int rate : {30, 144})
    {
        SCOPED_TRACE(std::to_string(rate) + " frames a second");
        RecordingApplication app;
        app.setFramerateLimit(rate);
        app.addInterface();
        const FrameLimiter& limiter = app.getFrameLimiter();
        // Same truncation as the limiter: 1000000 / 144 = 6944 µs.
        const sf::Time interval = sf::microseconds(1000000 / rate);
        EXPECT_EQ(limiter.getInterval(), interval);
        app.runFrame(); // the first frame includes the window's start
        const int frames = rate; // a second
        int kept = 0;
        for (int i = 0; i < frames; ++i)
        {
            // The earliest time this frame may end, read before it runs.
            const sf::Time due = limiter.getNextFrameTime();
            app.runFrame();
            const sf::Time end = limiter.getClockTime();
            const sf::Time next = limiter.getNextFrameTime();
            EXPECT_GE(end, due - sf::milliseconds(1)) << "frame " << i << " ended early";
            // A frame that kept the schedule advances it by exactly one interval and must have
            // idled to do so.
            if (next == due + interval)
            {
                ++kept;
                EXPECT_GT(app.getIdleTime(), sf::Time::Zero) << "frame " << i;
            }
            else
            {
                // A late frame reschedules from its own end: next lies beyond where an on-time
                // frame would put it, and at most one interval after end.
                EXPECT_GT(next, due - sf::milliseconds(1) + interval) << "frame " << i;
                EXPECT_LE(next, end + interval) << "frame " << i;
            }
        }
        std::printf("%d fps: %d of %d frames kept the schedule\n", rate, kept, frames);
        // At least one on-time frame per rate shows the loop waits on the limiter's schedule.
        EXPECT_GE(kept, 1);
    }
}

} // namespace
