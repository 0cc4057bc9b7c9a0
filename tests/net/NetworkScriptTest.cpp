/*
 * Runs Lua scripts through NetworkTestGame to check the network, proxy and ipc bridges. runGame
 * loads the test script, resets, and requires that initialization succeeded, that the script
 * finished with no failures and more than 40 passes, and that it asked to exit. The constructor
 * flag decides whether the proxy table exists. The remaining tests run inline Lua to check what
 * reset clears and how creation failures are answered.
 */
#include <gtest/gtest.h>

#include <string>

#include "net/support/NetworkTestGame.hpp"

using kvn::test::NetworkTestGame;

namespace
{
const char* const GameScript = "tests/net/games/network/scripts/init.lua";

void runGame(NetworkTestGame& game)
{
    game.loadInitScript(GameScript);
    game.reset();
    ASSERT_TRUE(game.manager.hasInitSucceeded()) << game.manager.getError();
    EXPECT_TRUE(game.runUntilDone()) << game.manager.getError();
    // The Lua script counts its own checks in the globals failed and passed.
    EXPECT_EQ(game.global<int>("failed"), 0);
    EXPECT_GT(game.global<int>("passed"), 40);
    EXPECT_TRUE(game.exitRequested);
}
} // namespace

TEST(NetworkScript, ServerGameTablesHostJoinRouteAndReadIpc)
{
    NetworkTestGame game(false);
    runGame(game);
    EXPECT_TRUE(game.run("return bridge.network.proxy == nil").get<bool>(0));
}

TEST(NetworkScript, NetworkGameTablesAlsoRelayThroughAProxy)
{
    NetworkTestGame game(true);
    runGame(game);
}

TEST(NetworkScript, ResetEmptiesTheTablesButKeepsTheIpcSocket)
{
    NetworkTestGame game(true);
    // Replaces the init script with one that only sets an empty event function, so the inline Lua
    // below does all the work.
    game.setScript("init", "bridge.script.setEventFunction(function() end) return true");
    game.reset();
    // The ipc settings are set after reset, so bridge.ipc.init in the Lua below reads them.
    game.setSetting("kvn.game.ipc.enabled", "true");
    game.setSetting("kvn.game.ipc.ip", "127.0.0.1");
    game.setSetting("kvn.game.ipc.port", "0");
    ASSERT_TRUE(game.run(R"(
        s = bridge.network.server.hostTCP(0)
        c = bridge.network.client.connectTCP("127.0.0.1", bridge.network.server.getPort(s))
        c2 = bridge.network.client.connectUDP("127.0.0.1", 9, "x")
        p = bridge.network.proxy.open(c2, s)
        return bridge.ipc.init()
    )").get<bool>(0));
    game.tick();
    // c took client handle 0, so c2 gets 1.
    EXPECT_EQ(game.global<int>("c2"), 1);
    EXPECT_EQ(game.servers.getSlotCount(), 1u);

    // Reset empties the client, server and proxy tables. Creation then starts from handle 0 again,
    // while ipc.init still answers true.
    game.reset();
    EXPECT_EQ(game.clients.getSlotCount(), 0u);
    EXPECT_EQ(game.servers.getSlotCount(), 0u);
    EXPECT_EQ(game.proxies.getProxyCount(), 0u);
    auto results = game.run(R"(
        return bridge.network.client.connectTCP("127.0.0.1", 9), bridge.network.server.multi.host(),
               bridge.network.proxy.open(5, 5), bridge.ipc.init(), bridge.network.client.isConnected(1)
    )");
    EXPECT_EQ(results.get<int>(0), 0);
    EXPECT_EQ(results.get<int>(1), 0);
    EXPECT_EQ(results.get<int>(2), 0);
    EXPECT_TRUE(results.get<bool>(3));
    EXPECT_FALSE(results.get<bool>(4));
}

TEST(NetworkScript, CreationFailuresAnswerMinusOneAndPortsAreCutTo16Bits)
{
    NetworkTestGame game(false);
    kvn::test::LogCapture log({"NetworkServerBridge"});
    game.setScript("init", "bridge.script.setEventFunction(function() end) return true");
    game.reset();
    // hostTCP(port) fails because first holds that port. port + 65536 is cut to the same 16 bits
    // and fails too. 65536 is cut to 0, which binds a free port other than 65536.
    auto results = game.run(R"(
        local s = bridge.network.server
        local first = s.hostTCP(0)
        local port = s.getPort(first)
        return s.hostTCP(port), s.hostTCP(port + 65536), s.getPort(s.hostTCP(65536)) ~= 65536,
               bridge.network.client.connectTCP("no.such.host.invalid", 1)
    )");
    ASSERT_TRUE(results.valid()) << results.getErrorText();
    EXPECT_EQ(results.get<int>(0), -1);
    EXPECT_EQ(results.get<int>(1), -1);
    EXPECT_TRUE(results.get<bool>(2));
    EXPECT_TRUE(log.has("[error] Failed to bind to local socket on TCP port"));

    // An unresolvable host is a handle whose first update gives reason 4 and nothing else.
    const int handle = results.get<int>(3);
    // A connect to an unresolvable name still gets a handle; the failure only shows in its events.
    ASSERT_GE(handle, 0);
    game.tick();
    const std::string poll = "bridge.network.client.poll(" + std::to_string(handle) + ")";
    auto events = game.run("return " + poll + ", " + poll);
    ASSERT_TRUE(events.valid()) << events.getErrorText();
    EXPECT_EQ(events.get(0).as<lua::Table>().get<int>("type"), 2);
    EXPECT_EQ(events.get(0).as<lua::Table>().get<int>("disconnectType"), 4);
    // After that single disconnect event, poll answers nil.
    EXPECT_TRUE(events.get(1).isNil());
}
