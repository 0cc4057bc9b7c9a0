/*
 * Drives kvn::steam::SteamAPI against a simulated Steam SDK and checks its lifecycle, its
 * steam_appid.txt handling, the order of the SDK calls it makes and the encrypted app ticket flow.
 * Each test builds a kvntest::SteamEnvironment, whose sdk() context journals every SDK call so
 * tests can compare or count them, and a LogCapture that collects the lines of the named log
 * channels. SteamAPI::create hands out one object at a time and starts the SDK once per
 * environment. SteamAPI::shutdown is static and final, so any later create fails. Asynchronous
 * answers arrive only through runFrame, so ticket checks run a frame between the request and the
 * result.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Clock.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::sdk::Outcome;
using kvntest::LogCapture;

namespace
{

// --- creation and shutdown ---

TEST(SteamAPITest, OneObjectAtATimeAndTheStandInStartsOnce)
{
    // Declared first so that it outlives the log capture and the SteamAPI objects declared after
    // it, which are destroyed in reverse order.
    kvntest::SteamEnvironment steam;
    LogCapture log({"SteamAPI"});
    // The first argument is the app ID, where 0 skips the steam_appid.txt step (see AppIdFile),
    // and the second switches Steam Input on (see SteamInputSwitchedOff).
    std::unique_ptr<SteamAPI> first = SteamAPI::create(0, false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(log.has("[debug] Steam API initialized successfully"));
    EXPECT_EQ(SteamAPI::getAppID(), kvntest::TestAppID);
    EXPECT_EQ(SteamAPI::getSteamID(), kvntest::Alice);

    // While the first object lives, a second create returns null and only logs a warning.
    EXPECT_FALSE(SteamAPI::create(0, false));
    EXPECT_TRUE(log.has("[warning] Steam API is already in use"));

    // Destroying the object frees the single slot but does not shut the SDK down, so the next
    // create succeeds without a second SteamAPI_Init.
    first.reset();
    std::unique_ptr<SteamAPI> second = SteamAPI::create(0, false);
    EXPECT_TRUE(second);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_Init"), 1u);
}

TEST(SteamAPITest, FailedStartIsTriedAgainByTheNextCreate)
{
    kvntest::SteamEnvironment steam;
    // With no world installed, SteamAPI_Init fails.
    kvn::steam::sdk::installWorld(std::nullopt); // no world: the stand-in does not run
    LogCapture log({"SteamAPI"});
    // A failed start is not remembered as final: once a world is installed, the next create calls
    // SteamAPI_Init again, which gives the count of 2.
    EXPECT_FALSE(SteamAPI::create(0, true));
    EXPECT_TRUE(log.has("[error] Failed to initialize Steam API"));

    kvn::steam::sdk::installWorld(kvntest::testWorld());
    EXPECT_TRUE(SteamAPI::create(0, false));
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_Init"), 2u);
}

TEST(SteamAPITest, ShutdownHappensOnceAndIsFinal)
{
    kvntest::SteamEnvironment steam;
    LogCapture log({"SteamAPI"});
    // Calling shutdown before any create makes no SDK call.
    SteamAPI::shutdown(); // never started: nothing to do
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_Shutdown"), 0u);

    ASSERT_TRUE(SteamAPI::create(0, false));
    SteamAPI::shutdown();
    // The repeated shutdown is a no-op, leaving one SDK Shutdown call and one log line.
    SteamAPI::shutdown();
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_Shutdown"), 1u);
    EXPECT_EQ(log.count("Shutting down Steam API..."), 1u);

    // The journal is cleared so the empty journal afterwards proves that a create after shutdown
    // touches the SDK not at all, not even SteamAPI_Init.
    steam.sdk().clearJournal();
    EXPECT_FALSE(SteamAPI::create(0, false));
    EXPECT_TRUE(log.has("[warning] Steam API has already been shut down"));
    EXPECT_TRUE(steam.sdk().getJournal().empty());
}

TEST(SteamAPITest, ShutdownWaitsForTheKeepAliveDeadline)
{
    kvntest::SteamEnvironment steam;
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    ASSERT_TRUE(api);
    // keepAliveFor keeps the later of the two deadlines, so the 10 ms call leaves the one set
    // about 150 ms ahead.
    api->keepAliveFor(sf::milliseconds(150));
    api->keepAliveFor(sf::milliseconds(10)); // an earlier deadline never shortens the wait
    const sf::Time deadline = api->getKeepAliveDeadline();
    SteamAPI::shutdown();
    // shutdown blocks until process time has reached the deadline of the still-living object, and
    // only then shuts the SDK down.
    EXPECT_GE(getProcessTime(), deadline);
    EXPECT_TRUE(steam.sdk().isShutDown());
}

TEST(SteamAPITest, ShutdownDoesNotWaitWithoutObjectOrForAPastDeadline)
{
    for (bool keepObject : {false, true})
    {
        SCOPED_TRACE(keepObject);
        kvntest::SteamEnvironment steam;
        std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
        ASSERT_TRUE(api);
        // The true case sets a zero keep-alive whose deadline has already passed. The false case
        // sets 30 s but then drops the object. Either way shutdown must return well inside the 5 s
        // bound.
        api->keepAliveFor(sf::seconds(keepObject ? 0.f : 30.f));
        if (!keepObject)
            api.reset(); // the deadline went with the object
        const sf::Time start = getProcessTime();
        SteamAPI::shutdown();
        EXPECT_LT(getProcessTime() - start, sf::seconds(5));
    }
}

// --- steam_appid.txt ---

TEST(SteamAPITest, AppIdFile)
{
    // One row per start state: the file content before the call, the app ID passed, a log line
    // that must appear and the file content expected afterwards.
    struct Case
    {
        const char* existing; // nullptr: no file
        std::uint32_t appID;
        const char* logged;
        const char* afterwards; // nullptr: still no file
    };
    // A missing file gets "4242" without a newline. Surrounding whitespace still counts as a match
    // and the file is left as it was. A different ID only warns and keeps the file. App ID 0 skips
    // the step even when the file holds "junk".
    const Case cases[] = {
        {nullptr, 4242, "[info] Successfully wrote AppID '4242'", "4242"},
        {"4242\n", 4242, "[debug] Found matching AppID '4242'", "4242\n"},
        {" 4242 ", 4242, "[debug] Found matching AppID '4242'", " 4242 "},
        {"4243", 4242, "[warning] Found mismatched AppID '4243'", "4243"},
        {nullptr, 0, "[debug] Skipping AppID generation", nullptr},
        {"junk", 0, "[debug] Skipping AppID generation", "junk"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logged);
        // ensureAppIdFile works on the relative name steam_appid.txt, so each case switches into
        // its own temporary folder. EXPECT macros never return early, so the working directory is
        // always restored at the end of the loop.
        kvntest::TempDir folder("kvn-appid");
        const std::filesystem::path previous = std::filesystem::current_path();
        std::filesystem::current_path(folder.path());
        if (c.existing)
            kvntest::writeFile("steam_appid.txt", c.existing);
        LogCapture log({"SteamAPI"});
        SteamAPI::ensureAppIdFile(c.appID);
        // On failure, the whole captured log is printed to show which line appeared instead.
        EXPECT_TRUE(log.has(c.logged)) << log.str();
        if (c.afterwards)
            EXPECT_EQ(kvntest::readFile("steam_appid.txt"), c.afterwards);
        else
            EXPECT_FALSE(std::filesystem::exists("steam_appid.txt"));
        std::filesystem::current_path(previous);
    }
}

TEST(SteamAPITest, AppIdFileThatCannotBeWrittenIsOnlyLogged)
{
    kvntest::SteamEnvironment steam;
    // A working folder that no longer exists: nothing can be created in it, even by root.
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(steam.folder / "gone");
    LogCapture log({"SteamAPI"});
    // A failed write of the app ID file is logged as a warning with the ID (4242 for TestAppID),
    // and create still succeeds.
    EXPECT_TRUE(SteamAPI::create(kvntest::TestAppID, false));
    EXPECT_TRUE(log.has("[warning] Failed to write AppID '4242' to file 'steam_appid.txt'")) << log.str();
}

// --- what the object does with the platform, in order ---

TEST(SteamAPITest, ConstructionFrameAndDestructionOrder)
{
    kvntest::SteamEnvironment steam;
    LogCapture log({"SteamAPI", "RelayEventDispatcher"});
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, true);
    ASSERT_TRUE(api);
    ASSERT_NE(api->getInput(), nullptr);
    // The services' lasting callbacks aside, in order.
    std::vector<std::string> journal = steam.sdk().getJournal();
    // The lasting callbacks (163 is the one the auth ticket tests raise) are only checked for
    // presence and then removed, so that the rest of the journal can be compared as an exact
    // sequence.
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_RegisterCallback(163)"), journal.end());
    EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_RegisterCallback(738)"), journal.end());
    std::erase_if(journal, [](const std::string& entry) { return entry.rfind("SteamAPI_RegisterCallback(", 0) == 0; });
    // Init comes first, then the warning hook and relay network access; Steam Input is initialised
    // and queried for a glyph only because create was given true.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"SteamAPI_Init()", "SteamAPI_ISteamUtils_SetWarningMessageHook()",
                                        "SteamAPI_ISteamNetworkingUtils_InitRelayNetworkAccess()", "SteamAPI_ISteamInput_Init(true)",
                                        "SteamAPI_ISteamInput_GetGlyphPNGForActionOrigin(153, 0, 1)"}));
    EXPECT_TRUE(log.has("[debug] Initializing Steam Datagram Relay..."));
    EXPECT_FALSE(log.has("Steam Input disabled by launch parameter"));

    // A delivered call result shows where the pruning runs.
    const SteamCallHandle call = steam.sdk().raiseCallResult(154, {1, 0, 0, 0});
    auto handle = kvn::steam::priv::makeCallResultHandle([](void*, bool) {}, 154, 4, call);
    api->addPendingHandle(handle);
    steam.sdk().clearJournal();
    api->runFrame();
    // Within one frame: callbacks run first, then the Steam Input frame and controller query, then
    // the P2P check on channel 0, and the unregistering of delivered handles comes last.
    EXPECT_EQ(steam.sdk().getJournal(),
              (std::vector<std::string>{"SteamAPI_RunCallbacks()", "SteamAPI_ISteamInput_RunFrame(true)",
                                        "SteamAPI_ISteamInput_GetConnectedControllers()",
                                        "SteamAPI_ISteamNetworking_IsP2PPacketAvailable(0)",
                                        "SteamAPI_UnregisterCallResult(" + std::to_string(call) + ")"}));

    // Destruction forgets the pending app ticket request first and leaves the platform running.
    ASSERT_TRUE(api->requestAppTicket({1, 2, 3}));
    steam.sdk().clearJournal();
    api.reset();
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_UnregisterCallResult"), 1u);
    EXPECT_EQ(steam.sdk().getRegistrationCount(), 0u);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_Shutdown"), 0u);
    EXPECT_TRUE(SteamAPI::create(0, true)); // the instance pointer was cleared
}

TEST(SteamAPITest, SteamInputSwitchedOff)
{
    kvntest::SteamEnvironment steam;
    LogCapture log({"SteamAPI"});
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    ASSERT_TRUE(api);
    // With Steam Input off, getInput is null, and runFrame skips every Steam Input call.
    EXPECT_EQ(api->getInput(), nullptr);
    EXPECT_TRUE(log.has("[info] Steam Input disabled by launch parameter"));
    api->runFrame();
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamInput_Init"), 0u);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamInput_RunFrame"), 0u);
}

TEST(SteamAPITest, WarningHookLevels)
{
    kvntest::SteamEnvironment steam;
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    ASSERT_TRUE(api);
    LogCapture log({"SteamAPI"});
    // Level 0 is logged as info and level 1 as warning. The braces come out verbatim, so the
    // message is not treated as a format string.
    steam.sdk().emitWarning(0, "just so you know {}");
    steam.sdk().emitWarning(1, "something is off");
    EXPECT_TRUE(log.has("[info] just so you know {}"));
    EXPECT_TRUE(log.has("[warning] something is off"));
}

TEST(SteamAPITest, AppsForTheResourceSide)
{
    kvntest::SteamEnvironment steam;
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    ASSERT_TRUE(api);
    kvn::steam::AbstractSteamApps& apps = api->getApps();
    EXPECT_EQ(apps.getAppID(), kvntest::TestAppID);
    char buffer[64];
    // The returned length counts the terminating null: 16 bytes, matched by the explicit "\0" in
    // the expected string. For another app ID the call returns 0.
    const std::uint32_t length = apps.getAppInstallDir(kvntest::TestAppID, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer, length), std::string("/games/kvn test\0", 16));
    EXPECT_EQ(apps.getAppInstallDir(480, buffer, sizeof(buffer)), 0u);
}

// --- the encrypted app ticket ---

struct TicketRun
{
    // Members are built in declaration order, so the environment and log exist before create runs,
    // and the api is destroyed first.
    kvntest::SteamEnvironment steam;
    LogCapture log{{"SteamAPI", "SteamStandIn"}};
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    // 11 bytes, the size the journal check reports.
    const std::vector<std::uint8_t> secret = {'s', 'e', 'c', 'r', 'e', 't', '-', 'd', 'a', 't', 'a'};
};

TEST(SteamAPITest, AppTicketOutcomes)
{
    struct Case
    {
        const char* name;
        Outcome outcome;
        int result;
        bool copyFails;
        const char* logged; // nullptr: a ticket arrives
    };
    // The I/O failure is logged as -1. A failed copy logs result 1 even though the answer was a
    // success, because GetEncryptedAppTicket is refused. A refusal from Steam logs its result, 2.
    const Case cases[] = {
        {"success", Outcome::Answer, 1, false, nullptr},
        {"I/O failure", Outcome::FailIO, 1, false, "[error] Failed to retrieve app ticket (-1)"},
        {"failed copy", Outcome::Answer, 1, true, "[error] Failed to retrieve app ticket (1)"},
        {"refused by Steam", Outcome::Answer, 2, false, "[error] Failed to retrieve app ticket (2)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TicketRun run;
        ASSERT_TRUE(run.api);
        run.steam.sdk().setOutcome("RequestEncryptedAppTicket", c.outcome, c.result);
        if (c.copyFails)
            run.steam.sdk().setOutcome("GetEncryptedAppTicket", Outcome::Refuse);
        ASSERT_TRUE(run.api->requestAppTicket(run.secret));
        // Until a frame runs, neither success nor failure is known.
        EXPECT_FALSE(run.api->isAppTicketReceived()); // only in a later frame
        run.api->runFrame();
        // "Received" becomes true for failures too; only isAppTicketFailed tells the outcomes
        // apart, and a failure leaves the ticket empty.
        EXPECT_TRUE(run.api->isAppTicketReceived());
        EXPECT_EQ(run.api->isAppTicketFailed(), c.logged != nullptr);
        if (c.logged)
        {
            EXPECT_TRUE(run.log.has(c.logged)) << run.log.str();
            EXPECT_TRUE(run.api->getAppTicket().empty());
        }
        else
        {
            const std::vector<std::uint8_t> ticket = run.api->getAppTicket();
            ASSERT_FALSE(ticket.empty());
            const std::string text(ticket.begin(), ticket.end());
            // The simulated SDK puts the reversed secret inside the ticket. The ticket therefore
            // contains it, while the log must hold neither the ticket nor the secret in either
            // order.
            EXPECT_FALSE(run.log.has(text));
            EXPECT_FALSE(run.log.has("secret-data"));
            EXPECT_FALSE(run.log.has("atad-terces")); // the stand-in seals the data reversed
            EXPECT_TRUE(text.find("atad-terces") != std::string::npos);
        }
        const std::vector<std::string>& journal = run.steam.sdk().getJournal();
        EXPECT_NE(std::find(journal.begin(), journal.end(), "SteamAPI_ISteamUser_RequestEncryptedAppTicket(11 bytes)"),
                  journal.end());
    }
}

TEST(SteamAPITest, AppTicketRequestsReplaceEachOther)
{
    TicketRun run;
    ASSERT_TRUE(run.api);
    kvn::steam::sdk::Context& sdk = run.steam.sdk();

    // Refused at once: false, nothing registered (beyond the session tickets' own callback).
    const std::size_t base = sdk.getRegistrationCount();
    sdk.setOutcome("RequestEncryptedAppTicket", Outcome::Refuse);
    // An immediate refusal returns false and registers no call result.
    EXPECT_FALSE(run.api->requestAppTicket(run.secret));
    EXPECT_EQ(sdk.getRegistrationCount(), base);

    // A failed answer, then a success: the ticket is there again.
    sdk.setOutcome("RequestEncryptedAppTicket", Outcome::Answer, 2);
    ASSERT_TRUE(run.api->requestAppTicket(run.secret));
    run.api->runFrame();
    EXPECT_TRUE(run.api->isAppTicketFailed());
    sdk.clearOutcomes();
    ASSERT_TRUE(run.api->requestAppTicket(run.secret));
    // A new request clears the failed flag at once, before its own answer comes.
    EXPECT_FALSE(run.api->isAppTicketFailed());
    run.api->runFrame();
    EXPECT_TRUE(run.api->isAppTicketReceived());
    EXPECT_FALSE(run.api->isAppTicketFailed());
    EXPECT_FALSE(run.api->getAppTicket().empty());

    // A second request drops the first one's handle: the first answer (a failure) never arrives.
    sdk.setOutcome("RequestEncryptedAppTicket", Outcome::Answer, 2);
    ASSERT_TRUE(run.api->requestAppTicket(run.secret));
    sdk.setOutcome("RequestEncryptedAppTicket", Outcome::NeverAnswer);
    ASSERT_TRUE(run.api->requestAppTicket(run.secret));
    // Only one registration above the base after two requests shows that the first request's
    // handle was dropped.
    EXPECT_EQ(sdk.getRegistrationCount(), base + 1);
    // The second request is never answered, so after three frames nothing is received or failed.
    // The one logged failure is the earlier one.
    for (int frame = 0; frame < 3; ++frame)
        run.api->runFrame();
    EXPECT_FALSE(run.api->isAppTicketReceived());
    EXPECT_FALSE(run.api->isAppTicketFailed());
    EXPECT_EQ(run.log.count("Failed to retrieve app ticket"), 1u);
}

// --- two users in one test process ---

TEST(SteamAPITest, TwoSimulatedProcessesKeepTheirOwnUserAndState)
{
    // The environment acts as the host process, and the client is a second simulated process with
    // Bob as its user.
    kvntest::SteamEnvironment steam; // the host, Alice
    kvntest::SimulatedProcess client("client");
    client.context.setUser(kvntest::Bob);

    std::unique_ptr<SteamAPI> host = SteamAPI::create(0, false);
    ASSERT_TRUE(host);
    ASSERT_TRUE(host->requestAppTicket({1}));

    // leave and enter switch which process's SDK state is current. The single-instance rule is per
    // process, so the guest's create succeeds.
    steam.process.leave();
    client.enter();
    std::unique_ptr<SteamAPI> guest = SteamAPI::create(0, false); // no "already in use" here
    ASSERT_TRUE(guest);
    EXPECT_EQ(SteamAPI::getSteamID(), kvntest::Bob);
    guest->runFrame(); // the host's answer is not delivered here
    // Shutdown reaches only the client process, so the host's SDK is still running when it is
    // checked later.
    SteamAPI::shutdown();
    client.leave();

    steam.process.enter();
    EXPECT_EQ(SteamAPI::getSteamID(), kvntest::Alice);
    EXPECT_FALSE(host->isAppTicketReceived());
    host->runFrame();
    EXPECT_TRUE(host->isAppTicketReceived());
    EXPECT_FALSE(steam.sdk().isShutDown());
    EXPECT_FALSE(host->getAppTicket().empty());

    client.enter();
    // The guest is destroyed inside its own process, whose SDK has already been shut down.
    guest.reset(); // destroyed after its process's shutdown: unregisters harmlessly
    client.leave();
}

} // namespace
