#pragma once

// One simulated Galaxy process per test: its own stand-in context (signed-in user,
// registrations, answers, journal), the test world, a held Galaxy clock, and a fresh copy of the Galaxy API object's
// process-wide state, so each test can create and shut Galaxy down as it likes.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gog/BuildSettings.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/GogClock.hpp"
#include "platform/gog/sdk/World.hpp"

namespace gogtest
{

// Above 2^63, so a signed conversion anywhere would show.
inline constexpr std::uint64_t Alice = 18000000000000000001ull;
inline constexpr std::uint64_t Bob = 2;
inline constexpr std::uint64_t Carol = 3;

inline kvn::gog::sdk::WorldDescription testWorld()
{
    kvn::gog::sdk::WorldDescription world;
    world.users = {{Alice, "Alice", "alice-token", {Bob, Carol}, 1, true},
                   {Bob, "Bob", "", {Alice}, 0, false},
                   {Carol, std::string("Ca\0rol", 6), "", {}, 1, false}};
    world.signedInUser = Alice;
    return world;
}

class GalaxyProcess
{
public:
    GalaxyProcess() : context("test")
    {
        context.setJournalEnabled(true);
        kvn::gog::sdk::installWorld(testWorld());
        previousContext = context.makeCurrent();
        previousState = kvn::gog::GogAPI::exchangeProcessState({});
        kvn::gog::testing::freezeClock(sf::seconds(1000));
    }
    ~GalaxyProcess()
    {
        kvn::gog::testing::releaseClock();
        kvn::gog::GogAPI::exchangeProcessState(previousState);
        previousContext->makeCurrent();
        kvn::gog::sdk::installWorld(std::nullopt);
    }
    GalaxyProcess(const GalaxyProcess&) = delete;
    GalaxyProcess& operator=(const GalaxyProcess&) = delete;

    std::unique_ptr<kvn::gog::GogAPI> create()
    {
        return kvn::gog::GogAPI::create(kvn::gog::build::clientID(), kvn::gog::build::clientSecret());
    }

    // A created and signed-in object, its journal cleared.
    std::unique_ptr<kvn::gog::GogAPI> signedIn()
    {
        std::unique_ptr<kvn::gog::GogAPI> api = create();
        api->signInGalaxy();
        api->processData();
        api->processData();
        context.clearJournal();
        return api;
    }

    // The journal entries of the named functions, in order.
    std::vector<std::string> calls(const std::vector<std::string>& functions) const
    {
        std::vector<std::string> found;
        for (const std::string& entry : context.getJournal())
            for (const std::string& function : functions)
                if (entry.rfind(function + "(", 0) == 0)
                    found.push_back(entry);
        return found;
    }

    // Moves the held Galaxy clock forward.
    void advance(sf::Time amount) { kvn::gog::testing::advanceClock(amount); }

    kvn::gog::sdk::Context context;

private:
    kvn::gog::sdk::Context* previousContext = nullptr;
    kvn::gog::GogAPI::ProcessState previousState;
};

} // namespace gogtest
