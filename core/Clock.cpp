#include "core/Clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>

#include <SFML/System/Sleep.hpp>

namespace
{
    const sf::Time wakeMargin = sf::milliseconds(1);

    // a + b, held at sf::Time's largest value: a tiny frame rate gives an interval that no
    // clock reading can be added to.
    sf::Time addSaturated(sf::Time a, sf::Time b)
    {
        std::int64_t sum = 0;
        if (__builtin_add_overflow(a.asMicroseconds(), b.asMicroseconds(), &sum))
            sum = b.asMicroseconds() > 0 ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
        return sf::microseconds(sum);
    }

    // The standard clocks count nanoseconds in 64 bits: a sleep is handed to them in slices they
    // can add to their "now" (a century each; the limiter goes on sleeping after one).
    const std::chrono::microseconds longestSleepSlice = std::chrono::hours(24 * 365 * 100);

    void sleepUnlessStopped(sf::Time duration, const std::stop_token& stop)
    {
        // Nothing but the stop request notifies this variable: each wait ends at its deadline or
        // when the request wakes it.
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        std::chrono::microseconds left(duration.asMicroseconds());
        while (left.count() > 0 && !stop.stop_requested())
        {
            const auto start = std::chrono::steady_clock::now();
            woken.wait_until(lock, stop, start + std::min(left, longestSleepSlice), [] { return false; });
            left -= std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        }
    }
}

sf::Time getProcessTime()
{
    static const sf::Clock processClock;
    return processClock.getElapsedTime();
}

namespace
{
    // The process clock starts while the program loads, not at its first reading: a timestamp
    // taken by the first event of a run is then a real time since start, never zero.
    [[maybe_unused]] const sf::Time processClockStarted = getProcessTime();
}

// FrameLimiter

FrameLimiter::FrameLimiter() : interval(sf::microseconds(1000000 / 60))
{
    nextFrameTime = addSaturated(clock.getElapsedTime(), interval);
}

FrameLimiter::FrameLimiter(sf::Time interval) : interval(interval)
{
    if (interval != sf::Time::Zero)
        nextFrameTime = addSaturated(clock.getElapsedTime(), interval);
}

void FrameLimiter::setInterval(sf::Time next)
{
    if (next == interval)
        return;
    interval = next;
    dueNow = false;
    nextFrameTime = addSaturated(clock.getElapsedTime(), interval);
}

void FrameLimiter::reset()
{
    dueNow = false;
    nextFrameTime = addSaturated(clock.getElapsedTime(), interval);
}

FrameLimiter::Step FrameLimiter::plan(sf::Time now, sf::Time nextFrameTime, sf::Time interval)
{
    // Both times are clock readings or saturated sums of them, never below zero: the difference
    // cannot overflow.
    sf::Time remaining = nextFrameTime - now - wakeMargin;
    if (remaining < sf::Time::Zero)
        return {sf::Time::Zero, addSaturated(now, interval)};
    return {remaining, addSaturated(nextFrameTime, interval)};
}

sf::Time FrameLimiter::wait()
{
    return wait(std::stop_token());
}

sf::Time FrameLimiter::wait(std::stop_token stop)
{
    if (interval == sf::Time::Zero)
    {
        // No waiting, and nothing is spent here worth measuring.
        dueNow = true;
        return sf::Time::Zero;
    }
    sf::Clock callClock;
    Step step = plan(clock.getElapsedTime(), nextFrameTime, interval);
    if (step.sleep > sf::Time::Zero)
    {
        if (stop.stop_possible())
            sleepUnlessStopped(step.sleep, stop);
        else
            sf::sleep(step.sleep);
    }
    nextFrameTime = step.nextFrameTime;
    return callClock.getElapsedTime();
}

// Timeout

Timeout::Timeout() : deadline(clock.getElapsedTime()) {}

Timeout::Timeout(sf::Time duration) : deadline(clock.getElapsedTime() + duration) {}

bool Timeout::isExpired() const
{
    return clock.getElapsedTime() >= deadline;
}

void Timeout::restart(sf::Time duration)
{
    deadline = clock.getElapsedTime() + duration;
}

sf::Time Timeout::getRemainingTime() const
{
    sf::Time remaining = deadline - clock.getElapsedTime();
    return remaining < sf::Time::Zero ? sf::Time::Zero : remaining;
}

// IntervalTimer

IntervalTimer::IntervalTimer() : IntervalTimer(sf::milliseconds(1000)) {}

IntervalTimer::IntervalTimer(sf::Time period) : lastTick(clock.getElapsedTime()), period(period) {}

void IntervalTimer::setInterval(sf::Time next)
{
    period = next;
    lastTick = clock.getElapsedTime();
}

void IntervalTimer::makeDue()
{
    lastTick = clock.getElapsedTime() - period;
}

bool IntervalTimer::poll()
{
    if (clock.getElapsedTime() - lastTick < period)
        return false;
    lastTick += period;
    return true;
}

float IntervalTimer::getProgress() const
{
    return (clock.getElapsedTime() - lastTick).asSeconds() / period.asSeconds();
}

// FrameRateCounter

FrameRateCounter::FrameRateCounter()
{
    samples.reserve(capacity);
    clock.restart();
}

void FrameRateCounter::update()
{
    addSample(clock.restart());
}

void FrameRateCounter::addSample(sf::Time interval)
{
    if (nextSlot >= capacity)
        nextSlot = 0;
    const std::int64_t micros = interval.asMicroseconds();
    std::int64_t replaced = 0;
    if (nextSlot < samples.size())
        replaced = samples[nextSlot];
    else
        samples.emplace_back();
    samples[nextSlot] = micros;
    sum += micros - replaced;
    ++nextSlot;
    // The truncated integer mean; a zero mean gives infinity.
    std::int64_t mean = sum / static_cast<std::int64_t>(samples.size());
    framesPerSecond = static_cast<float>(1000000.0 / static_cast<double>(mean));
}

std::int64_t FrameRateCounter::getFramerateRounded() const
{
    double rounded = std::floor(static_cast<double>(framesPerSecond) + 0.5);
    if (!(rounded < 9.2e18)) // infinity after a zero mean interval
        return INT64_MAX;
    return static_cast<std::int64_t>(rounded);
}

void FrameRateCounter::setCapacity(std::uint64_t next)
{
    capacity = next == 0 ? 1 : next;
    reset();
}

void FrameRateCounter::reset()
{
    samples.clear();
    nextSlot = 0;
    sum = 0;
}

// Stopwatch

void Stopwatch::start()
{
    if (running)
        return;
    running = true;
    clock.restart();
}

void Stopwatch::stop()
{
    if (!running)
        return;
    accumulated += clock.getElapsedTime();
    running = false;
}

sf::Time Stopwatch::getElapsedTime() const
{
    return running ? accumulated + clock.getElapsedTime() : accumulated;
}

void Stopwatch::reset()
{
    accumulated = sf::Time::Zero;
    running = false;
}
