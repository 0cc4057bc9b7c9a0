#pragma once

#include <SFML/System/Time.hpp>

namespace kvn::gog
{
    // The process clock (getProcessTime) as the Galaxy classes read it, so that tests can move
    // their time forward instead of sleeping through the 30- and 300-second rules.
    sf::Time now();

    namespace testing
    {
        // Moves the Galaxy classes' clock forward; production code never calls it.
        void advanceClock(sf::Time amount);
    }
}
