/*
 * Tests how the Galaxy wrapper object is created, shut down and signed in, over a GalaxyProcess
 * whose context journals the library calls it receives. Creation initialises the library once per
 * process and registers the object as an operational-state listener. Listener wrappers attach to
 * the object and are unregistered once, whether the object is shut down or destroyed. A sign-in
 * returns at once, but its answer only arrives in a later processData, which then requests
 * statistics, leaderboards and, when available, the friends list. Captured logs check both the
 * messages and that secrets never appear in them.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/GogAPI.hpp"
#include "support/GogTestSupport.hpp"
#include "support/LogCapture.hpp"

using galaxy::api::ILeaderboardsRetrieveListener;
using kvn::gog::GogAPI;
using kvn::gog::sdk::Interface;
using kvn::gog::sdk::Outcome;
using kvntest::LogCapture;

namespace
{

// A listener wrapper as the Galaxy services make them.
class ListRetrieval : public kvn::gog::Listener<ILeaderboardsRetrieveListener>
{
public:
    ListRetrieval(GogAPI* owner, bool global) : Listener(owner, global) {}
    // Success and failure both count, so a test can see whether any answer reached the wrapper
    // after it was unregistered.
    void OnLeaderboardsRetrieveSuccess() override { ++answers; }
    void OnLeaderboardsRetrieveFailure(int) override { ++answers; }
    int answers = 0;
};

// Counts journal entries of the form Unregister(type) for one listener type number, so a test can
// check that each listener was detached exactly once.
std::size_t unregistrations(const gogtest::GalaxyProcess& galaxy, int type)
{
    const std::vector<std::string>& journal = galaxy.context.getJournal();
    return static_cast<std::size_t>(std::count(journal.begin(), journal.end(), "Unregister(" + std::to_string(type) + ")"));
}

// --- creation and shutdown ---

TEST(GogAPITest, RegisteredCreationHappensOncePerProcess)
{
    gogtest::GalaxyProcess galaxy;
    LogCapture log({"GalaxyAPI"});
    std::unique_ptr<GogAPI> api = galaxy.create();
    ASSERT_TRUE(api);
    EXPECT_TRUE(log.has("[debug] Initializing Galaxy API..."));
    const kvn::gog::sdk::InitRecord& init = galaxy.context.getInitRecord();
    EXPECT_EQ(init.clientID, kvn::gog::build::clientID());
    EXPECT_EQ(init.clientSecret, kvn::gog::build::clientSecret());
    EXPECT_EQ(init.configFilePath, ".");
    EXPECT_TRUE(init.otherOptionsEmpty);
    // The object registers itself under type 20 as an operational-state listener; the shutdown
    // test counts unregistrations of that same number.
    EXPECT_TRUE(galaxy.context.isRegistered(20, static_cast<galaxy::api::IOperationalStateChangeListener*>(api.get())));

    // A second creation in the same process returns nothing and makes no library call at all, not
    // even Init.
    galaxy.context.clearJournal();
    EXPECT_FALSE(galaxy.create());
    EXPECT_TRUE(galaxy.context.getJournal().empty());
}

TEST(GogAPITest, ObjectMadeWithoutUserOrRegistrarStaysUnregistered)
{
    // With either the user or the listener-registrar interface missing, the object is still
    // returned but does not take the process's single registration: shutdown skips the library
    // Shutdown, and a later creation initialises again, so Init is counted twice.
    for (Interface missing : {Interface::User, Interface::ListenerRegistrar})
    {
        gogtest::GalaxyProcess galaxy;
        galaxy.context.setInterfaceAvailable(missing, false);
        std::unique_ptr<GogAPI> api = galaxy.create();
        ASSERT_TRUE(api);
        // Wrappers that outlive the object, as script-held ones do.
        auto wrapper = std::make_unique<ListRetrieval>(api.get(), true);

        GogAPI::shutdown();
        EXPECT_EQ(galaxy.context.countCalls("Shutdown"), 0u);
        std::unique_ptr<GogAPI> again = galaxy.create();
        EXPECT_TRUE(again);
        EXPECT_EQ(galaxy.context.countCalls("Init"), 2u);

        // The object detaches its wrappers when it goes, without shutting the library down.
        api.reset();
        galaxy.context.clearJournal();
        wrapper.reset(); // would erase itself from the freed set
        EXPECT_TRUE(galaxy.context.getJournal().empty());
        EXPECT_EQ(galaxy.context.countCalls("Shutdown"), 0u);
    }
}

TEST(GogAPITest, ShutdownDetachesEveryWrapperOnce)
{
    // The same checks run once with a second shutdown and once with the object destroyed after the
    // first shutdown; neither second step may detach anything again.
    for (bool destroyInstead : {false, true})
    {
        gogtest::GalaxyProcess galaxy;
        std::unique_ptr<GogAPI> api = galaxy.create();
        ASSERT_TRUE(api);
        auto global = std::make_unique<ListRetrieval>(api.get(), true);
        auto local = std::make_unique<ListRetrieval>(api.get(), false);
        // The wrapper is registered under type 14 as soon as it is made; unregistrations counts
        // that number below.
        EXPECT_TRUE(galaxy.context.isRegistered(14, global->asListener()));

        GogAPI::shutdown();
        if (destroyInstead)
            api.reset();
        else
            GogAPI::shutdown();
        EXPECT_EQ(unregistrations(galaxy, 14), 2u); // each wrapper once
        EXPECT_EQ(unregistrations(galaxy, 7), 1u);
        EXPECT_EQ(unregistrations(galaxy, 20), 1u);
        EXPECT_EQ(galaxy.context.countCalls("Shutdown"), 1u);
        // After shutdown the context holds no registrations at all.
        EXPECT_EQ(galaxy.context.getRegistrationCount(), 0u);

        // Wrappers and the object destroyed after shutdown must not call into the library again,
        // and this process can no longer create an object.
        galaxy.context.clearJournal();
        global.reset();
        local.reset();
        api.reset();
        EXPECT_TRUE(galaxy.context.getJournal().empty());
        EXPECT_FALSE(galaxy.create()); // the process is done with Galaxy
    }
}

TEST(GogAPITest, UnregisteredWrapperHearsNothingMore)
{
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<GogAPI> api = galaxy.create();
    // A local wrapper passed straight to Stats requests gets one answer per request once the
    // object pumps.
    ListRetrieval wrapper(api.get(), false);
    galaxy::api::Stats()->RequestLeaderboards(wrapper.asListener());
    galaxy::api::Stats()->RequestLeaderboards(wrapper.asListener());
    api->processData();
    EXPECT_EQ(wrapper.answers, 2);

    // A request still pending when the wrapper unregisters is never delivered, and unregistering
    // twice sends only one Unregister call.
    galaxy::api::Stats()->RequestLeaderboards(wrapper.asListener());
    wrapper.unregister();
    wrapper.unregister();
    api->processData();
    EXPECT_EQ(wrapper.answers, 2);
    EXPECT_EQ(unregistrations(galaxy, 14), 1u);
}

// --- sign-in ---

TEST(GogAPITest, SignInRoutes)
{
    // Each route pairs the debug line logged on start, the journal name of the library call, and a
    // function that starts that sign-in.
    struct Route
    {
        std::string line;
        std::string function;
        bool (*start)(GogAPI&);
    };
    const std::vector<Route> routes = {
        {"Signing into Galaxy...", "SignInGalaxy", [](GogAPI& api) { return api.signInGalaxy(); }},
        {"Signing into Galaxy via Steam...", "SignInSteam",
         [](GogAPI& api) { return api.signInSteam(std::string("ti\0ck", 5), "Persona"); }},
        {"Signing into Galaxy via Token...", "SignInToken", [](GogAPI& api) { return api.signInToken("refresh"); }},
    };
    for (const Route& route : routes)
    {
        SCOPED_TRACE(route.function);
        gogtest::GalaxyProcess galaxy;
        LogCapture log({"GalaxyAPI"});
        std::unique_ptr<GogAPI> api = galaxy.create();
        // The start call succeeds at once; authentication success is logged and the user ID set
        // only after processData has run.
        EXPECT_TRUE(route.start(*api));
        EXPECT_TRUE(log.has("[debug] " + route.line));
        ASSERT_EQ(galaxy.calls({route.function}).size(), 1u);
        // The journal entry ends with the listener argument, so the sign-in passes a listener to
        // receive its answer.
        EXPECT_NE(galaxy.calls({route.function})[0].find(", listener)"), std::string::npos);
        EXPECT_FALSE(log.has("Galaxy API authentication successful")); // only in a later pump
        api->processData();
        EXPECT_TRUE(log.has("[debug] Galaxy API authentication successful"));
        EXPECT_FALSE(api->hasSignInFailed());
        EXPECT_EQ(api->getUserID(), gogtest::Alice);
    }

    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<GogAPI> api = galaxy.create();
    // The Steam ticket holds a zero byte; all 5 bytes must reach the library, while the journal
    // records only its length.
    EXPECT_TRUE(api->signInSteam(std::string("ti\0ck", 5), "Persona"));
    const std::vector<unsigned char> ticket = galaxy.context.getLastSteamTicket();
    EXPECT_EQ(std::string(ticket.begin(), ticket.end()), std::string("ti\0ck", 5));
    EXPECT_EQ(galaxy.calls({"SignInSteam"}).front(), "SignInSteam(ticket 5 bytes, Persona, listener)");
}

TEST(GogAPITest, SignInWithoutUserInterfaceIsRefused)
{
    gogtest::GalaxyProcess galaxy;
    LogCapture log({"GalaxyAPI"});
    // A failed sign-in comes first, so hasSignInFailed is already set before the user interface
    // disappears.
    galaxy.context.setOutcome("SignInGalaxy", Outcome::Fail, 7);
    std::unique_ptr<GogAPI> api = galaxy.create();
    api->signInGalaxy();
    api->processData();
    ASSERT_TRUE(api->hasSignInFailed());

    // With the user interface gone, each of the three sign-ins returns false and logs the error
    // once, and the earlier failure, zero user ID and empty token stay as they were.
    galaxy.context.setInterfaceAvailable(Interface::User, false);
    EXPECT_FALSE(api->signInGalaxy());
    EXPECT_FALSE(api->signInSteam("t", "p"));
    EXPECT_FALSE(api->signInToken("t"));
    EXPECT_EQ(log.count("[error] Failed to initialize Galaxy API: user API unavailable"), 3u);
    EXPECT_TRUE(api->hasSignInFailed());
    EXPECT_EQ(api->getUserID(), 0u);
    EXPECT_EQ(api->getSessionToken(), "");
}

TEST(GogAPITest, SuccessRequestsStatisticsLeaderboardsAndFriends)
{
    // Runs with and without the friends interface; the friends-list request and its log line
    // appear only when the interface is available.
    for (bool friends : {true, false})
    {
        gogtest::GalaxyProcess galaxy;
        LogCapture log({"GalaxyAPI"});
        galaxy.context.setInterfaceAvailable(Interface::Friends, friends);
        std::unique_ptr<GogAPI> api = galaxy.create();
        api->signInGalaxy();
        EXPECT_EQ(api->getSessionToken(), ""); // not signed in yet
        api->processData();
        // Statistics and leaderboards are requested without listeners, in this order, ahead of the
        // friends list.
        std::vector<std::string> expected = {"RequestUserStatsAndAchievements(0, no listener)",
                                             "RequestLeaderboards(no listener)"};
        if (friends)
            expected.push_back("RequestFriendList()");
        EXPECT_EQ(galaxy.calls({"RequestUserStatsAndAchievements", "RequestLeaderboards", "RequestFriendList"}),
                  expected);
        EXPECT_TRUE(log.has("[debug] Requesting user stats..."));
        EXPECT_EQ(log.has("[debug] Requesting friends list..."), friends);
        EXPECT_TRUE(log.has("[debug] Operational state changed: 3"));
        // The session token can be read only after the pump that delivered the sign-in answer.
        EXPECT_EQ(api->getSessionToken(), "alice-token");
    }
}

TEST(GogAPITest, FailureAndLossOfAuthentication)
{
    gogtest::GalaxyProcess galaxy;
    LogCapture log({"GalaxyAPI"});
    std::unique_ptr<GogAPI> api = galaxy.create();
    // A failed token sign-in logs its error code, and the failed flag survives later pumps until a
    // new sign-in starts.
    galaxy.context.setOutcome("SignInToken", Outcome::Fail, 7);
    api->signInToken("refresh");
    api->processData();
    EXPECT_TRUE(log.has("[warning] Authentication failure (error code 7)"));
    EXPECT_TRUE(api->hasSignInFailed());
    api->processData();
    EXPECT_TRUE(api->hasSignInFailed());

    galaxy.context.setOutcome("SignInGalaxy", Outcome::NeverAnswer);
    api->signInGalaxy(); // a new sign-in clears the flag at once
    EXPECT_FALSE(api->hasSignInFailed());

    // Two token sign-ins, with the outcome changed between them, end after one pump with the flag
    // clear.
    api->signInToken("refresh");
    galaxy.context.setOutcome("SignInToken", Outcome::Answer);
    api->signInToken("refresh");
    api->processData();
    ASSERT_FALSE(api->hasSignInFailed());
    // Losing authentication is only logged; the session token read afterwards is unchanged.
    galaxy.context.raiseAuthLost();
    api->processData();
    EXPECT_TRUE(log.has("[info] Galaxy authentication lost"));
    EXPECT_EQ(api->getSessionToken(), "alice-token");
}

TEST(GogAPITest, LibraryErrorsAreLoggedAndSecretsAreNot)
{
    gogtest::GalaxyProcess galaxy;
    LogCapture log({"GalaxyAPI"});
    // An error set for a call is logged with its message, both for the sign-in itself and for the
    // leaderboard request made during the pump, and each is logged once.
    galaxy.context.setError("SignInSteam", "ticket rejected");
    galaxy.context.setError("RequestLeaderboards", "list busy");
    std::unique_ptr<GogAPI> api = galaxy.create();
    EXPECT_TRUE(api->signInSteam("SECRET-TICKET", "Persona"));
    EXPECT_TRUE(log.has("[error] API error: ticket rejected"));
    api->processData();
    EXPECT_TRUE(log.has("[error] API error: list busy"));
    EXPECT_EQ(log.count("API error:"), 2u);
    EXPECT_TRUE(api->signInToken("SECRET-REFRESH"));
    api->processData();
    EXPECT_EQ(api->getSessionToken(), "alice-token");

    // The Steam ticket, the refresh token, the session token and the build's client secret must
    // all be absent from the captured log, and the client secret from every journal entry.
    const std::string text = log.str();
    for (const std::string& secret :
         {std::string("SECRET-TICKET"), std::string("SECRET-REFRESH"), std::string("alice-token"), kvn::gog::build::clientSecret()})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    for (const std::string& entry : galaxy.context.getJournal())
        EXPECT_EQ(entry.find(kvn::gog::build::clientSecret()), std::string::npos);
}

} // namespace
