#pragma once

// The world behind the stand-in Steam library: users, apps and install folders read from a world
// description, and one Context per simulated process (a host and a client can live in one test
// process, each with its own signed-in user, registrations and queue of answers).
//
// The library runs only when given a world: installed by installWorld, or read from the JSON
// file that the environment variable KVN_STEAM_WORLD names:
//   {
//     "app": 4242,                           // app id used when no steam_appid.txt exists
//     "apps": [{"id": 4242, "name": "Game", "installDir": "/games/game"}],
//     "users": [{"id": "76561197960265729", "name": "Alice"}],
//     "user": "76561197960265729",           // signed-in user; the first one when left out
//     "userStats": {...}                     // statistics and leaderboards (WorldUserStats.hpp)
//   }
// Ids may be numbers or decimal text. The Workshop part is described in WorldWorkshop.hpp, bots
// and persona changes in WorldBots.hpp.
//
// When KVN_STEAM_JOURNAL names a file, every journal entry of every context is appended to it
// as a line (for test games, which cannot reach the journal otherwise).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/steam/sdk/WorldMatchmaking.hpp"
#include "platform/steam/sdk/WorldSocial.hpp"
#include "platform/steam/sdk/WorldInput.hpp"
#include "platform/steam/sdk/WorldUserStats.hpp"
#include "platform/steam/sdk/WorldWorkshop.hpp"
#include "platform/steam/sdk/WorldBots.hpp"

namespace kvn::steam::sdk
{

inline constexpr const char* WorldVariable = "KVN_STEAM_WORLD";
inline constexpr const char* JournalVariable = "KVN_STEAM_JOURNAL";

struct UserInfo
{
    std::uint64_t steamID = 0;
    std::string name;
};

struct AppInfo
{
    std::uint32_t appID = 0;
    std::string name;
    std::string installDir;
};

struct WorldDescription
{
    std::uint32_t defaultApp = 0;
    std::vector<AppInfo> apps;
    std::vector<UserInfo> users;
    std::uint64_t signedInUser = 0;
    WorldMatchmaking matchmaking;
    WorldSocial social;
    InputWorld input;
    WorldUserStats userStats;
    WorldWorkshop workshop;
    WorldBots bots;

    const AppInfo* findApp(std::uint32_t appID) const;
    const UserInfo* findUser(std::uint64_t steamID) const;
};

// Reads a world description; none (with the reason in `error`) when the text is no valid one.
std::optional<WorldDescription> parseWorld(std::string_view text, std::string* error = nullptr);

// Replaces the process's world; none goes back to reading the file named by KVN_STEAM_WORLD.
void installWorld(std::optional<WorldDescription> world);
// The installed world, else the one read from KVN_STEAM_WORLD; null when there is none (the
// reason is logged).
std::shared_ptr<const WorldDescription> getWorld();

// How the library answers a kind of request (named by its flat function without the interface
// prefix, such as "RequestEncryptedAppTicket").
enum class Outcome
{
    Answer,      // answered in a later SteamAPI_RunCallbacks with the configured result code
    Refuse,      // call handle 0 at once (false for a function that answers at once)
    FailIO,      // answered with the I/O failure flag set
    NeverAnswer  // a call handle, but no answer ever arrives
};

struct ContextState;

// One simulated process. Every flat function acts on the current context; the process starts
// with a default one.
class Context
{
public:
    explicit Context(std::string name);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    static Context& current();
    // Makes this context current and answers the one that was.
    Context* makeCurrent();

    const std::string& getName() const;

    // The user SteamAPI_Init signs in (instead of the world's choice); 0 for the world's.
    void setUser(std::uint64_t steamID);
    // How requests of that kind are answered from now on; result is the result code of answers.
    void setOutcome(const std::string& request, Outcome outcome, int result = 1);
    void clearOutcomes();

    // Queues a plain callback, or the answer of a new call (whose handle is returned), for the
    // next SteamAPI_RunCallbacks of this context; nothing is queued while the library is not
    // running.
    void raiseCallback(int callbackId, std::vector<unsigned char> data);
    std::uint64_t raiseCallResult(int callbackId, std::vector<unsigned char> data, bool ioFailure = false);

    // Calls the installed warning hook, if any.
    void emitWarning(int severity, const char* text);

    bool isInitialised() const;
    bool isShutDown() const;
    // Live callback and call-result registrations.
    std::size_t getRegistrationCount() const;
    bool isCallResultRegistered(std::uint64_t call) const;

    // The journal: one entry per flat call, "Function(arguments)", in call order (byte buffers
    // such as tickets only by their length). Off unless switched on.
    void setJournalEnabled(bool enabled);
    const std::vector<std::string>& getJournal() const;
    void clearJournal();
    // Entries of the function (its full name).
    std::size_t countCalls(std::string_view function) const;

    ContextState& getState() { return *state; }

private:
    std::unique_ptr<ContextState> state;
};

} // namespace kvn::steam::sdk
