#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>

#include <SFML/System/Time.hpp>

namespace kvn::net
{

// Hands out ping ids, remembers when each was sent and turns a matching echo into a round-trip
// time. Sends nothing itself. Not synchronised: its owner calls it from one thread at a time.
class PingTracker
{
public:
    // Open pings older than this are dropped by the next startPing().
    static inline const sf::Time PingExpiry = sf::microseconds(30'000'000);

    using TimeSource = std::function<sf::Time()>;

    // Measures on the process clock.
    PingTracker();
    // Measures on the given monotonic time source (tests step it by hand).
    explicit PingTracker(TimeSource now);

    // Drops expired pings and returns a new random id whose clock starts now. An id that is
    // still open (the generator repeated itself) keeps its earlier clock.
    std::uint32_t startPing();
    // True when `id` was open: its round-trip time becomes the last one and the id is closed.
    bool handleResponse(std::uint32_t id);
    // Zero before the first successful handleResponse().
    sf::Time getLastRoundTripTime() const { return lastRoundTripTime; }

private:
    TimeSource now;
    std::mt19937 generator;
    std::map<std::uint32_t, sf::Time> openPings; // id -> time it was sent
    sf::Time lastRoundTripTime;
};

} // namespace kvn::net
