/*
 * Checks how a join request raised through Galaxy is read into a lobby connection or kept as plain
 * text. Each request is delivered by processData and taken once with poll, which then reports
 * nothing until another request arrives.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "platform/gog/GogJoinRequestHandler.hpp"
#include "support/GogTestSupport.hpp"

using kvn::gog::GogJoinRequestHandler;

TEST(GogJoinRequestHandlerTest, ReadsConnectionTexts)
{
    struct Case
    {
        std::string text;
        int type;
        std::uint64_t lobby;
        std::string kept;
    };
    // Type 1 comes from texts with the -connect-lobby- prefix: "  42x" still reads 42, 21 nines
    // saturate to the largest 64-bit value, and the empty and exponent forms read 0. Any other
    // text, the empty one included, gives type 2 and is kept whole.
    const Case cases[] = {
        {"-connect-lobby-123456", 1, 123456, ""},
        {"-connect-lobby-", 1, 0, ""},
        {"-connect-lobby-  42x", 1, 42, ""},
        {"-connect-lobby-" + std::string(21, '9'), 1, 18446744073709551615ull, ""},
        {"-connect-lobby-18446744073709551615", 1, 18446744073709551615ull, ""},
        {"-connect-lobby-1.0977524102192e+17", 1, 0, ""}, // a lobby the inviting script gave as a number
        {"-connect-lobb", 2, 0, "-connect-lobb"},
        {"join me", 2, 0, "join me"},
        {"", 2, 0, ""},
    };
    gogtest::GalaxyProcess galaxy;
    auto api = galaxy.signedIn();
    GogJoinRequestHandler handler(api.get());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        galaxy.context.raiseGameJoinRequest(gogtest::Bob, c.text);
        api->processData();
        GogJoinRequestHandler::Request request;
        ASSERT_TRUE(handler.poll(request));
        EXPECT_EQ(request.type, c.type);
        EXPECT_EQ(request.lobbyID, c.lobby);
        EXPECT_EQ(request.text, c.kept);
        EXPECT_FALSE(handler.poll(request));
    }

    // A request not taken is replaced by the next one.
    galaxy.context.raiseGameJoinRequest(gogtest::Bob, "-connect-lobby-1");
    galaxy.context.raiseGameJoinRequest(gogtest::Carol, "second");
    // Both requests are raised before one pump, so only Carol's text is left to poll.
    api->processData();
    GogJoinRequestHandler::Request request;
    ASSERT_TRUE(handler.poll(request));
    EXPECT_EQ(request.type, 2);
    EXPECT_EQ(request.lobbyID, 0u);
    EXPECT_EQ(request.text, "second");
    EXPECT_FALSE(handler.poll(request));
}
