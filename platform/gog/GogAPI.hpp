#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <SFML/System/Time.hpp>

#include "platform/gog/sdk/GalaxyApi.hpp"

namespace kvn
{
    class AbstractUserStatistics;
}

namespace kvn::leaderboards
{
    class AbstractLeaderboardProvider;
    class GogLeaderboardProvider;
}

namespace kvn::gog
{
    class GogUserStatistics;

    // The base of every engine object that receives Galaxy listener calls: the Galaxy API object
    // detaches them all at shutdown.
    class BaseListener
    {
    public:
        virtual ~BaseListener() = default;
        // Leaves the Galaxy API object's listener set and the listener registrar; a second call
        // does nothing.
        virtual void unregister() = 0;
    };

    // The process's connection to GOG Galaxy: initialises the library once per process, signs the
    // user in, pumps the library once per frame, keeps every live listener wrapper so that
    // shutdown can detach them all, and shuts the library down once. Main thread only; the
    // library's callbacks arrive inside processData.
    class GogAPI : public galaxy::api::IAuthListener, public galaxy::api::IOperationalStateChangeListener
    {
    public:
        // Empty when an object was already created (and registered) in this process. An object
        // made while the user interface or the listener registrar is missing is not registered:
        // shutdown ignores it and a later create initialises the library again.
        static std::unique_ptr<GogAPI> create(const std::string& clientID, const std::string& clientSecret);
        ~GogAPI() override;

        GogAPI(const GogAPI&) = delete;
        GogAPI& operator=(const GogAPI&) = delete;

        // Once per frame: the missing services, the statistics retry, then the library's pump.
        void processData();
        // Creates the Galaxy services that are still missing.
        void ensureServices();
        // Process-wide and once: detaches the registered object's listeners and shuts the
        // library down.
        static void shutdown();

        // True when the request was handed to the library; the outcome arrives later.
        bool signInGalaxy();
        bool signInSteam(const std::string& ticket, const std::string& personaName);
        bool signInToken(const std::string& token);

        bool hasSignInFailed() const { return signInFailed; }
        // The signed-in user's token; "" before a sign-in succeeded or without the user interface.
        std::string getSessionToken() const;
        // The signed-in user's identity; 0 without the user interface.
        std::uint64_t getUserID() const;

        // The Galaxy services when they exist, else the null ones.
        leaderboards::AbstractLeaderboardProvider& getLeaderboardProvider();
        AbstractUserStatistics& getUserStatistics();

        // Logs the library's last error, if any, as "API error: {}".
        static void logLastError();

        void addListener(BaseListener* listener);
        // Does nothing once shutdown has begun (shutdown walks a copy of the set).
        void removeListener(BaseListener* listener);

        // Process-wide state, exchanged by tests only (production never calls it).
        struct ProcessState
        {
            bool created = false;
            GogAPI* instance = nullptr;
            bool shutDown = false;
            // Microseconds of the Galaxy clock up to which the leaderboard list counts as fresh.
            std::int64_t leaderboardListValidUntil = 0;
            // The peers of the last channel-0 lobby client that ended, and until when what they
            // send may still be meant for it (net::gog::GogLobbyClient).
            std::vector<std::uint64_t> endedLobbyPeers;
            sf::Time endedLobbyPeersUntil;
        };
        static ProcessState exchangeProcessState(ProcessState state);

    private:
        GogAPI();

        bool beginSignIn(const char* line);
        // Detaches every wrapper still in the set.
        void detachListeners();

        void OnAuthSuccess() override;
        void OnAuthFailure(int reason) override;
        void OnAuthLost() override;
        void OnOperationalStateChanged(std::uint32_t state) override;

        std::unique_ptr<leaderboards::GogLeaderboardProvider> leaderboardProvider;
        std::unique_ptr<GogUserStatistics> userStatistics;
        bool signedIn = false;
        bool signInFailed = false;
        bool shuttingDown = false;
        std::unordered_set<BaseListener*> listeners;
        // Wiped when replaced and when the object goes.
        std::string steamTicket;
        std::string steamPersonaName;
        // Start of the statistics retry period, on the Galaxy clock.
        sf::Time statsRetryStart;
    };

    // A Galaxy listener interface I with the bookkeeping every engine listener needs: it enters
    // the owner's listener set when made and, registered globally or not, leaves it and the
    // listener registrar when unregistered or destroyed, so the library never calls it again.
    template <class I> class Listener : public I, public BaseListener
    {
    public:
        Listener(GogAPI* owner, bool registerGlobally) : owner(owner)
        {
            owner->addListener(this);
            registered = true;
            if (registerGlobally)
                if (galaxy::api::IListenerRegistrar* registrar = galaxy::api::ListenerRegistrar())
                    registrar->Register(I::GetListenerType(), static_cast<I*>(this));
        }
        ~Listener() override { Listener::unregister(); }

        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        void unregister() override
        {
            if (!registered)
                return;
            owner->removeListener(this);
            if (galaxy::api::IListenerRegistrar* registrar = galaxy::api::ListenerRegistrar())
                registrar->Unregister(I::GetListenerType(), static_cast<I*>(this));
            registered = false;
        }

        // The listener itself, as requests take it.
        I* asListener() { return static_cast<I*>(this); }

    protected:
        GogAPI* owner;
        bool registered = false;
    };
}
