/*
 * Answers the process time, or a microsecond value that tests hold and move instead.
 */
#include "platform/gog/GogClock.hpp"

#include <atomic>
#include <cstdint>

#include "core/Clock.hpp"

namespace kvn::gog
{
    namespace
    {
        std::atomic<bool> frozen{false};
        std::atomic<std::int64_t> frozenAt{0};
    }

    sf::Time now() { return frozen.load() ? sf::microseconds(frozenAt.load()) : getProcessTime(); }

    void testing::freezeClock(sf::Time at)
    {
        // The time is stored before the flag, so a first freeze never shows an older held time.
        frozenAt = at.asMicroseconds();
        frozen = true;
    }

    void testing::advanceClock(sf::Time amount) { frozenAt += amount.asMicroseconds(); }

    void testing::releaseClock() { frozen = false; }
}
