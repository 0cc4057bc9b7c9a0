#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <SFML/System/Time.hpp>

#include "platform/steam/CallbackHandle.hpp"
#include "res/SteamApps.hpp"

namespace kvn::leaderboards
{
class SteamLeaderboardProvider;
}

namespace kvn::steam
{

class P2PMessageDispatcher;
class RelayEventDispatcher;
class SteamAuthTicketProvider;
class SteamInput;
class SteamUserStatistics;
class SteamWorkshop;

// The process's one link to Steam: owns the Steam services, pumps the callbacks once per frame,
// releases finished call results on the frame after their delivery, keeps the encrypted app
// ticket and holds the platform shutdown back until its keep-alive deadline. At most one object
// lives at a time; the platform itself is started by the first successful create() and stopped
// once by shutdown(), after which it cannot start again. Main thread only.
class SteamAPI
{
public:
    // Starts the platform when needed (writing or checking "steam_appid.txt" first) and makes the
    // object; none when the platform was shut down, failed to start or an object already lives.
    static std::unique_ptr<SteamAPI> create(std::uint32_t appID, bool steamInputEnabled);
    // Stops the platform once, after waiting for the live object's keep-alive deadline.
    static void shutdown();
    static std::uint32_t getAppID();
    // The signed-in user.
    static std::uint64_t getSteamID();
    // Writes "steam_appid.txt" in the working directory when it is missing, else compares it.
    static void ensureAppIdFile(std::uint32_t appID);
    // The platform's warnings: severity 0 at info level, the others at warning level.
    static void onWarningMessage(int severity, const char* text);

    ~SteamAPI();
    SteamAPI(const SteamAPI&) = delete;
    SteamAPI& operator=(const SteamAPI&) = delete;

    // Once per tick: callbacks, Steam Input, the workshop, the peer-to-peer poll, then the
    // release of finished call results.
    void runFrame();
    // The platform is not shut down before now + duration (an earlier deadline only moves later).
    void keepAliveFor(sf::Time duration);
    sf::Time getKeepAliveDeadline() const { return keepAliveDeadline; }

    P2PMessageDispatcher& getP2PMessageDispatcher() { return *p2pDispatcher; }
    kvn::leaderboards::SteamLeaderboardProvider& getLeaderboardProvider() { return *leaderboardProvider; }
    SteamUserStatistics& getUserStatistics() { return *userStatistics; }
    // Null when Steam Input is switched off for the run.
    SteamInput* getInput() { return input.get(); }
    SteamWorkshop& getWorkshop() { return *workshop; }
    SteamAuthTicketProvider& getAuthTicketProvider() { return *authTicketProvider; }
    // The app id and install folders, for the resource side.
    AbstractSteamApps& getApps() { return *apps; }

    // Keeps a weak reference; a done handle is released by the next frame's pruning.
    void addPendingHandle(const priv::CallbackHandlePtr& handle);
    // Holds the handle until it is done, then drops it like the pending ones: for a request whose
    // answer must still be handled after the object that made it is gone.
    void keepUntilDone(priv::CallbackHandlePtr handle);

    // Asks for an encrypted app ticket sealing `data`; false when the request was not sent. The
    // answer arrives in a later frame; a new request forgets the earlier one.
    bool requestAppTicket(const std::vector<std::uint8_t>& data);
    bool isAppTicketReceived() const { return appTicketReceived; }
    bool isAppTicketFailed() const { return appTicketFailed; }
    std::vector<std::uint8_t> getAppTicket() const { return appTicket; }

    // The process-wide platform state. Tests that simulate several processes in one swap it
    // per simulated process; nothing else touches it.
    struct ProcessState
    {
        SteamAPI* instance = nullptr;
        bool initialised = false;
        bool shutDown = false;
        // Lobby clients and servers counted per lobby.
        std::map<std::uint64_t, std::uint64_t> participation;
    };
    static ProcessState exchangeProcessState(ProcessState state);

private:
    explicit SteamAPI(bool steamInputEnabled);
    void onAppTicket(const void* data, bool ioFailure);
    void setAppTicket(std::vector<std::uint8_t> bytes);

    std::unique_ptr<P2PMessageDispatcher> p2pDispatcher;
    std::unique_ptr<kvn::leaderboards::SteamLeaderboardProvider> leaderboardProvider;
    std::unique_ptr<SteamUserStatistics> userStatistics;
    std::unique_ptr<RelayEventDispatcher> relayDispatcher;
    std::unique_ptr<SteamInput> input;
    std::unique_ptr<SteamWorkshop> workshop;
    std::unique_ptr<SteamAuthTicketProvider> authTicketProvider;
    std::vector<std::weak_ptr<priv::AbstractCallbackHandle>> pendingHandles;
    std::vector<priv::CallbackHandlePtr> keptHandles;
    bool appTicketReceived = false;
    bool appTicketFailed = false;
    std::vector<std::uint8_t> appTicket;
    priv::CallbackHandlePtr appTicketHandle;
    sf::Time keepAliveDeadline;
    std::unique_ptr<AbstractSteamApps> apps;

    static SteamAPI* instance;
    static bool initialised;
    static bool shutDown;
};

} // namespace kvn::steam
