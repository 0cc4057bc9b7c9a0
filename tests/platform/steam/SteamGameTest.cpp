/*
 * Runs a kvn::SteamGame inside a platformtest::ClientGame, with and without a SteamAPI object, and
 * checks how the game wires up its Steam side. The checks cover bridge order, the null services
 * without Steam, the SteamHolder's per-frame tick, lobby search slots, cloud writes and the order
 * of teardown. The fixture's start() builds the game, puts it in the root container and resets it
 * with an init script. stop() removes it and runs one frame so the deferred release happens, and
 * the destructor calls stop(). RecordingClient and mark() put test events into the SDK journal, so
 * the order of game, network and Steam work can be read from one list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/Display.hpp"

#include "core/UserStatistics.hpp"
#include "core/leaderboards/NullLeaderboard.hpp"
#include "game/GameWindow.hpp"
#include "game/bridge/WindowBridge.hpp"
#include "net/bridge/IpcBridge.hpp"
#include "net/NetworkServerManager.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/sdk/World.hpp"
#include "platform/gog/support/GogTestSupport.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamGame.hpp"
#include "platform/steam/SteamLeaderboardProvider.hpp"
#include "platform/steam/SteamUserStatistics.hpp"
#include "platform/steam/bridge/SteamBridge.hpp"
#include "platform/steam/bridge/SteamInputBridge.hpp"
#include "platform/steam/bridge/SteamNetworkBridge.hpp"
#include "platform/steam/bridge/SteamWorkshopBridge.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "platform/support/ClientGame.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::sdk::Outcome;

namespace
{

// A message client that runs the given actions when it is pumped and when it goes.
class RecordingClient : public kvn::net::AbstractClient
{
public:
    RecordingClient(std::function<void()> onUpdate, std::function<void()> onDestroy)
        : onUpdate(std::move(onUpdate)), onDestroy(std::move(onDestroy))
    {
    }
    // Running onDestroy here puts the client's destruction into the journal, where its order
    // against other teardown steps can be checked.
    ~RecordingClient() override { onDestroy(); }
    void update() override { onUpdate(); }
    bool poll(kvn::net::Event&) override { return false; }
    bool isFinished() override { return false; }
    void send(std::vector<char>, int) override {}
    void disconnect(int) override {}
    int getState() override { return 0; }
    sf::Time getLatency() override { return sf::Time::Zero; }
    bool isMessageModeSupported(int) override { return true; }

private:
    std::function<void()> onUpdate;
    std::function<void()> onDestroy;
};

// A journalled call that stands for "this happened now" in the stand-in's journal.
void mark(std::uint64_t id)
{
    // The SDK journals this call with its ID, so mark(1) records
    // "SteamAPI_ISteamFriends_RequestUserInformation(1, true)".
    SteamAPI_ISteamFriends_RequestUserInformation(SteamAPI_SteamFriends(), id, true);
}

class SteamGameTest : public ::testing::Test
{
protected:
    // The destructor body runs before the members are destroyed, so the game is gone while the
    // environment still exists, even when a test fails early.
    ~SteamGameTest() override { stop(); }

    static constexpr const char* IdleScript = "bridge.script.setEventFunction(function() end) return true";

    void start(bool withSteam, const std::string& script = IdleScript, std::unique_ptr<kvn::gog::GogAPI> galaxy = {})
    {
        // Without Steam, api stays null. ASSERT_TRUE returns only from start, not from the calling
        // test.
        std::unique_ptr<SteamAPI> api;
        if (withSteam)
        {
            api = SteamAPI::create(0, false);
            ASSERT_TRUE(api);
        }
        client.files->setFile("scripts/init.lua", script);
        // The game takes ownership of the api.
        game = std::make_shared<kvn::SteamGame>(client.root.get(), std::move(api), nullptr);
        if (galaxy)
            game->setGogAPI(std::move(galaxy));
        client.game = game;
        client.interface->getRootContainer().add(game);
        game->setSize(64, 64);
        game->reset();
    }

    void stop()
    {
        if (!game)
            return;
        // The root panel lets its removed children go at the next frame's deferred calls.
        client.interface->getRootContainer().remove(game.get());
        client.game.reset();
        game.reset();
        client.application.runFrame();
    }

    lua::CallResult run(const std::string& code)
    {
        lua::CallResult result = client.run(code);
        // EXPECT rather than ASSERT, so the result is still returned to the caller.
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result;
    }

    kvn::steam::SteamHolder& holder() { return game->getSteamHolder(); }

    kvntest::SteamEnvironment steam;
    platformtest::ClientGame client;
    std::shared_ptr<kvn::SteamGame> game;
};

TEST_F(SteamGameTest, TheSteamBridgesFollowTheNetworkGamesAndTheWindowBridgeStaysLast)
{
    start(false);
    auto bridges = game->getScriptManager().getBridges();
    ASSERT_GE(bridges.size(), 5u);
    const std::size_t n = bridges.size();
    EXPECT_NE(dynamic_cast<lua::IPCBridge*>(bridges[n - 6].get()), nullptr) << "the network game's last bridge before mumble";
    EXPECT_NE(dynamic_cast<lua::SteamBridge*>(bridges[n - 4].get()), nullptr);
    EXPECT_NE(dynamic_cast<lua::SteamInputBridge*>(bridges[n - 3].get()), nullptr);
    EXPECT_NE(dynamic_cast<lua::SteamWorkshopBridge*>(bridges[n - 2].get()), nullptr);
    EXPECT_NE(dynamic_cast<lua::SteamNetworkBridge*>(bridges[n - 1].get()), nullptr);

    // Setting a window keeps the bridge count at n. The window bridge takes the last place, and
    // the network bridge then sits just before it.
    auto window = std::make_shared<kvn::VirtualGameWindow>(game.get());
    game->setWindow(window);
    bridges = game->getScriptManager().getBridges();
    ASSERT_EQ(bridges.size(), n);
    EXPECT_NE(dynamic_cast<lua::WindowBridge*>(bridges.back().get()), nullptr);
    EXPECT_NE(dynamic_cast<lua::SteamNetworkBridge*>(bridges[n - 2].get()), nullptr);
}

TEST_F(SteamGameTest, WithoutSteamTheNullServicesAnswerAndTheHolderRefuses)
{
    start(false);
    // Without Steam, the game hands out the null leaderboard provider and null statistics. The
    // holder throws on getSteamAPI, refuses cloud writes in both modes, and scripts see
    // isAvailable as false.
    EXPECT_EQ(game->getLeaderboardProvider(), kvn::leaderboards::getNullLeaderboardProvider());
    EXPECT_EQ(game->getUserStatistics(), kvn::getNullUserStatistics());
    EXPECT_FALSE(holder().hasSteamAPI());
    try
    {
        holder().getSteamAPI();
        ADD_FAILURE() << "no error";
    }
    catch (const Error& error)
    {
        EXPECT_EQ(error.getMessage(), "The Steam API is not available");
    }
    EXPECT_FALSE(holder().writeCloudFile("save", "data", false));
    EXPECT_FALSE(holder().writeCloudFile("save", "data", true));
    EXPECT_FALSE(run("return bridge.steam.isAvailable()").get<bool>(0));
}

TEST_F(SteamGameTest, WithSteamTheSteamServicesAnswer)
{
    start(true);
    SteamAPI& api = holder().getSteamAPI();
    // With Steam, the game's services are the api's own objects, compared by address.
    EXPECT_EQ(game->getLeaderboardProvider(), &api.getLeaderboardProvider());
    EXPECT_EQ(game->getUserStatistics(), &api.getUserStatistics());
    EXPECT_TRUE(run("return bridge.steam.isAvailable()").get<bool>(0));
}

TEST_F(SteamGameTest, TheHoldersTickRunsAfterTheGamesUpdateAndTheNetworkPump)
{
    // Each frame, the script's handler for event 1 journals a user information request for ID 2.
    start(true, "bridge.script.setEventFunction(function(e) if e == 1 then bridge.steam.getFriendUserName('2') end end) "
                "return true");
    // The network client marks ID 1 each time it is pumped.
    game->getNetworkClientManager().add(std::make_unique<RecordingClient>([] { mark(1); }, [] {}));
    steam.sdk().clearJournal();
    for (int i = 0; i < 3; ++i)
        client.application.runFrame();

    std::vector<std::string> trace;
    for (const std::string& entry : steam.sdk().getJournal())
    {
        if (entry == "SteamAPI_RunCallbacks()" || entry.rfind("SteamAPI_ISteamFriends_RequestUserInformation", 0) == 0)
            trace.push_back(entry);
    }
    // Each of the three frames must show the script's request, then the network pump's mark, then
    // RunCallbacks from the holder's tick.
    const std::vector<std::string> frame = {"SteamAPI_ISteamFriends_RequestUserInformation(2, true)",
                                            "SteamAPI_ISteamFriends_RequestUserInformation(1, true)", "SteamAPI_RunCallbacks()"};
    ASSERT_EQ(trace.size(), 3 * frame.size());
    for (std::size_t i = 0; i < trace.size(); ++i)
        EXPECT_EQ(trace[i], frame[i % frame.size()]) << "entry " << i;
}

TEST_F(SteamGameTest, ExpiredLobbySearchesGoAndTheListShrinksOnlyFromItsEnd)
{
    start(false); // the slots expire with or without Steam
    sf::Time now = sf::seconds(100);
    // The holder reads time from this clock, so the test moves time by setting now.
    holder().setClock([&now] { return now; });
    auto& slots = holder().getLobbyQuerySlots();
    auto slot = [](float expiry) {
        auto made = std::make_unique<kvn::steam::LobbyQuerySlot>();
        made->expiry = sf::seconds(expiry);
        return made;
    };
    // Expiries 110, a null slot, 130 and 120.
    slots.push_back(slot(110));
    slots.push_back(nullptr);
    slots.push_back(slot(130));
    slots.push_back(slot(120));

    now = sf::seconds(115);
    holder().tick();
    // At 115 only the first slot has expired. Its place is nulled rather than removed, because a
    // live slot still ends the list.
    ASSERT_EQ(slots.size(), 4u) << "slot numbers stay while later ones run";
    EXPECT_FALSE(slots[0]);
    EXPECT_TRUE(slots[2] && slots[3]);

    now = sf::seconds(120);
    holder().tick();
    // An expiry equal to now counts as expired, so the 120 slot goes and is trimmed from the end.
    // The 130 slot then ends the list, and the size is 3.
    ASSERT_EQ(slots.size(), 3u) << "the emptied last slot goes, the earlier empty ones with it only once they end the list";
    EXPECT_TRUE(slots[2]);

    now = sf::seconds(200);
    holder().tick();
    // At 200 every slot has expired, and the trimming from the end removes the nulls too.
    EXPECT_TRUE(slots.empty());
}

TEST_F(SteamGameTest, AnAsynchronousCloudWriteKeepsItsBytesUntilTheFrameThatReportsIt)
{
    start(true);
    const std::string bytes(5000, 'x');
    const std::size_t lasting = steam.sdk().getRegistrationCount();
    // The asynchronous write registers one callback handle and writes no file until its answer is
    // delivered.
    ASSERT_TRUE(holder().writeCloudFile("big.sav", bytes, true));
    ASSERT_EQ(holder().getCallbackHandles().size(), 1u);
    ISteamRemoteStorage* storage = SteamAPI_SteamRemoteStorage();
    EXPECT_FALSE(SteamAPI_ISteamRemoteStorage_FileExists(storage, "big.sav")) << "written when the answer comes";

    // The stand-in reads the bytes while it delivers call result 1331, as the platform would; the
    // same tick releases the handle and with it the buffer (the sanitizer sees any early free).
    holder().tick();
    EXPECT_TRUE(holder().getCallbackHandles().empty());
    // Delivery releases the handle, leaving only the lasting registrations.
    EXPECT_EQ(steam.sdk().getRegistrationCount(), lasting) << "only the services' lasting callbacks are left";
    std::string read(bytes.size(), '\0');
    EXPECT_EQ(SteamAPI_ISteamRemoteStorage_FileRead(storage, "big.sav", read.data(), static_cast<int>(read.size())), 5000);
    EXPECT_EQ(read, bytes);

    // A write that is never answered keeps its handle; a refused one answers false and keeps none.
    steam.sdk().setOutcome("FileWriteAsync", Outcome::NeverAnswer);
    ASSERT_TRUE(holder().writeCloudFile("slow.sav", "s", true));
    holder().tick();
    holder().tick();
    EXPECT_EQ(holder().getCallbackHandles().size(), 1u);
    steam.sdk().setOutcome("FileWriteAsync", Outcome::Refuse);
    EXPECT_FALSE(holder().writeCloudFile("refused.sav", "r", true));
    // The refused write adds no handle, so only the unanswered write's handle remains.
    EXPECT_EQ(holder().getCallbackHandles().size(), 1u);

    steam.sdk().clearOutcomes();
    // A synchronous write creates the file at once.
    EXPECT_TRUE(holder().writeCloudFile("now.sav", "n", false));
    EXPECT_TRUE(SteamAPI_ISteamRemoteStorage_FileExists(storage, "now.sav"));
}

TEST_F(SteamGameTest, AGameDestroyedWithoutCleanUpEndsItsLobbyConnectionsBeforeTheSteamAPIObject)
{
    start(true);
    // The client marks ID 3 as it is destroyed.
    game->getNetworkClientManager().add(std::make_unique<RecordingClient>([] {}, [] { mark(3); }));
    steam.sdk().clearJournal();
    stop();
    const auto& journal = steam.sdk().getJournal();
    const auto client = std::find(journal.begin(), journal.end(), "SteamAPI_ISteamFriends_RequestUserInformation(3, true)");
    // The ticket provider's callback goes with the Steam API object.
    const auto api = std::find(journal.begin(), journal.end(), "SteamAPI_UnregisterCallback(163)");
    ASSERT_NE(client, journal.end());
    ASSERT_NE(api, journal.end());
    // The network client's destruction is journalled before the SteamAPI object's callback 163 is
    // unregistered.
    EXPECT_LT(client, api);
}

// A Galaxy lobby server the scripts left open, with a stand-in bot as its client: the game's
// destruction ends the client and leaves the lobby while Galaxy is still up.
TEST_F(SteamGameTest, AGameDestroyedWithoutCleanUpClosesItsGalaxyLobbyServerBeforeGalaxyShutsDown)
{
    // Lobby space is reset before and after, so lobbies from other tests do not leak in or out.
    gogtest::GalaxyProcess galaxy;
    kvn::gog::sdk::WorldDescription world = gogtest::testWorld();
    world.bots.push_back({gogtest::Bob, true, {}});
    kvn::gog::sdk::installWorld(world);
    kvn::gog::sdk::resetLobbySpace();
    start(false, IdleScript, galaxy.signedIn());
    // The new server gets index 0, which the server manager is then asked for.
    EXPECT_EQ(run("return bridge.network.server.hostGalaxy(2, 4)").get<int>(0), 0);
    kvn::net::AbstractServer* server = game->getNetworkServerManager().get(0);
    ASSERT_NE(server, nullptr);
    // The bot joins over up to 20 frames.
    for (int frame = 0; frame < 20 && server->getClientIDs().empty(); ++frame)
        client.application.runFrame();
    ASSERT_EQ(server->getClientIDs().size(), 1u);

    galaxy.context.clearJournal();
    stop();
    const auto calls = galaxy.calls({"SendP2PPacket", "LeaveLobby", "Shutdown"});
    ASSERT_EQ(calls.size(), 3u);
    // At teardown the packet to client 2 comes first, then leaving the lobby, and Galaxy's
    // Shutdown comes last.
    EXPECT_EQ(calls[0], "SendP2PPacket(2, 1 bytes, type 3, channel 0)");
    EXPECT_EQ(calls[1].rfind("LeaveLobby(", 0), 0u);
    EXPECT_EQ(calls[2], "Shutdown()");
    kvn::gog::sdk::resetLobbySpace();
}

TEST_F(SteamGameTest, TheScriptsShutdownEventStillReachesTheSteamTable)
{
    // The script's handler for event 2 writes "bye" synchronously with the result of isAvailable.
    // Its content shows whether Steam was still reachable when stop() sent that event.
    start(true, "bridge.script.setEventFunction(function(e) if e == 2 then bridge.steam.cloud.write('bye', "
                "tostring(bridge.steam.isAvailable()), false) end end) return true");
    stop();
    std::string text(8, '\0');
    const int count = SteamAPI_ISteamRemoteStorage_FileRead(SteamAPI_SteamRemoteStorage(), "bye", text.data(), 8);
    // A negative count is clamped to 0 before the substring is taken.
    EXPECT_EQ(text.substr(0, static_cast<std::size_t>(std::max(count, 0))), "true");
}

} // namespace
