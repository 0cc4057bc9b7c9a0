/*
 * Owns the process's connection to GOG Galaxy. create initialises the SDK, makes the stats and
 * leaderboard services once the stats interface exists, and registers a usable instance for
 * operational-state notices. Each sign-in call passes this object as the auth listener; on success
 * it requests stats, leaderboards and the friend list. Process-wide state lives in one static
 * record that exchangeProcessState swaps out whole, together with the state held by the
 * leaderboard and lobby modules. Listener wrappers join this object's set, and shutdown
 * unregisters them all before shutting the SDK down.
 */
#include "platform/gog/GogAPI.hpp"

#include <string.h>

#include <utility>
#include <vector>

#include "core/Logger.hpp"
#include "core/UserStatistics.hpp"
#include "core/leaderboards/NullLeaderboard.hpp"
#include "platform/gog/GogClock.hpp"
#include "platform/gog/GogLeaderboards.hpp"
#include "platform/gog/GogUserStatistics.hpp"
#include "platform/gog/net/GogLobbyClient.hpp"

namespace kvn::gog
{
    namespace
    {
        Logger& logger()
        {
            static Logger instance("GalaxyAPI");
            return instance;
        }

        GogAPI::ProcessState& processState()
        {
            static GogAPI::ProcessState state;
            return state;
        }

        void wipe(std::string& secret)
        {
            // explicit_bzero overwrites the bytes in place, which clear alone would leave in the
            // buffer; an empty string has nothing to wipe.
            if (!secret.empty())
                ::explicit_bzero(secret.data(), secret.size());
            secret.clear();
        }

        // Size of the buffer that getSessionToken copies the access token into.
        constexpr std::size_t TokenBufferSize = 2048;
    }

    GogAPI::ProcessState GogAPI::exchangeProcessState(ProcessState state)
    {
        // After the main record is swapped, the parts held by other modules are swapped too, so
        // the returned record fully describes the previous state.
        ProcessState previous = std::exchange(processState(), state);
        previous.leaderboardListValidUntil = leaderboards::GogLeaderboard::getListValidUntil();
        leaderboards::GogLeaderboard::setListValidUntil(state.leaderboardListValidUntil);
        net::gog::EndedLobbyClient ended = net::gog::exchangeEndedLobbyClient(
            {std::move(state.endedLobbyPeers), state.endedLobbyPeersUntil});
        previous.endedLobbyPeers = std::move(ended.peers);
        previous.endedLobbyPeersUntil = ended.until;
        return previous;
    }

    GogAPI::GogAPI() : statsRetryStart(now()) {}

    std::unique_ptr<GogAPI> GogAPI::create(const std::string& clientID, const std::string& clientSecret)
    {
        ProcessState& process = processState();
        // Once an instance has been registered, later calls get null and Init is not run again.
        if (process.created)
            return nullptr;

        logger().debug("Initializing Galaxy API...");
        galaxy::api::Init(galaxy::api::InitOptions(clientID.c_str(), clientSecret.c_str(), "."));

        std::unique_ptr<GogAPI> api(new GogAPI());
        api->ensureServices();
        // Without the user interface or the registrar, the object is still returned but
        // unregistered, and created stays false, so another create may try again.
        if (galaxy::api::User() && galaxy::api::ListenerRegistrar())
        {
            process.instance = api.get();
            galaxy::api::ListenerRegistrar()->Register(galaxy::api::IOperationalStateChangeListener::GetListenerType(),
                                                       static_cast<galaxy::api::IOperationalStateChangeListener*>(api.get()));
            process.created = true;
        }
        return api;
    }

    GogAPI::~GogAPI()
    {
        if (processState().instance == this)
        {
            shutdown();
            processState().instance = nullptr;
        }
        else
        {
            // Never the registered instance, so shutdown does not know it; its wrappers would
            // otherwise erase themselves from this set after it is gone.
            shuttingDown = true;
            detachListeners();
        }
        wipe(steamTicket);
    }

    void GogAPI::detachListeners()
    {
        // Iterates over a copy so that the set may change while listeners unregister.
        const std::vector<BaseListener*> copy(listeners.begin(), listeners.end());
        for (BaseListener* listener : copy)
            listener->unregister();
    }

    void GogAPI::processData()
    {
        ensureServices();
        // While stats stay unavailable, a refresh is retried at most once every 30 seconds; the
        // first wait is timed from construction.
        if (userStatistics && !userStatistics->isAvailable() && now() - statsRetryStart > sf::seconds(30))
        {
            statsRetryStart = now();
            userStatistics->refresh();
        }
        galaxy::api::ProcessData();
    }

    void GogAPI::ensureServices()
    {
        if (!userStatistics && galaxy::api::Stats())
            userStatistics = std::make_unique<GogUserStatistics>(this);
        if (!leaderboardProvider && galaxy::api::Stats())
            leaderboardProvider = std::make_unique<leaderboards::GogLeaderboardProvider>(this);
    }

    void GogAPI::shutdown()
    {
        ProcessState& process = processState();
        GogAPI* instance = process.instance;
        // Runs only for the registered instance and only once per process; after shutDown is set,
        // any further call, including the one from the destructor, returns at once.
        if (!instance || process.shutDown)
            return;
        if (galaxy::api::IListenerRegistrar* registrar = galaxy::api::ListenerRegistrar())
        {
            registrar->Unregister(galaxy::api::IAuthListener::GetListenerType(),
                                  static_cast<galaxy::api::IAuthListener*>(instance));
            registrar->Unregister(galaxy::api::IOperationalStateChangeListener::GetListenerType(),
                                  static_cast<galaxy::api::IOperationalStateChangeListener*>(instance));
        }
        // Set before detaching, so that removeListener stops erasing from the set while the
        // wrappers unregister.
        instance->shuttingDown = true;
        instance->detachListeners();
        process.shutDown = true;
        galaxy::api::Shutdown();
    }

    bool GogAPI::beginSignIn(const char* line)
    {
        if (!galaxy::api::User() || !galaxy::api::ListenerRegistrar())
        {
            logger().error("Failed to initialize Galaxy API: user API unavailable");
            return false;
        }
        signInFailed = false;
        logger().debug("{}", line);
        return true;
    }

    bool GogAPI::signInGalaxy()
    {
        if (!beginSignIn("Signing into Galaxy..."))
            return false;
        galaxy::api::User()->SignInGalaxy(false, this);
        // A true return only means the request was made; the outcome arrives later through
        // OnAuthSuccess or OnAuthFailure.
        logLastError();
        return true;
    }

    bool GogAPI::signInSteam(const std::string& ticket, const std::string& personaName)
    {
        if (!beginSignIn("Signing into Galaxy via Steam..."))
            return false;
        // The ticket and name are kept in members, so the pointers given to SignInSteam refer to
        // storage that outlives this call; the previous ticket is wiped first.
        wipe(steamTicket);
        steamTicket = ticket;
        steamPersonaName = personaName;
        galaxy::api::User()->SignInSteam(steamTicket.data(), static_cast<std::uint32_t>(steamTicket.size()),
                                         steamPersonaName.c_str(), this);
        logLastError();
        return true;
    }

    bool GogAPI::signInToken(const std::string& token)
    {
        if (!beginSignIn("Signing into Galaxy via Token..."))
            return false;
        galaxy::api::User()->SignInToken(token.c_str(), this);
        logLastError();
        return true;
    }

    std::string GogAPI::getSessionToken() const
    {
        galaxy::api::IUser* user = galaxy::api::User();
        // Returns empty until OnAuthSuccess has set signedIn, or when there is no user interface.
        if (!user || !signedIn)
            return std::string();
        std::vector<char> buffer(TokenBufferSize, '\0');
        user->GetAccessTokenCopy(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
        // strnlen bounds the length by the buffer, so a token that fills all 2048 bytes without a
        // zero is cut there; the buffer is zeroed before it is freed.
        std::string token(buffer.data(), ::strnlen(buffer.data(), buffer.size()));
        ::explicit_bzero(buffer.data(), buffer.size());
        return token;
    }

    std::uint64_t GogAPI::getUserID() const
    {
        galaxy::api::IUser* user = galaxy::api::User();
        return user ? user->GetGalaxyID() : 0;
    }

    leaderboards::AbstractLeaderboardProvider& GogAPI::getLeaderboardProvider()
    {
        if (leaderboardProvider)
            return *leaderboardProvider;
        // Without a stats interface the null provider is returned, so callers always get a
        // reference.
        return *leaderboards::getNullLeaderboardProvider();
    }

    AbstractUserStatistics& GogAPI::getUserStatistics()
    {
        if (userStatistics)
            return *userStatistics;
        return *getNullUserStatistics();
    }

    void GogAPI::logLastError()
    {
        if (const galaxy::api::IError* error = galaxy::api::GetError())
            logger().error("API error: {}", error->GetMsg());
    }

    void GogAPI::addListener(BaseListener* listener) { listeners.insert(listener); }

    void GogAPI::removeListener(BaseListener* listener)
    {
        // During shutdown the set is left alone while detachListeners walks its copy.
        if (!shuttingDown)
            listeners.erase(listener);
    }

    void GogAPI::OnAuthSuccess()
    {
        signedIn = true;
        signInFailed = false;
        logger().debug("Galaxy API authentication successful");
        if (galaxy::api::IStats* stats = galaxy::api::Stats())
        {
            logger().debug("Requesting user stats...");
            stats->RequestUserStatsAndAchievements(0, nullptr);
            logLastError();
            stats->RequestLeaderboards(nullptr);
            logLastError();
        }
        if (galaxy::api::IFriends* friends = galaxy::api::Friends())
        {
            logger().debug("Requesting friends list...");
            friends->RequestFriendList();
            logLastError();
        }
    }

    void GogAPI::OnAuthFailure(int reason)
    {
        // Only sets the flag; the next beginSignIn clears it again.
        signInFailed = true;
        logger().warn("Authentication failure (error code {})", reason);
    }

    void GogAPI::OnAuthLost() { logger().info("Galaxy authentication lost"); }

    void GogAPI::OnOperationalStateChanged(std::uint32_t state)
    {
        logger().debug("Operational state changed: {}", state);
    }
}
