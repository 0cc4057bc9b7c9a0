#pragma once

// Simulated processes for the Steam tests: each has its own stand-in context (signed-in user,
// registrations, answers, journal) and its own copy of the Steam API object's process-wide
// state, so a test can start and shut Steam down as often as it likes, or run two users at once.

#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/World.hpp"
#include "support/TempDir.hpp"

namespace kvntest
{

class SimulatedProcess
{
public:
    explicit SimulatedProcess(std::string name) : context(std::move(name)) { context.setJournalEnabled(true); }
    ~SimulatedProcess()
    {
        if (entered)
            leave();
    }
    SimulatedProcess(const SimulatedProcess&) = delete;
    SimulatedProcess& operator=(const SimulatedProcess&) = delete;

    // Makes this the running process until leave().
    void enter()
    {
        previousContext = context.makeCurrent();
        previousState = kvn::steam::SteamAPI::exchangeProcessState(state);
        entered = true;
    }
    void leave()
    {
        state = kvn::steam::SteamAPI::exchangeProcessState(previousState);
        previousContext->makeCurrent();
        entered = false;
    }

    kvn::steam::sdk::Context context;

private:
    kvn::steam::SteamAPI::ProcessState state;
    kvn::steam::SteamAPI::ProcessState previousState;
    kvn::steam::sdk::Context* previousContext = nullptr;
    bool entered = false;
};

inline constexpr std::uint32_t TestAppID = 4242;
inline constexpr std::uint64_t Alice = 76561197960265729ull;
inline constexpr std::uint64_t Bob = 76561197960265730ull;
// A third user, not in the test world; tests that need her add her.
inline constexpr std::uint64_t Carol = 76561197960265731ull;

// The world of the tests: app 4242 installed in "/games/kvn test", and two users.
inline kvn::steam::sdk::WorldDescription testWorld()
{
    kvn::steam::sdk::WorldDescription world;
    world.defaultApp = TestAppID;
    world.apps = {{TestAppID, "kvn test", "/games/kvn test"}, {480, "other", ""}};
    world.users = {{Alice, "Alice"}, {Bob, "Bob"}};
    return world;
}

// A temporary working folder, the test world installed and one simulated process entered.
class SteamEnvironment
{
public:
    SteamEnvironment() : process("test")
    {
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        kvn::steam::sdk::installWorld(testWorld());
        process.enter();
    }
    ~SteamEnvironment()
    {
        process.leave();
        kvn::steam::sdk::installWorld(std::nullopt);
        std::filesystem::current_path(previousFolder);
    }

    TempDir folder{"kvn-steam"};
    SimulatedProcess process;
    kvn::steam::sdk::Context& sdk() { return process.context; }

private:
    std::filesystem::path previousFolder;
};

} // namespace kvntest
