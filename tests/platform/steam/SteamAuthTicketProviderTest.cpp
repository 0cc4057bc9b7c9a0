/*
 * Checks SteamAuthTicketProvider, reached through SteamAPI::getAuthTicketProvider, against the
 * simulated SDK. A requested ticket holds its bytes at once and stays pending until callback 163
 * is delivered in a runFrame. That callback's result makes the ticket valid, or it logs one error.
 * The fixture builds the environment, the log capture and the SteamAPI in member order. answer()
 * raises callback 163 by hand, so tests can send answers for handles the provider never issued or
 * has released.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamAuthTicketProvider.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/SteamTestSupport.hpp"

using kvn::steam::SteamAPI;
using kvn::steam::SteamAuthTicketProvider;
using kvn::steam::sdk::Outcome;
using kvntest::LogCapture;

namespace
{

class SteamAuthTicketProviderTest : public ::testing::Test
{
protected:
    // Asserting here stops each test before any dereference of a null api.
    void SetUp() override { ASSERT_TRUE(api); }

    SteamAuthTicketProvider& tickets() { return api->getAuthTicketProvider(); }

    // Answer 163 for a ticket handle, as the platform would send it.
    void answer(std::uint32_t handle, std::int32_t result)
    {
        // The payload is 8 bytes: the handle in bytes 0–3 and the result in bytes 4–7, both copied
        // in native byte order. For example, handle 7 with result 1 becomes those two 32-bit
        // values side by side.
        std::vector<unsigned char> data(8);
        std::memcpy(data.data(), &handle, 4);
        std::memcpy(data.data() + 4, &result, 4);
        steam.sdk().raiseCallback(163, data);
    }

    static std::string text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    kvntest::SteamEnvironment steam;
    LogCapture log{{"SteamAuthTicketProvider"}};
    std::unique_ptr<SteamAPI> api = SteamAPI::create(0, false);
};

TEST_F(SteamAuthTicketProviderTest, ATicketIsPendingWithItsBytesUntilThePlatformConfirmsIt)
{
    // Result 1 is the answer that makes the ticket valid; the next test uses 2 for a failure.
    steam.sdk().setOutcome("GetAuthSessionTicket", Outcome::Answer, 1);
    const std::uint32_t handle = tickets().requestTicket();
    ASSERT_NE(handle, 0u);
    const std::string bytes = text(tickets().getTicket(handle));
    // The simulated ticket joins a prefix, Alice's Steam ID, app ID 4242 and the handle. An exact
    // match shows that getTicket returns only the reported size.
    EXPECT_EQ(bytes, "kvn-session:" + std::to_string(kvntest::Alice) + ":4242:" + std::to_string(handle))
        << "cut to the reported size";
    EXPECT_TRUE(tickets().isPending(handle));
    EXPECT_FALSE(tickets().isValid(handle));

    api->runFrame();
    EXPECT_FALSE(tickets().isPending(handle));
    EXPECT_TRUE(tickets().isValid(handle));
    EXPECT_EQ(text(tickets().getTicket(handle)), bytes);

    EXPECT_TRUE(tickets().cancelTicket(handle));
    EXPECT_FALSE(tickets().cancelTicket(handle)) << "known once";
    EXPECT_TRUE(tickets().getTicket(handle).empty());
    EXPECT_FALSE(tickets().isValid(handle));
    // Two CancelAuthTicket calls, although the second cancel returned false.
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUser_CancelAuthTicket"), 2u) << "the platform is told every time";
    // A successful ticket writes nothing to the log.
    EXPECT_TRUE(log.str().empty());
}

TEST_F(SteamAuthTicketProviderTest, AFailedAnswerLogsOnceAndLeavesTheTicketNeitherPendingNorValid)
{
    steam.sdk().setOutcome("GetAuthSessionTicket", Outcome::Answer, 2);
    const std::uint32_t handle = tickets().requestTicket();
    const std::string bytes = text(tickets().getTicket(handle));
    api->runFrame();
    // A second frame checks that the failure is logged once, not once per frame.
    api->runFrame();
    EXPECT_FALSE(tickets().isPending(handle));
    EXPECT_FALSE(tickets().isValid(handle));
    EXPECT_EQ(log.count("[error] Failed to retrieve auth session ticket (2)"), 1u);
    // Ticket bytes never reach the log, whatever happens to the ticket.
    EXPECT_FALSE(log.has(bytes));
    EXPECT_FALSE(log.has("kvn-session"));
}

TEST_F(SteamAuthTicketProviderTest, AnswersForUnknownHandlesChangeNothingAndLogNothing)
{
    steam.sdk().setOutcome("GetAuthSessionTicket", Outcome::NeverAnswer);
    const std::uint32_t handle = tickets().requestTicket();
    // Answers for handles never issued are ignored. The real ticket has no answer of its own, so
    // it stays pending.
    answer(handle + 100, 1); // never issued
    answer(handle + 101, 2);
    api->runFrame();
    EXPECT_TRUE(tickets().isPending(handle));

    // An answer that arrives after the script released the ticket finds nothing.
    EXPECT_TRUE(tickets().cancelTicket(handle));
    // After cancelTicket the handle is unknown, so even a failing answer leaves no state and no
    // log line.
    answer(handle, 2);
    api->runFrame();
    EXPECT_FALSE(tickets().isPending(handle));
    EXPECT_FALSE(tickets().isValid(handle));
    EXPECT_TRUE(log.str().empty());

    EXPECT_FALSE(tickets().cancelTicket(987654));
    // The count is 2: the release of handle and the unknown 987654. Both reach the platform even
    // though the second cancel returns false.
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUser_CancelAuthTicket"), 2u);
}

TEST_F(SteamAuthTicketProviderTest, ARefusedRequestAnswersHandleZeroAndKeepsNothing)
{
    steam.sdk().setOutcome("GetAuthSessionTicket", Outcome::Refuse);
    // A refusal gives handle 0, and the provider keeps nothing under that handle.
    EXPECT_EQ(tickets().requestTicket(), 0u);
    EXPECT_FALSE(tickets().isPending(0));
    EXPECT_TRUE(tickets().getTicket(0).empty());
    EXPECT_FALSE(tickets().cancelTicket(0));
}

} // namespace
