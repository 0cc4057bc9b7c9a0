/*
 * Tests the Steam leaderboard provider, its leaderboards, entry ranges and attachments against a
 * user-stats world with known users and boards. Every request starts Pending and completes on a
 * later steam.frames(), which delivers SDK results and also releases finished requests. A
 * submission runs a chain over several frames: score upload, then file write, file share and
 * attachment when it carries data. Tests check statuses, returned entries, journal arguments and
 * the SteamLeaderboard log, including the single "Freeing pending submission" line that each
 * submission ends with.
 */
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/leaderboards/NullLeaderboard.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/SteamLeaderboard.hpp"
#include "platform/steam/SteamLeaderboardProvider.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"
#include "support/LogCapture.hpp"
#include "support/UserStatsWorld.hpp"

using kvn::leaderboards::AbstractLeaderboard;
using kvn::leaderboards::AbstractLeaderboardRange;
using kvn::leaderboards::LeaderboardAttributes;
using kvn::leaderboards::LeaderboardSubmission;
using kvn::leaderboards::Status;
using kvn::steam::sdk::Outcome;
using kvntest::LogCapture;
using kvntest::UserStatsSteam;

namespace
{

// Builds a submission that uses force update with no data and no details unless told otherwise.
std::shared_ptr<LeaderboardSubmission> submission(double score, LeaderboardSubmission::UpdateMode mode = LeaderboardSubmission::ForceUpdate,
                                                  std::string data = "", std::vector<double> details = {})
{
    auto made = std::make_shared<LeaderboardSubmission>();
    made->score = score;
    made->updateMode = mode;
    made->data = std::move(data);
    made->details = std::move(details);
    return made;
}

// The leaderboard of that name once Steam found it.
std::shared_ptr<AbstractLeaderboard> found(UserStatsSteam& steam, const std::string& name)
{
    auto leaderboard = steam.api->getLeaderboardProvider().find(name);
    // One round of frames completes the find; otherwise the status check fails the calling test.
    steam.frames();
    EXPECT_EQ(leaderboard->getStatus(), Status::Ready);
    return leaderboard;
}

// Casts to the Steam type to read the SDK handle that journal entries and log lines print.
std::uint64_t handleOf(const std::shared_ptr<AbstractLeaderboard>& leaderboard)
{
    return std::static_pointer_cast<kvn::leaderboards::SteamLeaderboard>(leaderboard)->getHandle();
}

// --- finding ---

TEST(SteamLeaderboardTest, FindIsCachedUntilNothingWasFound)
{
    UserStatsSteam steam;
    auto& provider = steam.api->getLeaderboardProvider();
    EXPECT_EQ(provider.getStatus(), Status::Ready);
    auto daily = provider.find("daily");
    EXPECT_EQ(daily->getStatus(), Status::Pending);
    EXPECT_EQ(daily->getEntryCount(), 0);
    EXPECT_EQ(provider.find("daily"), daily);
    steam.frames();
    EXPECT_EQ(daily->getStatus(), Status::Ready);
    EXPECT_EQ(provider.find("daily"), daily);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUserStats_FindLeaderboard"), 1u);
    EXPECT_EQ(daily->getAttributes().name, "daily");
    EXPECT_EQ(daily->getAttributes().displayMode, LeaderboardAttributes::TimeSeconds);
    EXPECT_EQ(daily->getEntryCount(), 4);

    auto missing = provider.find("missing");
    steam.frames();
    EXPECT_EQ(missing->getStatus(), Status::NotAvailable);
    auto again = provider.find("missing");
    EXPECT_NE(again, missing);
    EXPECT_EQ(again->getStatus(), Status::Pending);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUserStats_FindLeaderboard"), 3u);
    steam.frames();
}

// findOrCreate neither reads nor fills the cache. Each call asks Steam and returns a new object,
// and both objects end on the same handle.
TEST(SteamLeaderboardTest, FindOrCreateAsksEveryTimeAndKeepsTheFirstSortMode)
{
    UserStatsSteam steam;
    auto& provider = steam.api->getLeaderboardProvider();
    auto first = provider.findOrCreate({"weekly", LeaderboardAttributes::Ascending, LeaderboardAttributes::TimeMilliseconds});
    auto second = provider.findOrCreate({"weekly", LeaderboardAttributes::Ascending, LeaderboardAttributes::TimeMilliseconds});
    EXPECT_NE(first, second);
    // Ascending is sent as 1 and TimeMilliseconds as 3.
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(weekly, 1, 3)"));
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUserStats_FindOrCreateLeaderboard"), 2u);
    steam.frames();
    EXPECT_EQ(first->getStatus(), Status::Ready);
    EXPECT_EQ(handleOf(first), handleOf(second));
    EXPECT_EQ(first->getAttributes().name, "weekly");
    // The attributes come back from Steam, not from the request: weekly asked for Ascending but
    // reads Descending.
    EXPECT_EQ(first->getAttributes().sortMode, LeaderboardAttributes::Descending);
    EXPECT_EQ(first->getAttributes().displayMode, LeaderboardAttributes::TimeMilliseconds);
    // The cache is neither read nor written.
    provider.find("weekly");
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUserStats_FindLeaderboard"), 1u);
    steam.frames();

    provider.findOrCreate({"odd", static_cast<LeaderboardAttributes::SortMode>(7), static_cast<LeaderboardAttributes::DisplayMode>(9)});
    // Out-of-range sort and display modes are sent as 0.
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_FindOrCreateLeaderboard(odd, 0, 0)"));
    steam.frames();
}

// --- downloads ---

TEST(SteamLeaderboardTest, DownloadedEntries)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    // Asking for ranks 1 to 10 on a board with four entries returns four.
    auto range = daily->getEntriesAbsolute(1, 10);
    EXPECT_EQ(range->getStatus(), Status::Pending);
    EXPECT_EQ(range->getEntryCount(), 0);
    steam.frames();
    ASSERT_EQ(range->getStatus(), Status::Ready);
    ASSERT_EQ(range->getEntryCount(), 4);

    EXPECT_EQ(range->getEntryRank(0), 1);
    EXPECT_EQ(range->getEntryUserID(0), kvntest::BigUser);
    EXPECT_EQ(range->getEntryUserName(0), "Big");
    EXPECT_EQ(range->getEntryScore(0), 70.0);
    // Steam keeps at most 64 details; a larger count is cut to what the buffer holds.
    ASSERT_EQ(range->getEntryAuxiliaryData(0).size(), 64u);
    EXPECT_EQ(range->getEntryAuxiliaryData(0).back(), 64.0);
    EXPECT_FALSE(range->isEntryWithAttachment(0));

    EXPECT_EQ(range->getEntryRank(1), 2);
    EXPECT_EQ(range->getEntryUserName(1), "Bob");
    EXPECT_EQ(range->getEntryAuxiliaryData(1), (std::vector<double>{1, -2}));
    EXPECT_TRUE(range->isEntryWithAttachment(1));
    EXPECT_EQ(range->getEntryUserName(3), ""); // a user the world does not know

    // Indices outside 0..count-1 give zeros, empty strings and a NotAvailable attachment instead
    // of failing.
    for (int index : {-1, 4})
    {
        EXPECT_EQ(range->getEntryRank(index), 0);
        EXPECT_EQ(range->getEntryUserID(index), 0u);
        EXPECT_EQ(range->getEntryUserName(index), "");
        EXPECT_EQ(range->getEntryScore(index), 0.0);
        EXPECT_TRUE(range->getEntryAuxiliaryData(index).empty());
        EXPECT_FALSE(range->isEntryWithAttachment(index));
        EXPECT_EQ(range->getEntryAttachment(index)->getStatus(), Status::NotAvailable);
    }

    // Relative requests go out as type 1 with their offsets, friends as type 2 with 1 to 100, and
    // user lists by count.
    const auto handle = std::to_string(handleOf(daily));
    auto around = daily->getEntriesRelativeToSelf(-1, 0);
    auto friends = daily->getEntriesForFriends();
    auto users = daily->getEntriesForUsers({kvntest::Bob, kvntest::Stranger});
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(" + handle + ", 1, -1, 0)"));
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_DownloadLeaderboardEntries(" + handle + ", 2, 1, 100)"));
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_DownloadLeaderboardEntriesForUsers(" + handle + ", 2 users)"));
    steam.frames();
    ASSERT_EQ(around->getEntryCount(), 2);
    EXPECT_EQ(around->getEntryUserName(0), "Bob");
    EXPECT_EQ(around->getEntryUserName(1), "Alice");
    ASSERT_EQ(friends->getEntryCount(), 2); // Alice and her friend Bob
    EXPECT_EQ(friends->getEntryUserID(0), kvntest::Bob);
    ASSERT_EQ(users->getEntryCount(), 2);
    EXPECT_EQ(users->getEntryUserID(1), kvntest::Stranger);
}

// A range the caller drops is held by its request until the result arrives. SteamAPI_RunCallbacks
// delivers the result without the frame's cleanup, and only steam.frames() releases the range.
TEST(SteamLeaderboardTest, DroppedRangeIsFilledThenFreed)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    std::weak_ptr<AbstractLeaderboardRange> watched = daily->getEntriesAbsolute(1, 2);
    ASSERT_FALSE(watched.expired());
    SteamAPI_RunCallbacks();
    {
        auto range = watched.lock();
        ASSERT_TRUE(range);
        EXPECT_EQ(range->getStatus(), Status::Ready);
        EXPECT_EQ(range->getEntryCount(), 2);
    }
    steam.frames(); // the finished request is released
    EXPECT_TRUE(watched.expired());
}

// --- uploads ---

TEST(SteamLeaderboardTest, ScoresAndDetailsAreTruncatedAndHeldToThirtyTwoBits)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    const auto handle = std::to_string(handleOf(daily));
    struct Case
    {
        double score;
        std::size_t details;
        std::string sent;
    };
    const Case cases[] = {{99.9, 0, "99, 0"},
                          {-2.5, 3, "-2, 3"},
                          {1e12, 70, "2147483647, 64"},
                          {std::numeric_limits<double>::quiet_NaN(), 0, "0, 0"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sent);
        // The first detail is -1e12 to reach the lower bound; the rest are 2.9.
        std::vector<double> details(c.details, 2.9);
        if (!details.empty())
            details.front() = -1e12;
        auto range = daily->submit(submission(c.score, LeaderboardSubmission::ForceUpdate, "", details));
        // The 2 is the update mode sent for ForceUpdate, followed by the score and the detail
        // count.
        EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamUserStats_UploadLeaderboardScore(" + handle + ", 2, " + c.sent + " details)"));
        steam.frames();
        EXPECT_EQ(range->getStatus(), Status::Ready);
    }
    // The details that arrived: the last upload had none; the one before 64, the first held to
    // the lower bound and the rest truncated.
    daily->submit(submission(5, LeaderboardSubmission::ForceUpdate, "", {-1e12, 2.9, 70.5}));
    steam.frames();
    auto mine = daily->getEntriesForUsers({kvntest::Alice});
    steam.frames();
    // -1e12 is held to -2147483648, 2.9 is truncated to 2, and 70.5 to 70.
    EXPECT_EQ(mine->getEntryAuxiliaryData(0), (std::vector<double>{-2147483648.0, 2, 70}));
}

TEST(SteamLeaderboardTest, KeepBestWithAScoreThatIsNotBetterChangesNothing)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    LogCapture log({"SteamLeaderboard"});
    // On daily a score of 9 is no improvement. The submission ends NotAvailable with no entries
    // and no file write, even though it carries data.
    auto range = daily->submit(submission(9, LeaderboardSubmission::KeepBest, "replay"));
    steam.frames();
    EXPECT_EQ(range->getStatus(), Status::NotAvailable);
    EXPECT_EQ(range->getEntryCount(), 0);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamRemoteStorage_FileWrite"), 0u);
    EXPECT_TRUE(log.has("[debug] Nothing to update for leaderboard " + std::to_string(handleOf(daily)) + " - done"));

    // On an ascending board a lower score is the better one.
    auto fastest = found(steam, "fastest");
    // 30 sets the first score and 20 improves on it; 25 is worse than 20, so only that one ends
    // NotAvailable.
    auto first = fastest->submit(submission(30, LeaderboardSubmission::KeepBest));
    steam.frames();
    auto lower = fastest->submit(submission(20, LeaderboardSubmission::KeepBest));
    steam.frames();
    auto higher = fastest->submit(submission(25, LeaderboardSubmission::KeepBest));
    steam.frames();
    EXPECT_EQ(first->getStatus(), Status::Ready);
    EXPECT_EQ(lower->getStatus(), Status::Ready);
    EXPECT_EQ(higher->getStatus(), Status::NotAvailable);
}

TEST(SteamLeaderboardTest, AcceptedUploadWithoutDataGivesTheUsersNewEntry)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    const auto handle = std::to_string(handleOf(daily));
    LogCapture log({"SteamLeaderboard"});
    // Without data the chain stops after the score upload. The range holds the submitter's new
    // entry at rank 2 with 60, and the submission is freed once within the next two frames.
    auto range = daily->submit(submission(60, LeaderboardSubmission::KeepBest));
    steam.frames();
    ASSERT_EQ(range->getStatus(), Status::Ready);
    ASSERT_EQ(range->getEntryCount(), 1);
    EXPECT_EQ(range->getEntryUserID(0), 0u);
    EXPECT_EQ(range->getEntryUserName(0), "Alice");
    EXPECT_EQ(range->getEntryRank(0), 2);
    EXPECT_EQ(range->getEntryScore(0), 60.0);
    EXPECT_TRUE(range->getEntryAuxiliaryData(0).empty());
    EXPECT_TRUE(log.has("[debug] No UGC set for leaderboard submission to " + handle + " - done"));
    steam.frames(2);
    EXPECT_EQ(log.count("Freeing pending submission for leaderboard " + handle), 1u);
}

TEST(SteamLeaderboardTest, AttachedFileReachesOtherPlayers)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    const auto handle = std::to_string(handleOf(daily));
    LogCapture log({"SteamLeaderboard"});
    // With data, the upload is followed by writing the bytes to lb_ugc_<handle>, sharing that file
    // and attaching it. The range stays Pending until the attach is answered on the third round of
    // frames and is freed one round later.
    auto range = daily->submit(submission(80, LeaderboardSubmission::KeepBest, "abc"));
    steam.frames();
    EXPECT_EQ(range->getStatus(), Status::Pending);
    EXPECT_TRUE(log.has("[debug] Sharing UGC for leaderboard " + handle));
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamRemoteStorage_FileWrite(lb_ugc_" + handle + ", 3 bytes)"));
    EXPECT_TRUE(steam.journalHas("SteamAPI_ISteamRemoteStorage_FileShare(lb_ugc_" + handle + ")"));
    steam.frames();
    EXPECT_EQ(range->getStatus(), Status::Pending);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamUserStats_AttachLeaderboardUGC"), 1u);
    EXPECT_EQ(log.count("Freeing pending submission"), 0u);
    steam.frames();
    EXPECT_EQ(range->getStatus(), Status::Ready);
    EXPECT_EQ(range->getEntryCount(), 1);
    EXPECT_TRUE(log.has("[debug] Successfully attached UGC to leaderboard " + handle));
    steam.frames();
    EXPECT_EQ(log.count("Freeing pending submission for leaderboard " + handle), 1u);

    // Bob, in another process, reads Alice's file from her entry.
    kvntest::SimulatedProcess bob("bob");
    bob.context.setUser(kvntest::Bob);
    steam.environment.process.leave();
    bob.enter();
    {
        auto api = kvn::steam::SteamAPI::create(0, false);
        ASSERT_TRUE(api);
        auto board = api->getLeaderboardProvider().find("daily");
        api->runFrame();
        auto top = board->getEntriesAbsolute(1, 1);
        api->runFrame();
        ASSERT_EQ(top->getEntryUserID(0), kvntest::Alice);
        auto attachment = top->getEntryAttachment(0);
        api->runFrame();
        EXPECT_EQ(attachment->getStatus(), Status::Ready);
        EXPECT_EQ(attachment->getData(), "abc");
        api->runFrame();
    }
    bob.leave();
    steam.environment.process.enter();
}

// --- attachments ---

TEST(SteamLeaderboardTest, EntryAttachments)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    auto range = daily->getEntriesAbsolute(1, 4);
    steam.frames();
    ASSERT_EQ(range->getEntryCount(), 4);

    auto bobs = range->getEntryAttachment(1);
    EXPECT_EQ(bobs->getStatus(), Status::Pending);
    EXPECT_EQ(range->getEntryAttachment(1), bobs);
    auto none = range->getEntryAttachment(0);
    EXPECT_EQ(none->getStatus(), Status::NotAvailable);
    EXPECT_TRUE(none->getData().empty());
    EXPECT_EQ(range->getEntryAttachment(0), none);
    auto empty = range->getEntryAttachment(3); // an attached file of zero bytes
    steam.frames();
    EXPECT_EQ(bobs->getStatus(), Status::Ready);
    EXPECT_EQ(bobs->getData(), "Bob's replay");
    EXPECT_EQ(empty->getStatus(), Status::NotAvailable);
    EXPECT_EQ(steam.sdk().countCalls("SteamAPI_ISteamRemoteStorage_UGCDownload"), 2u);
}

TEST(SteamLeaderboardTest, ShortAttachmentReadKeepsOnlyTheBytesRead)
{
    UserStatsSteam steam;
    auto daily = found(steam, "daily");
    // Rank 2 is Bob's entry. With reads limited to 5 bytes, only the first five bytes of his
    // replay are kept.
    auto range = daily->getEntriesAbsolute(2, 2);
    steam.frames();
    kvn::steam::sdk::setUGCReadLimit(steam.sdk(), 5);
    auto attachment = range->getEntryAttachment(0);
    steam.frames();
    EXPECT_EQ(attachment->getStatus(), Status::Ready);
    EXPECT_EQ(attachment->getData(), "Bob's");
}

// --- failures ---

TEST(SteamLeaderboardTest, FailedFindsDownloadsAndAttachments)
{
    struct Case
    {
        const char* request;
        Outcome outcome;
        Status expected;
        bool atOnce;
    };
    const Case cases[] = {{"FindLeaderboard", Outcome::FailIO, Status::Failed, false},
                          {"FindLeaderboard", Outcome::Refuse, Status::Failed, true},
                          {"DownloadLeaderboardEntries", Outcome::FailIO, Status::Failed, false},
                          {"DownloadLeaderboardEntries", Outcome::Refuse, Status::Failed, true},
                          {"UGCDownload", Outcome::FailIO, Status::Failed, false},
                          {"UGCDownload", Outcome::Refuse, Status::Failed, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.request) + (c.atOnce ? " refused" : " failed"));
        UserStatsSteam steam;
        const std::string request = c.request;
        // Each outcome applies only to its own request, so the later steps' outcomes are set
        // before the board is found. FindLeaderboard's outcome is set afterwards, so that found
        // still succeeds.
        if (request != "FindLeaderboard")
            steam.sdk().setOutcome(request, c.outcome);
        auto daily = request == "FindLeaderboard" ? nullptr : found(steam, "daily");
        // Bob's entry is downloaded before the attachment is requested, so only UGCDownload meets
        // the outcome.
        auto range = daily && request == "UGCDownload" ? daily->getEntriesAbsolute(2, 2) : nullptr;
        if (range)
            steam.frames();
        if (request == "FindLeaderboard")
            steam.sdk().setOutcome(request, c.outcome);

        std::function<Status()> status;
        if (request == "FindLeaderboard")
        {
            auto leaderboard = steam.api->getLeaderboardProvider().find("daily");
            status = [leaderboard] { return leaderboard->getStatus(); };
        }
        else if (request == "DownloadLeaderboardEntries")
        {
            auto entries = daily->getEntriesAbsolute(1, 10);
            status = [entries] { return entries->getStatus(); };
        }
        else
        {
            auto attachment = range->getEntryAttachment(0);
            status = [attachment] { return attachment->getStatus(); };
        }
        EXPECT_EQ(status(), c.atOnce ? c.expected : Status::Pending);
        steam.frames();
        EXPECT_EQ(status(), c.expected);
    }
}

// Once a board is NotAvailable, every request on it fails at once. The submission logs its warning
// with handle 0 and is freed once.
TEST(SteamLeaderboardTest, RequestsOfALeaderboardThatWasNotFoundFailAtOnce)
{
    UserStatsSteam steam;
    auto missing = steam.api->getLeaderboardProvider().find("missing");
    steam.frames();
    ASSERT_EQ(missing->getStatus(), Status::NotAvailable);
    LogCapture log({"SteamLeaderboard"});
    const std::shared_ptr<AbstractLeaderboardRange> ranges[] = {
        missing->getEntriesAbsolute(1, 10), missing->getEntriesRelativeToSelf(-2, 2), missing->getEntriesForFriends(),
        missing->getEntriesForUsers({kvntest::Bob}), missing->submit(submission(1))};
    for (const auto& range : ranges)
        EXPECT_EQ(range->getStatus(), Status::Failed);
    EXPECT_TRUE(log.has("[warning] Failed to submit score to leaderboard 0"));
    EXPECT_EQ(log.count("Freeing pending submission for leaderboard 0"), 1u);
}

// Each upload step is made to fail through an I/O failure, a refusal or an answer with result 2.
// Four rounds of frames cover the whole chain. Every case expects Failed, one warning naming the
// step and one free.
TEST(SteamLeaderboardTest, FailedUploadSteps)
{
    struct Case
    {
        const char* request;
        Outcome outcome;
        int result;
        const char* warning;
    };
    const Case cases[] = {{"UploadLeaderboardScore", Outcome::FailIO, 1, "Failed to submit score to leaderboard"},
                          {"UploadLeaderboardScore", Outcome::Answer, 2, "Failed to submit score to leaderboard"},
                          {"UploadLeaderboardScore", Outcome::Refuse, 1, "Failed to submit score to leaderboard"},
                          {"FileWrite", Outcome::Refuse, 1, "Error saving UGC for leaderboard"},
                          {"FileShare", Outcome::Answer, 2, "Error sharing UGC to leaderboard"},
                          {"FileShare", Outcome::FailIO, 1, "Error sharing UGC to leaderboard"},
                          {"FileShare", Outcome::Refuse, 1, "Error sharing UGC to leaderboard"},
                          {"AttachLeaderboardUGC", Outcome::Answer, 2, "Error attaching UGC for leaderboard"},
                          {"AttachLeaderboardUGC", Outcome::FailIO, 1, "Error attaching UGC for leaderboard"},
                          {"AttachLeaderboardUGC", Outcome::Refuse, 1, "Error attaching UGC for leaderboard"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.request) + " " + std::to_string(static_cast<int>(c.outcome)));
        UserStatsSteam steam;
        auto daily = found(steam, "daily");
        const auto handle = std::to_string(handleOf(daily));
        steam.sdk().setOutcome(c.request, c.outcome, c.result);
        LogCapture log({"SteamLeaderboard"});
        // KeepBest with data, so every step up to the attach is reached unless an earlier one
        // fails.
        auto range = daily->submit(submission(90, LeaderboardSubmission::KeepBest, "abc"));
        steam.frames(4);
        EXPECT_EQ(range->getStatus(), Status::Failed);
        EXPECT_EQ(log.count("[warning] " + std::string(c.warning) + " " + handle), 1u);
        EXPECT_EQ(log.count("Freeing pending submission for leaderboard " + handle), 1u);
    }
}

} // namespace
