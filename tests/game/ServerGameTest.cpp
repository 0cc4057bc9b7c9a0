/*
 * Checks the server-side game: which bridges its scripts get, the order of work within one tick,
 * how a missing event function is handled, the target frame time, and what shutdown and restart
 * tear down. The fixture points the config at in-memory JSON settings and mounts in-memory files
 * in the resource aggregator the game reads from. start writes the init script, builds a fresh
 * ServerGame and restarts it, then requires that init succeeded. run and global work on the game's
 * live Lua state, so they see whatever the init script and event functions left there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/Error.hpp"
#include "core/cfg/Config.hpp"
#include "core/UserStatistics.hpp"
#include "core/support/TestGame.hpp"
#include "game/ServerGame.hpp"
#include "net/bridge/IpcBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "net/bridge/NetworkServerBridge.hpp"
#include "net/support/FakeTransports.hpp"
#include "res/SourceAggregator.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "res/bridge/UtilityBridge.hpp"
#include "script/bridge/ArrayBridge.hpp"
#include "script/bridge/CompressionBridge.hpp"
#include "script/bridge/ConfigBridge.hpp"
#include "script/bridge/ConsoleBridge.hpp"
#include "script/bridge/CoreBridge.hpp"
#include "script/bridge/DebugBridge.hpp"
#include "script/bridge/PerformanceBridge.hpp"
#include "script/bridge/ScriptBridge.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::ServerGame;
using kvn::test::LogCapture;

namespace
{

class ServerGameTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The three keys together name the init script: path "scripts", name "init" and extension
        // ".lua" resolve to "scripts/init.lua", the file that start writes.
        config.setSource(settings);
        set("kvn.game.assets.scripts.path", "scripts");
        set("kvn.game.assets.scripts.extension", ".lua");
        set("kvn.game.assets.scripts.init", "init");
        root->addSource(files, 0, "");
    }

    void set(const std::string& name, const std::string& value)
    {
        config.setString(name, value);
    }

    void start(const std::string& init)
    {
        files->setFile("scripts/init.lua", init);
        // The game keeps raw pointers to the config and the resource root; since game is declared
        // last, it is destroyed before the objects it points to.
        game = std::make_unique<ServerGame>(&config, root.get());
        game->restart();
        ASSERT_TRUE(game->getScriptManager().hasInitSucceeded()) << game->getScriptManager().getError();
    }

    lua::CallResult run(const std::string& code)
    {
        // Runs code in the same Lua state as the game's scripts, so globals set by init or by
        // event functions are visible; callers check valid() or read results.
        return lua::loadChunk(game->getScriptManager().getState(), code, "test").call();
    }

    template <class T> T global(const std::string& name)
    {
        return lua::getGlobalPath(game->getScriptManager().getState(), name).as<T>();
    }

    cfg::Config config;
    std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
    std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<kvn::test::MemorySource> files = std::make_shared<kvn::test::MemorySource>();
    std::unique_ptr<ServerGame> game;
};

// Fakes that note in one shared list when they are updated, and a server that also notes the
// messages the scripts send through it.
struct OrderClient : kvn::test::FakeClient
{
    explicit OrderClient(std::vector<std::string>* order) : order(order) {}
    void update() override
    {
        FakeClient::update();
        order->push_back("client");
    }
    std::vector<std::string>* order;
};

struct OrderServer : kvn::test::FakeServer
{
    explicit OrderServer(std::vector<std::string>* order) : order(order) {}
    void update() override
    {
        FakeServer::update();
        order->push_back("server");
    }
    // Records the message bytes as a string instead of sending them, which puts the script's
    // "event" send into the shared order list; clientID and mode are ignored.
    void send(int clientID, std::vector<char> message, int mode) override
    {
        order->push_back(std::string(message.begin(), message.end()));
    }
    std::vector<std::string>* order;
};

// Exactly thirteen bridges are expected, each checked by type at its position; the resource bridge
// must also have a compiler and a thread pool.
TEST_F(ServerGameTest, ScriptsGetTheServersThirteenBridgesInOrder)
{
    start("bridge.script.setEventFunction(function() end) return true");
    const auto& bridges = game->getScriptManager().getBridges();
    const std::vector<std::function<bool(lua::AbstractBridge*)>> expected = {
        [](auto* b) { return dynamic_cast<lua::CoreBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::ScriptBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::ConfigBridge*>(b) != nullptr; },
        [](auto* b) {
            auto* resources = dynamic_cast<lua::ResourceBridge*>(b);
            return resources && resources->getCompiler() && resources->getThreadPool();
        },
        [](auto* b) { return dynamic_cast<lua::ArrayBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::UtilityBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::ConsoleBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::PerformanceBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::DebugBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::NetworkClientBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::NetworkServerBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::IPCBridge*>(b) != nullptr; },
        [](auto* b) { return dynamic_cast<lua::CompressionBridge*>(b) != nullptr; },
    };
    ASSERT_EQ(bridges.size(), expected.size());
    for (std::size_t i = 0; i < bridges.size(); ++i)
        EXPECT_TRUE(expected[i](bridges[i].get())) << "bridge " << i << " is a " << typeid(*bridges[i]).name();

    // The game interface's platform parts answer through the null providers.
    EXPECT_NE(game->getLeaderboardProvider(), nullptr);
    // The null statistics provider reports itself unavailable.
    EXPECT_FALSE(game->getUserStatistics()->isAvailable());
    EXPECT_EQ(game->getResourceSource(), root.get());
}

TEST_F(ServerGameTest, TickRunsCallbacksThenClientsThenServersThenTheEvent)
{
    std::vector<std::string> order;
    start(R"(
        bridge.script.setEventFunction(function(kind)
            if kind == 1 then bridge.network.server.send(0, 0, "event", 0) end
        end)
        return true
    )");
    game->getClients().add(std::make_unique<OrderClient>(&order));
    game->getServers().add(std::make_unique<OrderServer>(&order));
    game->addUpdateCallback([&] { order.push_back("late callback"); }, 5);
    // Added after the other callback but with the lower priority value -5, so it runs first.
    game->addUpdateCallback([&] { order.push_back("callback"); }, -5);

    game->tick();
    // One tick runs the callbacks by priority value, then clients, then servers, then the script
    // event of kind 1, whose send reaches OrderServer last.
    EXPECT_EQ(order, (std::vector<std::string>{"callback", "late callback", "client", "server", "event"}));
    EXPECT_TRUE(game->getScriptManager().getError().empty());
}

// With no event function, the first tick stores one error and logs it once; later ticks still run
// callbacks and servers but deliver no events.
TEST_F(ServerGameTest, WithoutEventFunctionTheFirstTickStoresTheErrorAndTicksGoOnWithoutEvents)
{
    LogCapture log({"ScriptManager"});
    std::vector<std::string> order;
    start("ticks = 0 return true");
    game->getServers().add(std::make_unique<OrderServer>(&order));
    int callbacks = 0;
    game->addUpdateCallback([&] { ++callbacks; }, 0);

    for (int i = 0; i < 3; ++i)
        game->tick();
    const std::string expected = "No event handler function specified!:\n";
    EXPECT_EQ(game->getScriptManager().getError(), expected);
    EXPECT_EQ(log.count("Uncaught script error:"), 1u);
    EXPECT_EQ(callbacks, 3);
    // One "server" entry per tick confirms the servers kept being updated after the error.
    EXPECT_EQ(order, (std::vector<std::string>{"server", "server", "server"}));

    // A later event function changes nothing: a stored error stops the events for good.
    ASSERT_TRUE(run("bridge.script.setEventFunction(function() ticks = ticks + 1 end)").valid());
    // The stored error blocks events even after a valid event function is set, so ticks stays 0.
    game->tick();
    EXPECT_EQ(global<int>("ticks"), 0);
    // Nothing in the server resets the scripts.
    game->requestReset();
    game->tick();
    EXPECT_EQ(game->getScriptManager().getError(), expected);
}

TEST_F(ServerGameTest, TargetTimeFollowsTheRate)
{
    start("bridge.script.setEventFunction(function() target = bridge.perf.getTargetTime() end) return true");
    struct Case
    {
        const char* rate;
        double seconds;
    };
    // Without a rate, or with a rate of zero or below, the target time is 0; positive rates give
    // the seconds listed.
    for (const Case& c : {Case{nullptr, 0.0}, Case{"0", 0.0}, Case{"-5", 0.0}, Case{"60", 0.016666},
                          Case{"30", 0.033333}})
    {
        // The first case sets nothing to test an absent key; later cases overwrite the same key on
        // the same game, so the rate is read again at each tick.
        if (c.rate)
            set("kvn.game.framerate", c.rate);
        game->tick();
        EXPECT_DOUBLE_EQ(global<double>("target"), c.seconds) << (c.rate ? c.rate : "absent");
    }
}

// Shutdown delivers script event kind 2 once, after the script's memory mount is removed
// (resourceExists reports false), and frees every array.
TEST_F(ServerGameTest, ShutdownComesOnceAfterTheMountsAreGoneAndFreesTheArrays)
{
    LogCapture log({"ServerGame"});
    start(R"(
        bridge.res.addMemorySource("mine", "mine/", 5, function(request) request.exists = true end)
        bridge.script.setEventFunction(function(kind)
            if kind == 2 then
                bridge.core.showError("shutdown, mount still there: " .. tostring(bridge.res.resourceExists("mine/x")))
            end
        end)
        return true
    )");
    ASSERT_TRUE(game->getResourceLoader().hasSource("mine"));
    ASSERT_TRUE(run("return bridge.res.resourceExists('mine/x')").get<bool>(0));
    // A 64-sized array makes the total size non-zero before shutdown, so the check for 0 shows it
    // was freed.
    game->getArrayContext().createArray(64);
    game->tick();

    game->shutdownOnce();
    // The second call must be a no-op: no second kind 2 event and nothing else freed.
    game->shutdownOnce();
    EXPECT_FALSE(game->getResourceLoader().hasSource("mine"));
    EXPECT_EQ(game->getArrayContext().getTotalSize(), 0u);
    // Destroying the game after shutdownOnce must not deliver the event again; the count of
    // "shutdown" below confirms a single message.
    game.reset();
    EXPECT_EQ(log.count("shutdown, mount still there: false"), 1u);
    EXPECT_EQ(log.count("shutdown"), 1u);
}

// Without any shutdownOnce call, the destructor alone delivers event kind 2, and only once.
TEST_F(ServerGameTest, DestroyingTheGameDeliversTheShutdownOnce)
{
    LogCapture log({"ServerGame"});
    start(R"(
        bridge.script.setEventFunction(function(kind) if kind == 2 then bridge.core.showError("event 2") end end)
        return true
    )");
    game->tick();
    game.reset();
    EXPECT_EQ(log.count("event 2"), 1u);
}

TEST_F(ServerGameTest, RestartShutsTheOldScriptsDownAndEmptiesTheNetworkTables)
{
    LogCapture log({"ServerGame"});
    start(R"(
        bridge.script.setEventFunction(function(kind) if kind == 2 then bridge.core.showError("event 2") end end)
        return true
    )");
    // The first start had no event function to tell.
    EXPECT_EQ(log.count("event 2"), 0u);
    // The probes are shared, so they outlive the fakes and can report that the fakes were
    // destroyed.
    auto clientProbe = std::make_shared<kvn::test::ClientProbe>();
    auto serverProbe = std::make_shared<kvn::test::ServerProbe>();
    game->getClients().add(std::make_unique<kvn::test::FakeClient>(clientProbe));
    game->getServers().add(std::make_unique<kvn::test::FakeServer>(serverProbe));
    ASSERT_TRUE(run("survivor = 1").valid());

    // Restart gives the old scripts their kind 2 event, destroys every client and server, and
    // starts a fresh Lua state, so the "survivor" global is gone.
    game->restart();
    EXPECT_EQ(log.count("event 2"), 1u);
    EXPECT_TRUE(clientProbe->destroyed);
    EXPECT_TRUE(serverProbe->destroyed);
    EXPECT_TRUE(run("return survivor == nil").get<bool>(0));
}

TEST_F(ServerGameTest, ExitRequestAndArguments)
{
    start("bridge.script.setEventFunction(function() bridge.core.exit() end) return true");
    game->setCommandLineArguments({"/path/kvn", "x"});
    // Lua index 1 yields "x", the argument after the program path.
    EXPECT_EQ(run("return bridge.core.getCommandLineArguments()[1]").get<std::string>(0), "x");
    EXPECT_FALSE(game->isExitRequested());
    // The exit flag is set only by the event function, which runs inside tick.
    game->tick();
    EXPECT_TRUE(game->isExitRequested());
}

} // namespace
