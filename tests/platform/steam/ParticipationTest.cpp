/*
 * Checks Participation's per-key counting. Each live Participation of a key takes as its index the
 * number of live ones of that key made before it. The table belongs to whichever simulated process
 * is entered, so another process starts from an empty table.
 */
#include <gtest/gtest.h>

#include "platform/steam/Participation.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::net::steam::Participation;

namespace
{

// Indexes count the live participants before each one; each simulated process has its own table.
TEST(ParticipationTest, CountsPerKeyAndPerSimulatedProcess)
{
    kvntest::SteamEnvironment steam;
    auto first = std::make_unique<Participation>(7);
    Participation second(7);
    Participation other(8);
    EXPECT_EQ(first->getIndex(), 0u);
    EXPECT_EQ(second.getIndex(), 1u);
    EXPECT_EQ(other.getIndex(), 0u);
    // After the first is destroyed, one remains, so a new one gets index 1.
    first.reset();
    EXPECT_EQ(Participation::count(7), 1u);
    EXPECT_EQ(Participation(7).getIndex(), 1u);

    // Leaving and re-entering the original process brings back its count of 1.
    steam.process.leave();
    kvntest::SimulatedProcess elsewhere("elsewhere");
    elsewhere.enter();
    EXPECT_EQ(Participation::count(7), 0u);
    EXPECT_EQ(Participation(7).getIndex(), 0u);
    elsewhere.leave();
    steam.process.enter();
    EXPECT_EQ(Participation::count(7), 1u);
}

} // namespace
