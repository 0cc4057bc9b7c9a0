// Galaxy lobbies from scripts over the stand-in: hosting, joining, join requests, the invitation
// overlay, searches and lobby settings.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/bridge/GogNetworkBridge.hpp"
#include "platform/gog/sdk/World.hpp"
#include "script/support/ScriptTestGame.hpp"
#include "support/GogTestSupport.hpp"

namespace sdk = kvn::gog::sdk;

namespace
{

class GogNetworkBridgeTest : public ::testing::Test
{
protected:
    // The lobby space is reset before the bridge is built; the bridge receives pointers to the API
    // and both managers.
    GogNetworkBridgeTest()
    {
        sdk::resetLobbySpace();
        game.startWith(std::make_shared<lua::GogNetworkBridge>(api.get(), &clients, &servers));
    }
    ~GogNetworkBridgeTest() override
    {
        // The destructor body runs before any member is destroyed, so the managers are emptied
        // while the API they used is still alive.
        clients.clear();
        servers.clear();
        sdk::resetLobbySpace();
    }

    std::string text(const std::string& code) { return game.runChecked(code).get<std::string>(0); }
    // Two pumps: one delivers the answer to a request, the next the answers sent in reaction to
    // it, such as lobby data after a list.
    void pump()
    {
        api->processData();
        api->processData();
    }

    // Declaration order matters: api is made from galaxy, and game, holding the bridge that points
    // at api, clients and servers, is declared last so it is destroyed first.
    gogtest::GalaxyProcess galaxy;
    std::unique_ptr<kvn::gog::GogAPI> api = galaxy.signedIn();
    kvn::NetworkClientManager clients;
    kvn::NetworkServerManager servers;
    kvn::test::ScriptTestGame game;
};

} // namespace

TEST_F(GogNetworkBridgeTest, SearchLimitsFromScripts)
{
    struct Case
    {
        const char* arguments;
        std::uint32_t limit;
    };
    // An empty call, an empty table and a non-numeric string all give the default 50; '2' is read
    // as a number, 2.9 is truncated to 2, NaN gives 0, 1e300 saturates at the largest 32-bit
    // value, and the table is also read when it comes second after nil.
    const Case cases[] = {{"", 50},
                          {"{}", 50},
                          {"{resultLimit = 'x'}", 50},
                          {"{resultLimit = 3}", 3},
                          {"{resultLimit = 0}", 0},
                          {"{resultLimit = '2'}", 2},
                          {"{resultLimit = 2.9}", 2},
                          {"{resultLimit = 0/0}", 0},
                          {"{resultLimit = 1e300}", 4294967295u},
                          {"nil, {resultLimit = 7}", 7}};
    for (const Case& c : cases)
    {
        // Labels any failure with the argument text of the case.
        SCOPED_TRACE(c.arguments);
        game.runChecked(std::string("bridge.gog.lobby.query(") + c.arguments + ")");
        EXPECT_EQ(galaxy.context.getLobbyListLimit(), c.limit);
    }
}

TEST_F(GogNetworkBridgeTest, SearchResultsAndLobbySettings)
{
    // Bob plus Carol makes 2 of 4 players with mode ctf and ping 42; the far lobby has only Carol,
    // 1 of 2, and its ping of -1 shows as nil.
    const auto lobby = sdk::Context::addLobby(gogtest::Bob, 4, {gogtest::Carol}, {{"mode", "ctf"}});
    const auto far = sdk::Context::addLobby(gogtest::Carol, 2, {}, {});
    sdk::setPing(lobby, 42);
    sdk::setPing(far, -1);
    game.runChecked("bridge.gog.lobby.query()");
    // Before any pump the search has no result, so the poll gives nil.
    EXPECT_EQ(text("return tostring(bridge.gog.lobby.pollQueryResult())"), "nil");
    pump();
    const std::string expected = std::to_string(lobby) + " 2 4 false ctf 42;" + std::to_string(far) + " 1 2 false nil nil;";
    const std::string describe = R"(
        local out = ""
        for _, l in ipairs(bridge.gog.lobby.pollQueryResult()) do
            out = out .. table.concat({l.id, l.players, l.maxPlayers, tostring(l.friend), tostring(l.data.mode),
                                       tostring(l.ping)}, " ") .. ";"
        end
        return out)";
    // The same text twice shows that polling a finished search keeps its result instead of
    // consuming it.
    EXPECT_EQ(text(describe), expected);
    EXPECT_EQ(text(describe), expected);

    // Hosting, then the host's settings.
    EXPECT_EQ(game.runChecked("return bridge.network.server.hostGalaxy(2, 4)").get<int>(0), 0);
    EXPECT_EQ(text("return bridge.network.server.getLobbyGalaxyID(0)"), "0");
    pump();
    const std::string own = text("return bridge.network.server.getLobbyGalaxyID(0)");
    // The lobby is created with type 2, 4 members at most and topology 2.
    const std::optional<sdk::LobbyView> hosted = sdk::findLobby(std::stoull(own));
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->type, 2);
    EXPECT_EQ(hosted->maxMembers, 4u);
    EXPECT_EQ(hosted->topology, 2);
    // An unknown server index gives an empty string.
    EXPECT_EQ(text("return bridge.network.server.getLobbyGalaxyID(5)"), "");
    // Visibility true sets type 1 and false sets type 0.
    game.runChecked("bridge.gog.lobby.setVisibility('" + own + "', true)");
    EXPECT_EQ(sdk::findLobby(std::stoull(own))->type, 1);
    game.runChecked("bridge.gog.lobby.setVisibility('" + own + "', false)");
    EXPECT_EQ(sdk::findLobby(std::stoull(own))->type, 0);
    game.runChecked("bridge.gog.lobby.setJoinable('" + own + "', false)");
    EXPECT_FALSE(sdk::findLobby(std::stoull(own))->joinable);
    // With a set to 1, b to 2 and a then removed, a fresh search shows a as nil and b as 2.
    game.runChecked("bridge.gog.lobby.setMetaData('" + own + "', 'a', '1')");
    game.runChecked("bridge.gog.lobby.setMetaData('" + own + "', 'b', '2')");
    game.runChecked("bridge.gog.lobby.unsetMetaData('" + own + "', 'a')");
    game.runChecked("bridge.gog.lobby.query()");
    pump();
    EXPECT_EQ(text(R"(
        for _, l in ipairs(bridge.gog.lobby.pollQueryResult()) do
            if l.id == ")" + own + R"(" then return tostring(l.data.a) .. tostring(l.data.b) end
        end)"),
              "nil2");
}

TEST_F(GogNetworkBridgeTest, JoiningAndJoinRequests)
{
    const auto lobby = sdk::Context::addLobby(gogtest::Bob, 4, {}, {});
    // The id has a leading blank and is still accepted, answering 0.
    EXPECT_EQ(game.runChecked("return bridge.network.client.connectGalaxy(' " + std::to_string(lobby) + "')").get<int>(0), 0);
    pump();
    // After the join answer the client reports the lobby id and Bob as its owner.
    EXPECT_EQ(text("return bridge.network.client.getLobbyGalaxyID(0)"), std::to_string(lobby));
    EXPECT_EQ(text("return bridge.network.client.getLobbyOwnerGalaxyID(0)"), std::to_string(gogtest::Bob));
    // An unknown client index gives an empty string.
    EXPECT_EQ(text("return bridge.network.client.getLobbyGalaxyID(3)"), "");
    EXPECT_EQ(clients.get(0)->getState(), 1);

    // Requests before the first poll are not seen.
    galaxy.context.raiseGameJoinRequest(gogtest::Bob, "-connect-lobby-1");
    pump();
    EXPECT_EQ(text("return tostring(bridge.network.client.pollGalaxyJoinRequest())"), "nil");
    // The overlay is opened with "-connect-lobby-" followed by the given id.
    game.runChecked("bridge.gog.lobby.openInvitationOverlay('12')");
    EXPECT_EQ(galaxy.calls({"ShowOverlayInviteDialog"}),
              std::vector<std::string>{"ShowOverlayInviteDialog(-connect-lobby-12)"});
    const std::string poll = R"(
        local r = bridge.network.client.pollGalaxyJoinRequest()
        return r and (r.type .. ":" .. r.data) or "nil")";
    // A request carrying that prefix is reported as type lobby with the id after it as data.
    galaxy.context.raiseGameJoinRequest(gogtest::Bob, "-connect-lobby-12");
    pump();
    EXPECT_EQ(text(poll), "lobby:12");
    // Each join request is returned by one poll only.
    EXPECT_EQ(text(poll), "nil");
    // Text without the prefix is reported as richPresence with the whole text as data.
    galaxy.context.raiseGameJoinRequest(gogtest::Bob, "status text");
    pump();
    EXPECT_EQ(text(poll), "richPresence:status text");
}

TEST_F(GogNetworkBridgeTest, WithoutMatchmaking)
{
    // Without Matchmaking both connecting and hosting answer -1, and a search ends at once with an
    // empty list, even without any pump.
    galaxy.context.setInterfaceAvailable(sdk::Interface::Matchmaking, false);
    EXPECT_EQ(game.runChecked("return bridge.network.client.connectGalaxy('5')").get<int>(0), -1);
    EXPECT_EQ(game.runChecked("return bridge.network.server.hostGalaxy(2, 4)").get<int>(0), -1);
    game.runChecked("bridge.gog.lobby.query()");
    EXPECT_EQ(text("return tostring(#bridge.gog.lobby.pollQueryResult())"), "0");
}
