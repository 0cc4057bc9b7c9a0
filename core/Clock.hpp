#pragma once

#include <cstdint>
#include <stop_token>
#include <vector>

#include <SFML/System/Clock.hpp>
#include <SFML/System/Time.hpp>

// Timing on SFML's monotonic clock (sf::Time counts microseconds). Each object owns its own
// clock started at construction; none of them is synchronised (one thread per object).

// Elapsed time of the one process-wide clock, started while the program loads. Every timestamp that
// is compared across components comes from here. Safe from any thread.
sf::Time getProcessTime();

// Frame pacing: wait() sleeps until 1 ms before the next frame is due, then advances the due
// time by exactly one interval; a late frame is rescheduled from now (lost time is not made up).
// Due times saturate at the largest sf::Time: an interval of any length is a frame that never
// comes, not an overflow.
class FrameLimiter
{
public:
    // 60 frames per second: 16666 microseconds.
    FrameLimiter();
    // A zero interval leaves both times at zero (no waiting).
    explicit FrameLimiter(sf::Time interval);

    // Same interval: nothing. Otherwise stores it and schedules the next frame at now + interval.
    // Zero turns waiting off.
    void setInterval(sf::Time interval);
    sf::Time getInterval() const { return interval; }

    // Next frame at now + interval.
    void reset();

    // Waits for the next frame; returns the time spent inside the call.
    sf::Time wait();
    // The same, but the wait also ends as soon as a stop is requested (at once when one already
    // was), however far away the frame is; the schedule advances as after a full wait.
    sf::Time wait(std::stop_token stop);

    // The due time of the next frame and "now", both on this limiter's clock. After a wait
    // with a zero interval the next frame is due at once: the due time is "now".
    sf::Time getNextFrameTime() const { return dueNow ? clock.getElapsedTime() : nextFrameTime; }
    sf::Time getClockTime() const { return clock.getElapsedTime(); }

    // One scheduling decision of wait(), without the sleeping: how long to sleep and the due
    // time afterwards, given now, the current due time and the interval.
    struct Step
    {
        sf::Time sleep;         // zero when the frame is late (or less than 1 ms is left)
        sf::Time nextFrameTime; // the due time after the wait
    };
    static Step plan(sf::Time now, sf::Time nextFrameTime, sf::Time interval);

private:
    sf::Clock clock;
    sf::Time nextFrameTime;
    sf::Time interval;
    // Set by a wait with a zero interval, which then needs no clock read of its own (a server
    // loop without pacing calls wait() millions of times a second).
    bool dueNow = false;
};

// A deadline relative to the object's clock.
class Timeout
{
public:
    // Expired at once.
    Timeout();
    explicit Timeout(sf::Time duration);

    bool isExpired() const;
    // Deadline = now + duration; the clock keeps running.
    void restart(sf::Time duration);
    // Deadline - now, never below zero.
    sf::Time getRemainingTime() const;

private:
    sf::Clock clock;
    sf::Time deadline;
};

// A periodic trigger: poll() answers true once per elapsed period and advances by exactly one
// period, so a late poll catches up one period at a time.
class IntervalTimer
{
public:
    // Period 1 second.
    IntervalTimer();
    explicit IntervalTimer(sf::Time period);

    // Stores the period and restarts the count from now.
    void setInterval(sf::Time period);
    sf::Time getInterval() const { return period; }

    // The next poll() fires at once.
    void makeDue();
    bool poll();

    // (now - last tick) / period; may exceed 1.
    float getProgress() const;

private:
    sf::Clock clock;
    sf::Time lastTick;
    sf::Time period;
};

// Frames per second over the last `capacity` frames (70 by default).
class FrameRateCounter
{
public:
    FrameRateCounter();

    // Records one frame: the time since the previous update (or construction).
    void update();

    float getFramerate() const { return framesPerSecond; }
    // The rate rounded to the nearest integer.
    std::int64_t getFramerateRounded() const;

    std::uint64_t getCapacity() const { return capacity; }
    // 0 counts as 1; drops the samples like reset().
    void setCapacity(std::uint64_t capacity);
    // Drops the samples; the last rate and the clock stay.
    void reset();

    // The same as update(), with the frame's interval given.
    void addSample(sf::Time interval);

private:
    sf::Clock clock;
    std::uint64_t nextSlot = 0;
    std::uint64_t capacity = 70;
    // Microseconds, kept as plain integers: sf::Time's arithmetic is out of line in SFML's
    // library, a call per operation on every frame.
    std::vector<std::int64_t> samples;
    std::int64_t sum = 0;
    float framesPerSecond = 0.f;
};

// A pausable stopwatch: accumulates the time between start() and stop().
class Stopwatch
{
public:
    void start();
    void stop();
    sf::Time getElapsedTime() const;
    bool isRunning() const { return running; }
    // Zero accumulated time, stopped.
    void reset();

private:
    bool running = false;
    sf::Clock clock;
    sf::Time accumulated;
};
