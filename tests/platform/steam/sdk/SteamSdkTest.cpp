#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/CallbackHandle.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/steam/sdk/World.hpp"
#include "platform/steam/support/SteamTestSupport.hpp"
#include "support/TempDir.hpp"

using namespace kvn::steam::sdk;

namespace
{

TEST(SteamSdkTest, WorldDescriptions)
{
    std::string error;
    const auto world = parseWorld(R"({"app": 4242, "apps": [{"id": 4242, "name": "Game", "installDir": "/g"}, {"id": "480"}],
        "users": [{"id": "76561197960265729", "name": "Alice"}, {"id": 76561197960265730}], "user": "76561197960265730"})",
                                  &error);
    ASSERT_TRUE(world) << error;
    EXPECT_EQ(world->defaultApp, 4242u);
    ASSERT_EQ(world->apps.size(), 2u);
    EXPECT_EQ(world->findApp(4242)->installDir, "/g");
    // An app given without a name gets an empty one.
    EXPECT_EQ(world->findApp(480)->name, "");
    EXPECT_EQ(world->findUser(76561197960265729ull)->name, "Alice");
    EXPECT_EQ(world->signedInUser, 76561197960265730ull);

    // Refused: empty text, a non-object, apps that are not a list, an app without id, id 0, an id
    // one past 32 bits (4294967296 is 2^32), an id with trailing junk, a negative id and an empty
    // signed-in user.
    const char* refused[] = {
        "",
        "[1]",
        "{\"apps\": {}}",
        "{\"apps\": [{\"name\": \"no id\"}]}",
        "{\"apps\": [{\"id\": 0}]}",
        "{\"apps\": [{\"id\": 4294967296}]}",
        "{\"users\": [{\"id\": \"12x\"}]}",
        "{\"users\": [{\"id\": -1}]}",
        "{\"user\": \"\"}",
    };
    for (const char* text : refused)
    {
        SCOPED_TRACE(text);
        error.clear();
        EXPECT_FALSE(parseWorld(text, &error));
        EXPECT_FALSE(error.empty());
    }
}

// SteamAPI_Init: the world from the file the variable names, the app from steam_appid.txt when
// there is one, and only apps and users the world knows.
TEST(SteamSdkTest, InitChecksTheWorld)
{
    kvntest::TempDir folder("kvn-steam-world");
    kvntest::writeFile(folder / "world.json", R"({"app": 7, "apps": [{"id": 7}, {"id": 8}], "users": [{"id": 5}]})");
    struct Case
    {
        const char* name;
        const char* worldFile;   // nullptr: variable unset
        const char* appIdFile;   // nullptr: none
        std::uint64_t user;
        bool started;
        std::uint32_t app;
    };
    // The app id file wins over the world's app, but only when the world lists that app; "8\n"
    // shows a trailing newline is accepted. User 0 leaves the choice to the world, whose only
    // user, 5, then signs in; user 6 is unknown.
    const Case cases[] = {
        {"world's app", "world.json", nullptr, 0, true, 7},
        {"app of the file", "world.json", "8\n", 0, true, 8},
        {"app not in the world", "world.json", "9", 0, false, 0},
        {"unknown user", "world.json", nullptr, 6, false, 0},
        {"no world", nullptr, nullptr, 0, false, 0},
        {"unreadable world", "missing.json", nullptr, 0, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        kvntest::TempDir work("kvn-steam-init");
        const auto previous = std::filesystem::current_path();
        // Each case runs in its own folder, since steam_appid.txt is looked for in the working
        // directory.
        std::filesystem::current_path(work.path());
        if (c.appIdFile)
            kvntest::writeFile("steam_appid.txt", c.appIdFile);
        if (c.worldFile)
            ::setenv(WorldVariable, (folder / c.worldFile).c_str(), 1);
        else
            ::unsetenv(WorldVariable);
        // A fresh simulated process for each case, so each Init starts from empty process state.
        kvntest::SimulatedProcess process("init");
        process.context.setUser(c.user);
        process.enter();
        EXPECT_EQ(SteamAPI_Init(), c.started);
        EXPECT_EQ(SteamAPI_ISteamUtils_GetAppID(SteamAPI_SteamUtils()), c.app);
        EXPECT_EQ(SteamAPI_ISteamUser_GetSteamID(SteamAPI_SteamUser()), c.started ? 5u : 0u);
        process.leave();
        ::unsetenv(WorldVariable);
        std::filesystem::current_path(previous);
    }
}

// Answers come only from a later SteamAPI_RunCallbacks, in the order raised; what a handler
// raises waits for the next pump.
TEST(SteamSdkTest, DeliveryOrder)
{
    kvntest::SteamEnvironment steam;
    ASSERT_TRUE(SteamAPI_Init());
    Context& sdk = steam.sdk();
    std::vector<std::string> seen;
    // Both are raised before any handler exists. They wait in the queue, and the call result still
    // reaches the handler bound to its call handle.
    const SteamCallHandle call = sdk.raiseCallResult(154, {7, 0, 0, 0});
    sdk.raiseCallback(304, {1});
    auto result = kvn::steam::priv::makeCallResultHandle(
        [&](void* data, bool) { seen.push_back("result " + std::to_string(*static_cast<unsigned char*>(data))); }, 154, 4, call);
    auto plain = kvn::steam::priv::makeCallbackHandle(
        [&](void* data, bool) {
            seen.push_back("callback " + std::to_string(*static_cast<unsigned char*>(data)));
            // Raises once, during the first pump. The new callback must not be delivered in that
            // same pump.
            if (seen.size() < 3)
                sdk.raiseCallback(304, {2});
        },
        304, 1);
    EXPECT_TRUE(seen.empty());
    SteamAPI_RunCallbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"result 7", "callback 1"}));
    SteamAPI_RunCallbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"result 7", "callback 1", "callback 2"}));
}

// After the shutdown every call is a harmless no-op: no interfaces, no registrations, no answers.
TEST(SteamSdkTest, CallsAfterShutdownAreNoOps)
{
    kvntest::SteamEnvironment steam;
    ASSERT_TRUE(SteamAPI_Init());
    ISteamUser* user = SteamAPI_SteamUser();
    ASSERT_NE(user, nullptr);
    int handled = 0;
    auto plain = kvn::steam::priv::makeCallbackHandle([&](void*, bool) { ++handled; }, 304, 1);
    // A callback still pending at shutdown is dropped, not delivered later.
    steam.sdk().raiseCallback(304, {});
    SteamAPI_Shutdown();
    // Init fails again after shutdown in the same process.
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_EQ(SteamAPI_SteamUser(), nullptr);
    EXPECT_EQ(SteamAPI_SteamUtils(), nullptr);
    // The interface pointer kept from before the shutdown still answers, with zeros.
    EXPECT_EQ(SteamAPI_ISteamUser_GetSteamID(user), 0u);
    EXPECT_EQ(SteamAPI_ISteamUser_RequestEncryptedAppTicket(user, "x", 1), 0u);
    auto late = kvn::steam::priv::makeCallbackHandle([&](void*, bool) { ++handled; }, 304, 1);
    steam.sdk().raiseCallback(304, {});
    SteamAPI_RunCallbacks();
    EXPECT_EQ(handled, 0);
    plain.reset();
    late.reset();
    // Neither handle, the one made before shutdown or the one made after, leaves a registration
    // behind once reset.
    EXPECT_EQ(steam.sdk().getRegistrationCount(), 0u);
}

} // namespace
