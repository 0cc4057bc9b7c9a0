#include <gtest/gtest.h>

#include <memory>

#include <SFML/System/Sleep.hpp>

#include "net/PingTracker.hpp"

using kvn::net::PingTracker;

namespace
{
// A tracker on a clock the test moves by hand.
struct ManualClock
{
    std::shared_ptr<sf::Time> now = std::make_shared<sf::Time>();
    PingTracker make() const
    {
        return PingTracker([now = now] { return *now; });
    }
    void advance(sf::Time t) const { *now += t; }
};
} // namespace

TEST(PingTracker, MeasuresRoundTripOfOpenIdsOnly)
{
    ManualClock clock;
    PingTracker tracker = clock.make();
    EXPECT_EQ(tracker.getLastRoundTripTime(), sf::Time::Zero);

    std::uint32_t first = tracker.startPing();
    clock.advance(sf::milliseconds(5));
    std::uint32_t second = tracker.startPing();
    ASSERT_NE(first, second);
    clock.advance(sf::milliseconds(7));

    EXPECT_FALSE(tracker.handleResponse(first ^ second ^ 0x5A5A5A5Au)); // never handed out
    EXPECT_EQ(tracker.getLastRoundTripTime(), sf::Time::Zero);

    // Answered in the opposite order: the last one handled wins.
    EXPECT_TRUE(tracker.handleResponse(second));
    EXPECT_EQ(tracker.getLastRoundTripTime(), sf::milliseconds(7));
    EXPECT_TRUE(tracker.handleResponse(first));
    EXPECT_EQ(tracker.getLastRoundTripTime(), sf::milliseconds(12));

    // Already answered.
    EXPECT_FALSE(tracker.handleResponse(first));
    EXPECT_EQ(tracker.getLastRoundTripTime(), sf::milliseconds(12));
}

TEST(PingTracker, ExpiryHappensOnlyInStartPing)
{
    ManualClock clock;

    // 31 s late with no startPing in between: still open.
    PingTracker quiet = clock.make();
    std::uint32_t id = quiet.startPing();
    clock.advance(sf::seconds(31));
    EXPECT_TRUE(quiet.handleResponse(id));
    EXPECT_EQ(quiet.getLastRoundTripTime(), sf::seconds(31));

    // 31 s late with a startPing in between: dropped.
    PingTracker busy = clock.make();
    id = busy.startPing();
    clock.advance(sf::seconds(31));
    busy.startPing();
    EXPECT_FALSE(busy.handleResponse(id));

    // Exactly 30 s old stays.
    PingTracker edge = clock.make();
    id = edge.startPing();
    clock.advance(sf::seconds(30));
    edge.startPing();
    EXPECT_TRUE(edge.handleResponse(id));
}

TEST(PingTracker, ProcessClockTrackerMeasuresRealTime)
{
    PingTracker tracker;
    std::uint32_t id = tracker.startPing();
    sf::sleep(sf::milliseconds(2));
    ASSERT_TRUE(tracker.handleResponse(id));
    EXPECT_GE(tracker.getLastRoundTripTime(), sf::milliseconds(2));
}
