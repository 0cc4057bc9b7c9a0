#include "platform/gog/GogClock.hpp"

#include <atomic>
#include <cstdint>

#include "core/Clock.hpp"

namespace kvn::gog
{
    namespace
    {
        std::atomic<std::int64_t> offsetMicroseconds{0};
    }

    sf::Time now() { return getProcessTime() + sf::microseconds(offsetMicroseconds.load()); }

    void testing::advanceClock(sf::Time amount) { offsetMicroseconds += amount.asMicroseconds(); }
}
