// The gog table in a script test game over the stand-in: what the client test game cannot set up.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gog/GogAPI.hpp"
#include "platform/gog/bridge/GogBridge.hpp"
#include "script/support/ScriptTestGame.hpp"
#include "support/GogTestSupport.hpp"

namespace
{

TEST(GogBridgeTest, TicketsArriveWholeAndAnEmptyFriendsListHasFourEmptyColumns)
{
    gogtest::GalaxyProcess galaxy;
    galaxy.context.setUser(gogtest::Carol); // nobody's friend
    std::unique_ptr<kvn::gog::GogAPI> api = galaxy.create();
    kvn::test::ScriptTestGame game;
    // Scripts reach the bridge as bridge.gog in a script test game built over the created object.
    game.startWith(std::make_shared<lua::GogBridge>(api.get()));

    // The Lua string "a\0b" is three bytes with a zero in the middle; all three must arrive as the
    // ticket.
    lua::CallResult started = game.runChecked(R"(return bridge.gog.signInSteam("a\0b", "Persona"))");
    EXPECT_TRUE(started.get<bool>(0));
    const std::vector<unsigned char> ticket = galaxy.context.getLastSteamTicket();
    EXPECT_EQ(std::string(ticket.begin(), ticket.end()), std::string("a\0b", 3));
    api->processData();
    api->processData();

    // Collects each column's length, or -1 when the column is not a table, so an empty friends
    // list still shows that all four columns exist.
    lua::CallResult listed = game.runChecked(R"(
        local friends = bridge.gog.listFriends()
        local sizes = {}
        for _, column in ipairs({ "id", "userName", "status", "inGame" }) do
            sizes[#sizes + 1] = type(friends[column]) == "table" and #friends[column] or -1
        end
        return bridge.gog.getUserID(), table.concat(sizes, " ")
    )");
    // The user ID reaches scripts as a string.
    EXPECT_EQ(listed.get<std::string>(0), "3");
    EXPECT_EQ(listed.get<std::string>(1), "0 0 0 0");
}

} // namespace
