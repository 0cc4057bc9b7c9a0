#include <gtest/gtest.h>

#include "core/Clock.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <stop_token>
#include <thread>

#include <SFML/System/Sleep.hpp>

namespace
{
    sf::Time us(sf::Int64 value) { return sf::microseconds(value); }
    constexpr sf::Int64 endOfTime = std::numeric_limits<sf::Int64>::max();
}

TEST(FrameLimiter, PlanSleepsUntilOneMillisecondBeforeDueAndAdvancesByOneInterval)
{
    struct Case
    {
        const char* what;
        sf::Int64 now, next, interval;
        sf::Int64 sleep, nextAfter;
    };
    const Case cases[] = {
        // The previous frame was due at 100000; now is 10 ms later, the next is due at 116666.
        {"10 ms into the frame", 110000, 116666, 16666, 5666, 133332},
        {"20 ms late", 136666, 116666, 16666, 0, 153332},
        {"0.5 ms before due counts as late", 116166, 116666, 16666, 0, 132832},
        {"exactly 1 ms before due is on time", 115666, 116666, 16666, 0, 133332},
        {"zero interval never waits", 5000, 0, 0, 0, 5000},
        {"long interval", 0, 1000000, 1000000, 999000, 2000000},
        // A limit of 1e-300 frames a second: the interval is the largest time there is.
        {"endless interval stays at the end of time", 5000, endOfTime, endOfTime, endOfTime - 6000, endOfTime},
        {"endless interval from a late frame", 5000, 4000, endOfTime, 0, endOfTime},
    };
    for (const auto& c : cases)
    {
        FrameLimiter::Step step = FrameLimiter::plan(us(c.now), us(c.next), us(c.interval));
        EXPECT_EQ(step.sleep.asMicroseconds(), c.sleep) << c.what;
        EXPECT_EQ(step.nextFrameTime.asMicroseconds(), c.nextAfter) << c.what;
    }
}

TEST(FrameLimiter, DefaultsToSixtyFramesPerSecond)
{
    FrameLimiter limiter;
    EXPECT_EQ(limiter.getInterval().asMicroseconds(), 16666);
    EXPECT_LE(limiter.getNextFrameTime(), limiter.getClockTime() + us(16666));
    EXPECT_EQ(FrameLimiter(sf::Time::Zero).getNextFrameTime(), sf::Time::Zero);
}

TEST(FrameLimiter, WaitWakesBeforeTheDueTimeAndKeepsTheSchedule)
{
    FrameLimiter limiter(sf::milliseconds(40));
    const sf::Time due = limiter.getNextFrameTime();
    const sf::Time slept = limiter.wait();
    const sf::Time woke = limiter.getClockTime();
    // Sleeping never ends early; on a busy machine it may end late, which does not matter.
    EXPECT_GE(woke, due - sf::milliseconds(1));
    EXPECT_GT(slept, sf::Time::Zero);
    if (woke < due) // on time: the schedule advanced by exactly one interval
    {
        EXPECT_EQ(limiter.getNextFrameTime(), due + sf::milliseconds(40));
    }
}

TEST(FrameLimiter, AStopRequestEndsTheWaitHoweverFarTheFrame)
{
    FrameLimiter limiter(us(endOfTime));
    EXPECT_EQ(limiter.getNextFrameTime(), us(endOfTime));

    std::stop_source stop;
    std::thread requester([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        stop.request_stop();
    });
    const sf::Time waited = limiter.wait(stop.get_token());
    requester.join();
    // Generous: the wait is only as long as the request takes to come.
    EXPECT_LT(waited, sf::seconds(30));
    EXPECT_GE(waited, sf::milliseconds(15));
    EXPECT_EQ(limiter.getNextFrameTime(), us(endOfTime));

    // Already requested: no wait at all.
    EXPECT_LT(limiter.wait(stop.get_token()), sf::seconds(30));

    // A token that nobody can stop waits the whole interval.
    FrameLimiter paced(sf::milliseconds(30));
    const sf::Time due = paced.getNextFrameTime();
    paced.wait(std::stop_token());
    EXPECT_GE(paced.getClockTime(), due - sf::milliseconds(1));
}

TEST(FrameLimiter, SetIntervalReschedulesOnlyOnChange)
{
    FrameLimiter limiter(sf::milliseconds(40));
    const sf::Time due = limiter.getNextFrameTime();
    sf::sleep(sf::milliseconds(2));
    limiter.setInterval(sf::milliseconds(40));
    EXPECT_EQ(limiter.getNextFrameTime(), due);
    limiter.setInterval(sf::milliseconds(50));
    EXPECT_GT(limiter.getNextFrameTime(), due + sf::milliseconds(10));

    limiter.setInterval(sf::Time::Zero);
    const sf::Time before = limiter.getClockTime();
    limiter.wait();
    // Without an interval the due time is "now": read it before the clock it is compared with.
    const sf::Time next = limiter.getNextFrameTime();
    EXPECT_LE(next, limiter.getClockTime());
    EXPECT_GE(next, before);
}

TEST(Timeout, ExpiresAtTheDeadline)
{
    EXPECT_TRUE(Timeout().isExpired());
    EXPECT_TRUE(Timeout(sf::Time::Zero).isExpired());
    EXPECT_EQ(Timeout(sf::Time::Zero).getRemainingTime(), sf::Time::Zero);

    Timeout timeout(sf::Time::Zero);
    timeout.restart(sf::seconds(30));
    EXPECT_FALSE(timeout.isExpired());
    EXPECT_GT(timeout.getRemainingTime(), sf::seconds(29));

    Timeout shortOne(sf::milliseconds(5));
    sf::sleep(sf::milliseconds(10));
    EXPECT_TRUE(shortOne.isExpired());
}

TEST(IntervalTimer, MakeDueFiresOnceAtOnce)
{
    IntervalTimer timer;
    EXPECT_EQ(timer.getInterval(), sf::seconds(1));
    EXPECT_FALSE(timer.poll());
    timer.makeDue();
    EXPECT_TRUE(timer.poll());
    EXPECT_FALSE(timer.poll());
}

TEST(IntervalTimer, CatchesUpOnePeriodPerPoll)
{
    IntervalTimer timer(sf::milliseconds(100));
    sf::sleep(sf::milliseconds(350));
    int fired = 0;
    while (timer.poll())
        ++fired;
    // At least three periods passed; however late we got here, the timer is now less than one
    // period behind.
    EXPECT_GE(fired, 3);
    EXPECT_LT(timer.getProgress(), 1.f);
    EXPECT_GE(timer.getProgress(), 0.f);
}

TEST(IntervalTimer, SetIntervalRestartsTheCount)
{
    IntervalTimer timer(sf::milliseconds(1));
    sf::sleep(sf::milliseconds(5));
    timer.setInterval(sf::seconds(60));
    EXPECT_FALSE(timer.poll());
    EXPECT_LT(timer.getProgress(), 0.5f);
}

TEST(FrameRateCounter, MeanOverTheLastSeventyFrames)
{
    FrameRateCounter counter;
    EXPECT_EQ(counter.getFramerate(), 0.f);
    counter.addSample(us(16666));
    EXPECT_FLOAT_EQ(counter.getFramerate(), static_cast<float>(1000000.0 / 16666));
    EXPECT_EQ(counter.getFramerateRounded(), 60);

    FrameRateCounter ring;
    for (int i = 0; i < 10; ++i)
        ring.addSample(us(1000));
    for (int i = 0; i < 70; ++i)
        ring.addSample(us(20000)); // pushes every 1 ms frame out of the ring
    EXPECT_FLOAT_EQ(ring.getFramerate(), 50.f);

    // The mean is truncated to whole microseconds before dividing.
    FrameRateCounter truncated;
    truncated.addSample(us(10000));
    truncated.addSample(us(10001));
    EXPECT_FLOAT_EQ(truncated.getFramerate(), 100.f);
}

TEST(FrameRateCounter, ZeroMeanGivesInfinity)
{
    FrameRateCounter counter;
    for (int i = 0; i < 70; ++i)
        counter.addSample(us(0));
    EXPECT_TRUE(std::isinf(counter.getFramerate()));
    EXPECT_EQ(counter.getFramerateRounded(), INT64_MAX);
}

TEST(FrameRateCounter, ResetAndCapacity)
{
    FrameRateCounter counter;
    counter.addSample(us(1000));
    counter.setCapacity(0);
    EXPECT_EQ(counter.getCapacity(), 1u);
    EXPECT_FLOAT_EQ(counter.getFramerate(), 1000.f); // the rate survives the reset
    counter.addSample(us(4000));
    counter.addSample(us(10000)); // capacity 1: only the last frame counts
    EXPECT_FLOAT_EQ(counter.getFramerate(), 100.f);

    counter.setCapacity(3);
    counter.update(); // a real frame: whatever its length, the rate is positive
    EXPECT_GT(counter.getFramerate(), 0.f);
}

TEST(Stopwatch, AccumulatesOnlyWhileRunning)
{
    Stopwatch watch;
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.getElapsedTime(), sf::Time::Zero);
    watch.start();
    sf::sleep(sf::milliseconds(5));
    watch.stop();
    const sf::Time first = watch.getElapsedTime();
    EXPECT_GE(first, sf::milliseconds(5));
    sf::sleep(sf::milliseconds(5));
    EXPECT_EQ(watch.getElapsedTime(), first); // stopped: no change
    watch.start();
    watch.start(); // a second start does not restart the running segment
    EXPECT_GE(watch.getElapsedTime(), first);
    watch.reset();
    EXPECT_FALSE(watch.isRunning());
    EXPECT_EQ(watch.getElapsedTime(), sf::Time::Zero);
}

TEST(ProcessClock, MonotonicAcrossThreads)
{
    const sf::Time start = getProcessTime();
    sf::Time fromThread;
    std::thread([&] { fromThread = getProcessTime(); }).join();
    EXPECT_GE(fromThread, start);
    EXPECT_GE(getProcessTime(), fromThread);
}
