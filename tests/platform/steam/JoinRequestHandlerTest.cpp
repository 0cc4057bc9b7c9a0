/*
 * Runs a table of join-request cases, each in a fresh simulated Steam environment with its own API
 * and log capture. The order matters: before events are raised and a frame is run while no handler
 * exists, then the handler is built, after events are raised and another frame delivers them, and
 * only then is poll called once per expected answer. Each poll starts from the same filled
 * request, so a false poll must leave every field untouched. Listed log lines must each be found
 * in the capture.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/steam/JoinRequestHandler.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::JoinRequest;
using kvn::steam::JoinRequestHandler;
using kvn::steam::SteamAPI;
using kvn::steam::sdk::Context;

namespace
{

// The same number appears in the expected log line of the invitation case.
constexpr std::uint64_t Lobby = 109775241021923456ull;

struct JoinCase
{
    const char* name;
    // Raised and delivered before the handler exists.
    std::function<void(Context&)> before;
    // Raised after the handler exists, delivered before the polls.
    std::function<void(Context&)> after;
    // What each poll answers: none for false.
    std::vector<std::optional<JoinRequest>> polls;
    // Lines that must appear in the log; an empty list checks nothing.
    std::vector<std::string> logs;
};

void invite(Context& c)
{
    kvn::steam::sdk::raiseLobbyInviteAccepted(c, Lobby, kvntest::Bob);
}
void connect(Context& c)
{
    kvn::steam::sdk::raiseRichPresenceJoin(c, kvntest::Bob, "+connect lobby");
}

TEST(JoinRequestHandlerTest, Cases)
{
    const std::string full(256, 'x');
    // An accepted invitation polls as type 1 with its lobby and no connect string, a friends-list
    // join as type 2 with lobby 0; of two requests only the later is kept, a connect string of 256
    // + 4 characters comes back as the first 256, and requests raised before the handler existed
    // are not seen.
    const std::vector<JoinCase> cases = {
        {"nothing pending", {}, {}, {std::nullopt}, {"[debug] Initializing Steam join request callbacks"}},
        {"accepted invitation", {}, invite, {JoinRequest{1, Lobby, ""}, std::nullopt},
         {"[debug] Received join request for lobby 109775241021923456"}},
        {"join through the friends list", {}, connect, {JoinRequest{2, 0, "+connect lobby"}},
         {"[debug] Received join request with connect string '+connect lobby'"}},
        {"the later of two requests", {}, [](Context& c) { invite(c), connect(c); },
         {JoinRequest{2, 0, "+connect lobby"}, std::nullopt}, {}},
        {"a connect string filling the whole field", {},
         [&](Context& c) { kvn::steam::sdk::raiseRichPresenceJoin(c, kvntest::Bob, full + "tail"); },
         {JoinRequest{2, 0, full}}, {}},
        {"raised before the handler existed", [](Context& c) { invite(c), connect(c); }, {}, {std::nullopt}, {}},
    };
    for (const JoinCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        kvntest::SteamEnvironment steam;
        std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
        ASSERT_TRUE(api);
        kvntest::LogCapture log({"JoinRequestHandler"});
        if (c.before)
            c.before(steam.sdk());
        // Delivers the before events while no handler is registered to receive them.
        api->runFrame();
        JoinRequestHandler handler;
        if (c.after)
            c.after(steam.sdk());
        // Delivers the events raised after the handler was built, so the polls can see them.
        api->runFrame();
        for (const std::optional<JoinRequest>& expected : c.polls)
        {
            // Filled with values no case expects, so a poll that answers false must leave them as
            // they are.
            JoinRequest out{7, 42, "untouched"};
            const bool polled = handler.poll(out);
            EXPECT_EQ(polled, expected.has_value());
            const JoinRequest want = expected ? *expected : JoinRequest{7, 42, "untouched"};
            EXPECT_EQ(out.type, want.type);
            EXPECT_EQ(out.lobby, want.lobby);
            EXPECT_EQ(out.connectString, want.connectString);
        }
        for (const std::string& line : c.logs)
            EXPECT_TRUE(log.has(line)) << log.str();
    }
}

} // namespace
