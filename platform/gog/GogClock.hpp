#pragma once

#include <SFML/System/Time.hpp>

namespace kvn::gog
{
    // The process clock (getProcessTime) as the Galaxy classes read it, so that tests can hold
    // and move their time instead of sleeping through the 30- and 300-second rules.
    sf::Time now();

    // Production code never calls these.
    namespace testing
    {
        // From now on now() answers `at` until moved or released.
        void freezeClock(sf::Time at);
        void advanceClock(sf::Time amount);
        // Back to the process clock.
        void releaseClock();
    }
}
