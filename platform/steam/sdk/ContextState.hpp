#pragma once

// The inside of a simulated process, shared by the flat functions and World.cpp only.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/steam/sdk/SocialState.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/sdk/WorkshopState.hpp"

namespace kvn::steam::sdk
{
struct BotsState;
struct ContextState;
struct MatchmakingState;
struct UserStatsState;
}

struct ISteamUser
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamUtils
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamApps
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamInput
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamNetworking
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamNetworkingUtils
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamNetworkingSockets
{
    kvn::steam::sdk::ContextState* state;
};
struct ISteamRemoteStorage
{
    kvn::steam::sdk::ContextState* state;
};

namespace kvn::steam::sdk
{

struct NetworkingState;

struct Registration
{
    CCallbackBase* object;
    bool callResult;
    int callbackId;
    SteamCallHandle call;
};

// An answer waiting for the next SteamAPI_RunCallbacks.
struct PendingEvent
{
    bool callResult = false;
    int callbackId = 0;
    SteamCallHandle call = 0;
    bool ioFailure = false;
    std::vector<unsigned char> data;
    // Runs just before delivery (the library's own bookkeeping of the answer).
    std::function<void()> onDelivery;
};

struct OutcomeRule
{
    Outcome outcome = Outcome::Answer;
    int result = 1;
};

struct ContextState
{
    explicit ContextState(std::string name);
    ~ContextState();

    // Initialised and not shut down: the library answers.
    bool isActive() const { return initialised && !shutDown; }
    void record(std::string entry);
    OutcomeRule ruleFor(const std::string& request) const;
    // Queues an answer for the next SteamAPI_RunCallbacks of this context.
    void raise(PendingEvent event);
    SteamCallHandle newCall();
    // Starts an asynchronous request as the rule for its kind says: 0 when refused, else a new
    // call handle. Unless the request is never answered, its answer is queued: call result
    // `callbackId` with the structure that `answer` builds from the result code (zero-filled
    // `answerSize` bytes on an I/O failure); `onAnswer`, the library's own bookkeeping, runs
    // with the result code just before a successful-or-not delivery without I/O failure.
    SteamCallHandle startRequest(const std::string& request, int callbackId, std::size_t answerSize,
                                 const std::function<std::vector<unsigned char>(int result)>& answer,
                                 std::function<void(int result)> onAnswer = {});
    void setTicket(std::vector<unsigned char> bytes);

    std::string name;
    std::shared_ptr<const WorldDescription> world;
    bool initialised = false;
    bool shutDown = false;
    std::uint32_t appID = 0;
    std::uint64_t steamID = 0;
    std::uint64_t chosenUser = 0;
    SteamUserHandle userHandle = 0;
    SteamWarningHook warningHook = nullptr;

    std::vector<Registration> registrations;
    std::deque<PendingEvent> queue;
    std::map<std::string, OutcomeRule> rules;
    bool journalEnabled = false;
    std::vector<std::string> journal;
    // The encrypted app ticket of the last successful answer.
    std::vector<unsigned char> ticket;

    InputProcessState inputState;

    ISteamUser user{this};
    ISteamUtils utils{this};
    ISteamApps apps{this};
    ISteamInput input{this};
    ISteamNetworking networking{this};
    ISteamNetworkingUtils networkingUtils{this};
    // Lobby lists and the matchmaking and friends interfaces, made on first use.
    std::shared_ptr<MatchmakingState> matchmaking;
    ISteamNetworkingSockets networkingSockets{this};
    // Peer-to-peer packets and networking sockets, made on first use.
    std::shared_ptr<NetworkingState> net;
    ISteamRemoteStorage remoteStorage{this};

    // Overlay pages, invitations and session tickets of this process.
    SocialState social;
    // Statistics, leaderboards and shared files (SdkUserStats.cpp); made on first use.
    std::shared_ptr<UserStatsState> userStats;
    WorkshopState workshop{this};
    // Whether this process is one of the world's bots, and its frame count; made on first use.
    std::shared_ptr<BotsState> bots;
};

// The statistics interface of the context for that version; null for
// other versions.
void* findUserStatsInterface(ContextState& state, const std::string& version);

// Every live context, for unregistrations that arrive while another one is current.
std::vector<ContextState*>& allContexts();

} // namespace kvn::steam::sdk
