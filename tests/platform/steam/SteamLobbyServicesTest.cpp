/*
 * Checks the lobby helper functions against the fake Steam SDK world. First it checks how engine
 * lobby types map to Steam lobby types. Then, with one lobby owned by Alice installed before the
 * API is made, it checks lobby data, visibility, joinability, the invitation overlay and ping
 * locations. Visibility, joinability and the overlay are read back through the fake SDK's lobby
 * record and call counts.
 */
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLobbyServices.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;

namespace
{

TEST(SteamLobbyServicesTest, LobbyTypes)
{
    // Types 0 to 3 pass through unchanged; any other value, negative or far out of range, becomes
    // 0.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-1, 0}, {1 << 30, 0}};
    for (const auto& [type, steamType] : cases)
        EXPECT_EQ(kvn::net::steam::toSteamLobbyType(type), steamType) << type;
}

TEST(SteamLobbyServicesTest, OwnersLobbyDataVisibilityAndPing)
{
    kvntest::SteamEnvironment steam;
    kvn::steam::sdk::WorldDescription world = kvntest::testWorld();
    kvn::steam::sdk::LobbyInfo lobby;
    lobby.lobbyID = 900;
    lobby.appID = kvntest::TestAppID;
    lobby.owner = kvntest::Alice;
    lobby.members = {kvntest::Alice};
    world.matchmaking.lobbies = {lobby};
    kvn::steam::sdk::installWorld(world);
    // installWorld comes first, so the API is created in a world where lobby 900 already exists.
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
    ASSERT_TRUE(api);

    kvn::steam::setLobbyData(900, "mode", "coop");
    EXPECT_EQ(kvn::steam::getLobbyData(900, "mode"), "coop");
    // A deleted key in a known lobby reads as an empty string, while a lobby that does not exist
    // gives no value at all.
    kvn::steam::deleteLobbyData(900, "mode");
    EXPECT_EQ(kvn::steam::getLobbyData(900, "mode"), "");
    EXPECT_EQ(kvn::steam::getLobbyData(901, "mode"), std::nullopt);

    kvn::steam::setLobbyVisibility(900, true);
    EXPECT_EQ(kvn::steam::sdk::findLobby(steam.sdk(), 900)->type, 1);
    kvn::steam::setLobbyVisibility(900, false);
    EXPECT_EQ(kvn::steam::sdk::findLobby(steam.sdk(), 900)->type, 0);
    kvn::steam::setLobbyJoinable(900, false);
    EXPECT_FALSE(kvn::steam::sdk::findLobby(steam.sdk(), 900)->joinable);
    kvn::steam::openLobbyInvitationOverlay(900);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamFriends_ActivateGameOverlayInviteDialog"), 1u);

    const std::string here = kvn::steam::getPingLocation();
    EXPECT_FALSE(here.empty());
    // The fake world estimates 5 from its own location to itself; a location that does not parse,
    // the empty one included, gives -1000.
    EXPECT_EQ(kvn::steam::estimatePingTo(here), 5);
    EXPECT_EQ(kvn::steam::estimatePingTo("junk"), -1000);
    EXPECT_EQ(kvn::steam::estimatePingTo(""), -1000);
    // Once the SDK refuses GetLocalPingLocation, the location reads as empty.
    steam.sdk().setOutcome("GetLocalPingLocation", kvn::steam::sdk::Outcome::Refuse);
    EXPECT_EQ(kvn::steam::getPingLocation(), "");
}

} // namespace
