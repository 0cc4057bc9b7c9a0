/*
 * Tests the Galaxy leaderboard provider of a signed-in object: finding and creating boards,
 * requesting entry ranges, reading entries with their packed details, and submitting scores. Each
 * request is journaled by the context and completes only in a later processData, so the fixture's
 * settle pumps until an object leaves Pending. A lookup first refreshes the leaderboard list, and
 * that list is reused for 300 seconds of the process clock. A found board is cached by name; a
 * cached not-found result makes each later find try again without replacing it.
 */
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/leaderboards/Leaderboard.hpp"
#include "platform/gog/GogAPI.hpp"
#include "platform/gog/GogLeaderboards.hpp"
#include "support/GogTestSupport.hpp"
#include "support/LogCapture.hpp"

using kvn::gog::GogAPI;
using kvn::gog::sdk::Interface;
using kvn::gog::sdk::Outcome;
using kvntest::LogCapture;
using namespace kvn::leaderboards;

namespace
{

// The lookup calls whose journal order the finding tests compare.
const std::vector<std::string> leaderboardCalls = {"RequestLeaderboards", "FindLeaderboard", "FindOrCreateLeaderboard"};

class GogLeaderboardsTest : public testing::Test
{
protected:
    GogLeaderboardsTest() : log({"GogLeaderboard", "GogLeaderboardRange"}), api(galaxy.signedIn()) {}

    AbstractLeaderboardProvider& provider() { return api->getLeaderboardProvider(); }

    // Pumps until the object has left Pending (at most a few frames).
    template <class T> Status settle(const T& object)
    {
        // At most four pumps, so a request that never answers leaves the object Pending instead of
        // looping forever.
        for (int i = 0; i < 4 && object->getStatus() == Pending; ++i)
            api->processData();
        return object->getStatus();
    }

    // A ready leaderboard "A" (descending, numeric) with the journal cleared afterwards.
    std::shared_ptr<AbstractLeaderboard> readyBoard()
    {
        galaxy.context.addLeaderboard("A", 2, 1);
        std::shared_ptr<AbstractLeaderboard> board = provider().find("A");
        EXPECT_EQ(settle(board), Ready);
        // Cleared so that callers see only the calls they make themselves.
        galaxy.context.clearJournal();
        return board;
    }

    // Declared before log and api because members are built in declaration order, and api's
    // initialiser calls galaxy.signedIn.
    gogtest::GalaxyProcess galaxy;
    LogCapture log;
    std::unique_ptr<GogAPI> api;
};

// --- finding ---

TEST_F(GogLeaderboardsTest, AFreshListIsReusedForThreeHundredSeconds)
{
    galaxy.context.addLeaderboard("A", 2, 1);
    galaxy.context.addLeaderboard("B", 1, 2);
    galaxy.context.addLeaderboard("C", 0, 3);
    std::shared_ptr<AbstractLeaderboard> a = provider().find("A");
    // Pending until pumped: the list refresh and the lookup each answer in a later processData.
    EXPECT_EQ(a->getStatus(), Pending);
    EXPECT_EQ(settle(a), Ready);
    EXPECT_TRUE(log.has("[debug] Requesting leaderboard list refresh for A"));
    EXPECT_TRUE(log.has("[debug] Successfully refreshed leaderboard list for A"));
    EXPECT_TRUE(log.has("[debug] Successfully retrieved leaderboard A"));

    // At 299 seconds the list fetched for A is still fresh, so B needs only FindLeaderboard.
    galaxy.advance(sf::seconds(299));
    std::shared_ptr<AbstractLeaderboard> b = provider().find("B");
    EXPECT_EQ(settle(b), Ready);
    EXPECT_EQ(galaxy.calls(leaderboardCalls),
              (std::vector<std::string>{"RequestLeaderboards(listener)", "FindLeaderboard(A, listener)",
                                        "FindLeaderboard(B, listener)"}));
    // B was added with sort 1 and display 2, which read back as ascending and time in seconds.
    EXPECT_EQ(b->getAttributes().sortMode, LeaderboardAttributes::Ascending);
    EXPECT_EQ(b->getAttributes().displayMode, LeaderboardAttributes::TimeSeconds);
    EXPECT_EQ(provider().find("B"), b); // cached

    galaxy.advance(sf::seconds(1)); // the list is stale from here
    galaxy.context.clearJournal();
    EXPECT_EQ(settle(provider().find("C")), Ready);
    // At 300 seconds C costs a new RequestLeaderboards before its FindLeaderboard.
    EXPECT_EQ(galaxy.calls(leaderboardCalls),
              (std::vector<std::string>{"RequestLeaderboards(listener)", "FindLeaderboard(C, listener)"}));
}

TEST_F(GogLeaderboardsTest, FindOrCreateRefreshesAndMapsTheAttributes)
{
    struct Case
    {
        int sortMode, displayMode;
        std::string request;
        LeaderboardAttributes::SortMode readSort;
        LeaderboardAttributes::DisplayMode readDisplay;
    };
    // The sort value is sent swapped, 1 as 2 and 2 as 1, and 0 or an unknown value is sent as 0;
    // display values 1 to 3 pass through and an unknown one becomes 0. Each row traces one request
    // and how the resulting board reads back.
    const Case cases[] = {
        {1, 1, "FindOrCreateLeaderboard(N1, N1, 2, 1, listener)", LeaderboardAttributes::Descending, LeaderboardAttributes::Numeric},
        {2, 2, "FindOrCreateLeaderboard(N2, N2, 1, 2, listener)", LeaderboardAttributes::Ascending, LeaderboardAttributes::TimeSeconds},
        {0, 3, "FindOrCreateLeaderboard(N3, N3, 0, 3, listener)", LeaderboardAttributes::SortNone, LeaderboardAttributes::TimeMilliseconds},
        {7, 9, "FindOrCreateLeaderboard(N4, N4, 0, 0, listener)", LeaderboardAttributes::SortNone, LeaderboardAttributes::DisplayNone},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        LeaderboardAttributes attributes;
        // A fresh name each pass, so no pass is answered from the cache.
        attributes.name = "N" + std::to_string(++n);
        attributes.sortMode = static_cast<LeaderboardAttributes::SortMode>(c.sortMode);
        attributes.displayMode = static_cast<LeaderboardAttributes::DisplayMode>(c.displayMode);
        galaxy.context.clearJournal();
        std::shared_ptr<AbstractLeaderboard> board = provider().findOrCreate(attributes);
        EXPECT_EQ(settle(board), Ready);
        EXPECT_EQ(galaxy.calls(leaderboardCalls), (std::vector<std::string>{"RequestLeaderboards(listener)", c.request}));
        EXPECT_EQ(board->getAttributes().sortMode, c.readSort) << c.request;
        EXPECT_EQ(board->getAttributes().displayMode, c.readDisplay) << c.request;
    }

    // An existing definition wins over the attributes asked for.
    galaxy.context.addLeaderboard("E", 1, 3);
    // E is asked for with default attributes but reads back its stored sort 1 and display 3.
    LeaderboardAttributes attributes;
    attributes.name = "E";
    std::shared_ptr<AbstractLeaderboard> board = provider().findOrCreate(attributes);
    EXPECT_EQ(settle(board), Ready);
    EXPECT_EQ(board->getAttributes().sortMode, LeaderboardAttributes::Ascending);
    EXPECT_EQ(board->getAttributes().displayMode, LeaderboardAttributes::TimeMilliseconds);
}

TEST_F(GogLeaderboardsTest, FailedFinds)
{
    struct Case
    {
        std::string request;
        Outcome outcome;
        int reason;
        std::string answeredName;
        Status status;
        std::string logged;
    };
    // The rows cover no board at all, a failed lookup, an answer naming another board, and a
    // failed list refresh, each with its final status and log line.
    const Case cases[] = {
        {"", Outcome::Answer, 0, "", NotAvailable, "[debug] Leaderboard A was not retrieved"},
        {"FindLeaderboard", Outcome::Fail, 4, "", Failed, "[error] Failed to retrieve leaderboard A (error code 4)"},
        {"FindLeaderboard", Outcome::Answer, 0, "B", Failed,
         "[error] Received unexpected leaderboard data for B while requesting A"},
        {"RequestLeaderboards", Outcome::Fail, 5, "", Failed,
         "[error] Failed to refresh leaderboards while fetching A (error code 5)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.logged);
        gogtest::GalaxyProcess galaxy;
        LogCapture log({"GogLeaderboard"});
        std::unique_ptr<GogAPI> api = galaxy.signedIn();
        // Board A exists in every row except the not-available one.
        if (c.status != NotAvailable)
            galaxy.context.addLeaderboard("A", 2, 1);
        if (!c.request.empty())
            galaxy.context.setOutcome(c.request, c.outcome, c.reason);
        if (!c.answeredName.empty())
            galaxy.context.setAnsweredName("FindLeaderboard", c.answeredName);
        std::shared_ptr<AbstractLeaderboard> board = api->getLeaderboardProvider().find("A");
        for (int i = 0; i < 3; ++i)
            api->processData();
        EXPECT_EQ(board->getStatus(), c.status);
        EXPECT_TRUE(log.has(c.logged)) << log.str();
    }
}

TEST_F(GogLeaderboardsTest, EachFindAfterANotFoundTriesAgainWhileTheCacheKeepsTheFailure)
{
    // With no board A, the first find settles as NotAvailable and stays cached.
    std::shared_ptr<AbstractLeaderboard> first = provider().find("A");
    EXPECT_EQ(settle(first), NotAvailable);

    galaxy.context.addLeaderboard("A", 2, 1);
    galaxy.context.clearJournal();
    std::shared_ptr<AbstractLeaderboard> second = provider().find("A");
    // A find after the board appears returns a new object and makes a single FindLeaderboard,
    // because the list is still fresh.
    EXPECT_NE(second, first);
    EXPECT_EQ(settle(second), Ready);
    EXPECT_EQ(galaxy.calls(leaderboardCalls), std::vector<std::string>{"FindLeaderboard(A, listener)"});

    // The found one was not cached: the failed one still is.
    std::shared_ptr<AbstractLeaderboard> third = provider().find("A");
    EXPECT_NE(third, second);
    EXPECT_EQ(settle(third), Ready);
    // The journal now holds the second and the third lookup, one call each.
    EXPECT_EQ(galaxy.calls(leaderboardCalls).size(), 2u);
}

// --- ranges ---

TEST_F(GogLeaderboardsTest, EntryRequestsAskGalaxyForTheRightRanges)
{
    std::shared_ptr<AbstractLeaderboard> board = readyBoard();
    // Each absolute bound is sent one lower and clamped at zero: (1, 10) becomes 0, 9, and (0, 0)
    // and (-5, 1) both become 0, 0. The friends request asks for the user and both friends, but
    // only for the user once the friends interface is gone.
    std::vector<std::shared_ptr<AbstractLeaderboardRange>> ranges = {
        board->getEntriesAbsolute(1, 10), board->getEntriesAbsolute(0, 0), board->getEntriesAbsolute(-5, 1),
        board->getEntriesRelativeToSelf(-3, 3), board->getEntriesForFriends(), board->getEntriesForUsers({5, 3})};
    galaxy.context.setInterfaceAvailable(Interface::Friends, false);
    ranges.push_back(board->getEntriesForFriends());
    const std::string alice = std::to_string(gogtest::Alice);
    EXPECT_EQ(galaxy.calls({"RequestLeaderboardEntriesGlobal", "RequestLeaderboardEntriesAroundUser",
                            "RequestLeaderboardEntriesForUsers"}),
              (std::vector<std::string>{
                  "RequestLeaderboardEntriesGlobal(A, 0, 9, listener)",
                  "RequestLeaderboardEntriesGlobal(A, 0, 0, listener)",
                  "RequestLeaderboardEntriesGlobal(A, 0, 0, listener)",
                  "RequestLeaderboardEntriesAroundUser(A, 0, 2, 0, listener)",
                  "RequestLeaderboardEntriesForUsers(A, [" + alice + " 2 3], listener)",
                  "RequestLeaderboardEntriesForUsers(A, [5 3], listener)",
                  "RequestLeaderboardEntriesForUsers(A, [" + alice + "], listener)",
              }));
    // Every request is still waiting for a pump.
    for (const auto& range : ranges)
        EXPECT_EQ(range->getStatus(), Pending);

    // Without the statistics interface nothing can be asked: not available at once.
    galaxy.context.setInterfaceAvailable(Interface::Stats, false);
    EXPECT_EQ(board->getEntriesAbsolute(1, 10)->getStatus(), NotAvailable);
    EXPECT_EQ(board->submit(std::make_shared<LeaderboardSubmission>())->getStatus(), NotAvailable);
    EXPECT_EQ(board->getEntryCount(), 0);
}

TEST_F(GogLeaderboardsTest, EntriesAreReadWithNamesAndDetails)
{
    std::shared_ptr<AbstractLeaderboard> board = readyBoard();
    // 300 bytes: an 8-byte header, then 73 four-byte details.
    std::vector<unsigned char> longBlob(300, 0);
    for (std::size_t i = 8; i < longBlob.size(); i += 4)
        longBlob[i] = static_cast<unsigned char>(i / 4); // detail k is k + 2
    // Alice gets the long blob, Bob details that read back truncated toward zero, and Carol none.
    galaxy.context.setLeaderboardEntry("A", gogtest::Alice, 50, longBlob);
    galaxy.context.setLeaderboardEntry("A", gogtest::Bob, 70, GogLeaderboardRange::encodeDetails({5, -6.8}));
    galaxy.context.setLeaderboardEntry("A", gogtest::Carol, 10);
    EXPECT_EQ(board->getEntryCount(), 3);

    std::shared_ptr<AbstractLeaderboardRange> range = board->getEntriesAbsolute(1, 10);
    ASSERT_EQ(settle(range), Ready);
    // On this descending board, entries come highest score first: Bob 70, Alice 50, Carol 10.
    ASSERT_EQ(range->getEntryCount(), 3);
    EXPECT_EQ(range->getEntryRank(0), 1);
    EXPECT_EQ(range->getEntryUserID(0), gogtest::Bob);
    EXPECT_EQ(range->getEntryUserName(0), "Bob");
    EXPECT_EQ(range->getEntryScore(0), 70.0);
    EXPECT_EQ(range->getEntryAuxiliaryData(0), (std::vector<double>{5, -6}));
    EXPECT_EQ(range->getEntryUserID(1), gogtest::Alice);
    EXPECT_EQ(range->getEntryUserName(1), "Alice");
    const std::vector<double>& many = range->getEntryAuxiliaryData(1);
    ASSERT_EQ(many.size(), 64u); // of the 73 stored, what a 264-byte buffer holds
    // Reading keeps 8 header bytes plus 64 four-byte details, 264 bytes in all, so detail 0 (byte
    // 8) is 2 and detail 63 (byte 260) is 65.
    EXPECT_EQ(many.front(), 2.0);
    EXPECT_EQ(many.back(), 65.0);
    EXPECT_EQ(range->getEntryUserName(2), "Ca"); // the name ends at its zero byte
    EXPECT_TRUE(range->getEntryAuxiliaryData(2).empty());
    // An index outside 0 to count minus 1 yields zero or empty values rather than an error.
    for (std::int32_t outside : {-1, 3})
    {
        EXPECT_EQ(range->getEntryRank(outside), 0);
        EXPECT_EQ(range->getEntryUserName(outside), "");
        EXPECT_EQ(range->getEntryUserID(outside), 0u);
        EXPECT_EQ(range->getEntryScore(outside), 0.0);
        EXPECT_TRUE(range->getEntryAuxiliaryData(outside).empty());
    }
    // None of these entries carries an attachment.
    for (std::int32_t index : {0, 1, 2})
    {
        EXPECT_FALSE(range->isEntryWithAttachment(index));
        EXPECT_EQ(range->getEntryAttachment(index), nullptr);
    }

    std::shared_ptr<AbstractLeaderboardRange> around = board->getEntriesRelativeToSelf(2, 1);
    ASSERT_EQ(settle(around), Ready);
    EXPECT_EQ(around->getEntryCount(), 2); // Bob above Alice, nobody after her asked for
}

TEST_F(GogLeaderboardsTest, EntryFailures)
{
    std::shared_ptr<AbstractLeaderboard> board = readyBoard();
    // With no scores stored, the range settles as NotAvailable; an error answer settles as Failed
    // and logs its code.
    std::shared_ptr<AbstractLeaderboardRange> empty = board->getEntriesAbsolute(1, 10);
    EXPECT_EQ(settle(empty), NotAvailable);
    EXPECT_TRUE(log.has("[debug] Scores in leaderboard A were not retrieved"));

    galaxy.context.setOutcome("RequestLeaderboardEntriesGlobal", Outcome::Fail, 9);
    std::shared_ptr<AbstractLeaderboardRange> failed = board->getEntriesAbsolute(1, 10);
    EXPECT_EQ(settle(failed), Failed);
    EXPECT_TRUE(log.has("[warning] Failed to retrieve score for leaderboard A (error code 9)"));
}

TEST_F(GogLeaderboardsTest, ARangeDroppedBeforeItsAnswerIsNeverCompleted)
{
    std::shared_ptr<AbstractLeaderboard> board = readyBoard();
    galaxy.context.setLeaderboardEntry("A", gogtest::Bob, 70);
    const std::string before = log.str();
    std::shared_ptr<AbstractLeaderboardRange> range = board->getEntriesAbsolute(1, 10);
    std::shared_ptr<AbstractLeaderboardRange> upload = board->submit(std::make_shared<LeaderboardSubmission>());
    // The range and the submission each leave one pending request in the context; releasing them
    // withdraws both, so the pump completes nothing and logs nothing new.
    EXPECT_EQ(galaxy.context.getPendingCount(), 2u);
    range.reset();
    upload.reset();
    EXPECT_EQ(galaxy.context.getPendingCount(), 0u);
    api->processData();
    EXPECT_EQ(log.str(), before);
}

// --- submitting ---

TEST_F(GogLeaderboardsTest, SubmissionsSendScoreAndDetailsAndReportTheOutcome)
{
    std::shared_ptr<AbstractLeaderboard> board = readyBoard();
    galaxy.context.setLeaderboardEntry("A", gogtest::Bob, 200);
    auto submission = std::make_shared<LeaderboardSubmission>();
    // The score is sent truncated to 99, with the details packed into the blob shown in the
    // journal; keep best is the default update mode.
    submission->score = 99.9;
    submission->details = {5, 6.8};
    std::shared_ptr<AbstractLeaderboardRange> range = board->submit(submission);
    EXPECT_EQ(galaxy.calls({"SetLeaderboardScoreWithDetails"}),
              std::vector<std::string>{
                  "SetLeaderboardScoreWithDetails(A, 99, 00000000000000000500000006000000, keep best, listener)"});
    ASSERT_EQ(settle(range), Ready);
    ASSERT_EQ(range->getEntryCount(), 1);
    // Bob's 200 stays ahead on this descending board, so Alice's stored 99 ranks second; the
    // submission's entry carries no user name.
    EXPECT_EQ(range->getEntryRank(0), 2);
    EXPECT_EQ(range->getEntryScore(0), 99.0);
    EXPECT_EQ(range->getEntryUserID(0), gogtest::Alice);
    EXPECT_EQ(range->getEntryUserName(0), "");
    std::shared_ptr<AbstractLeaderboardRange> mine = board->getEntriesForUsers({gogtest::Alice});
    ASSERT_EQ(settle(mine), Ready);
    EXPECT_EQ(mine->getEntryAuxiliaryData(0), (std::vector<double>{5, 6}));

    // Update modes: 1 forces a worse score in; 0 and anything else keep the better one.
    struct Case
    {
        std::int32_t mode;
        double score;
        std::string sent;
        bool stored;
    };
    // -2.5 is sent as -2. In force mode it replaces 99 and returns one entry; in keep-best mode
    // -10 is worse than 99, so it returns none.
    const Case cases[] = {{1, -2.5, "-2, 0000000000000000, force", true},
                          {0, -10, "-10, 0000000000000000, keep best", false},
                          {2, -10, "-10, 0000000000000000, keep best", false}};
    for (const Case& c : cases)
    {
        galaxy.context.clearJournal();
        const std::string before = log.str();
        auto next = std::make_shared<LeaderboardSubmission>();
        next->updateMode = static_cast<LeaderboardSubmission::UpdateMode>(c.mode);
        next->score = c.score;
        std::shared_ptr<AbstractLeaderboardRange> result = board->submit(next);
        EXPECT_EQ(galaxy.calls({"SetLeaderboardScoreWithDetails"}),
                  std::vector<std::string>{"SetLeaderboardScoreWithDetails(A, " + c.sent + ", listener)"});
        EXPECT_EQ(settle(result), Ready);
        EXPECT_EQ(result->getEntryCount(), c.stored ? 1 : 0);
        if (!c.stored)
        {
            EXPECT_EQ(log.str(), before); // no improvement logs nothing
        }
    }

    // A failed upload settles as Failed with no entries and logs a warning.
    galaxy.context.setOutcome("SetLeaderboardScoreWithDetails", Outcome::Fail, 6);
    std::shared_ptr<AbstractLeaderboardRange> failed = board->submit(submission);
    EXPECT_EQ(settle(failed), Failed);
    EXPECT_EQ(failed->getEntryCount(), 0);
    EXPECT_TRUE(log.has("[warning] Failed to update score for leaderboard A"));
}

TEST(GogLeaderboardDetailsTest, BlobIsLittleEndianWithTwoReservedWords)
{
    // With no details, the blob still holds the two reserved four-byte words, so it is eight zero
    // bytes.
    EXPECT_EQ(GogLeaderboardRange::encodeDetails({}), std::vector<unsigned char>(8, 0));
    // Each detail adds one four-byte little-endian word after the header: 8 + 3 × 4 = 20 bytes.
    const std::vector<unsigned char> blob = GogLeaderboardRange::encodeDetails({1e12, -1.9, std::nan("")});
    EXPECT_EQ(blob, (std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 0xff, 0xff, 0xff, 0xff,
                                                0, 0, 0, 0}));
}

} // namespace
