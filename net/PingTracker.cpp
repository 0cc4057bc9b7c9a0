/*
 * Keeps open pings as a map from random id to send time. startPing prunes stale entries and
 * records a new one; handleResponse turns a matching id into the last round-trip time.
 */
#include "net/PingTracker.hpp"

#include "core/Clock.hpp"

namespace kvn::net
{

PingTracker::PingTracker() : PingTracker(&getProcessTime)
{
}

PingTracker::PingTracker(TimeSource now) : now(std::move(now)), generator(std::random_device{}())
{
}

std::uint32_t PingTracker::startPing()
{
    sf::Time current = now();
    for (auto it = openPings.begin(); it != openPings.end();)
    {
        // Expired entries are pruned only here, so unanswered pings stay in the map until the next
        // startPing.
        if (current - it->second > PingExpiry)
            it = openPings.erase(it);
        else
            ++it;
    }
    std::uint32_t id = static_cast<std::uint32_t>(generator());
    openPings.try_emplace(id, current);
    return id;
}

bool PingTracker::handleResponse(std::uint32_t id)
{
    auto it = openPings.find(id);
    if (it == openPings.end())
        return false;
    // The round-trip time is measured on the same time source as the send, then the id is closed.
    lastRoundTripTime = now() - it->second;
    openPings.erase(it);
    return true;
}

} // namespace kvn::net
