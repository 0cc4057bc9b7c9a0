/*
 * Checks the null services a game gets when no leaderboard or statistics backend is present, and
 * the AbstractGame defaults that hand them out. Each null provider answers NotAvailable and hands
 * back shared singletons, so each query on the provider, board or range shown returns the same
 * object rather than a new one. The game tests also cover the per-game worker pool. They also
 * check that destroying a game lets its queued jobs run while its services still exist.
 */
#include <gtest/gtest.h>

#include "core/AbstractGame.hpp"
#include "core/UserStatistics.hpp"
#include "core/leaderboards/NullLeaderboard.hpp"
#include "core/support/TestGame.hpp"

#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <vector>

using namespace kvn;
using namespace kvn::leaderboards;

TEST(NullProviders, LeaderboardProviderAnswersOneSharedEmptyLeaderboard)
{
    AbstractLeaderboardProvider* provider = getNullLeaderboardProvider();
    EXPECT_EQ(provider->getStatus(), NotAvailable);
    // The test pins NotAvailable to the numeric value 3.
    EXPECT_EQ(static_cast<int>(provider->getStatus()), 3);

    std::shared_ptr<AbstractLeaderboard> board = provider->find("highscores");
    LeaderboardAttributes asked{"speedrun", LeaderboardAttributes::Ascending, LeaderboardAttributes::TimeMilliseconds};
    // Any name, and findOrCreate with any attributes, yields the one shared null board; the
    // requested attributes are not kept.
    EXPECT_EQ(provider->find("other"), board);
    EXPECT_EQ(provider->findOrCreate(asked), board);
    EXPECT_EQ(getNullLeaderboard(), board);

    EXPECT_EQ(board->getStatus(), NotAvailable);
    EXPECT_EQ(board->getEntryCount(), 0);
    const LeaderboardAttributes& attributes = board->getAttributes();
    // The board's attributes stay at an empty name with sort and display modes of 1, whatever was
    // requested.
    EXPECT_EQ(attributes.name, "");
    EXPECT_EQ(attributes.sortMode, 1);
    EXPECT_EQ(attributes.displayMode, 1);

    auto submission = std::make_shared<LeaderboardSubmission>();
    submission->score = 99.5;
    std::shared_ptr<AbstractLeaderboardRange> range = getNullLeaderboardRange();
    // Every query and the submission return the one shared null range, which is itself empty and
    // NotAvailable.
    for (const std::shared_ptr<AbstractLeaderboardRange>& answer :
         {board->getEntriesAbsolute(1, 10), board->getEntriesRelativeToSelf(-5, 5), board->getEntriesForFriends(),
          board->getEntriesForUsers({76561197960287930ull}), board->submit(submission)})
    {
        EXPECT_EQ(answer, range);
        EXPECT_EQ(answer->getStatus(), NotAvailable);
        EXPECT_EQ(answer->getEntryCount(), 0);
    }
}

TEST(NullProviders, RangeEntriesAnswerNeutralValuesForAnyIndex)
{
    std::shared_ptr<AbstractLeaderboardRange> range = getNullLeaderboardRange();
    // Negative indices and both int32 extremes are included to show that the null range answers
    // the same neutral values for any index.
    for (std::int32_t index : {INT32_MIN, -1, 0, 1, 5, INT32_MAX})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(range->getEntryRank(index), 0);
        EXPECT_EQ(range->getEntryUserID(index), 0u);
        EXPECT_EQ(range->getEntryScore(index), 0.0);
        EXPECT_EQ(range->getEntryUserName(index), "");
        EXPECT_TRUE(range->getEntryAuxiliaryData(index).empty());
        EXPECT_FALSE(range->isEntryWithAttachment(index));
        std::shared_ptr<AbstractLeaderboardAttachment> attachment = range->getEntryAttachment(index);
        EXPECT_EQ(attachment, getNullLeaderboardAttachment());
        EXPECT_EQ(attachment->getStatus(), NotAvailable);
        EXPECT_EQ(attachment->getData(), "");
    }
}

TEST(NullProviders, UserStatisticsAnswerNothing)
{
    AbstractUserStatistics* stats = getNullUserStatistics();
    EXPECT_EQ(getNullUserStatistics(), stats);
    // These calls run first to show that they leave every later query at its empty answer.
    stats->refresh();
    stats->upload();
    stats->indicateAchievementProgress("ACH_WIN", 5, 10);
    EXPECT_FALSE(stats->isAvailable());
    EXPECT_FALSE(stats->setStat("kills", 12));
    EXPECT_EQ(stats->getStat("kills"), 0.0);
    EXPECT_FALSE(stats->setAchieved("ACH_WIN", true));
    EXPECT_FALSE(stats->isAchieved("ACH_WIN"));
}

TEST(GameInterface, BaseVersionsAnswerTheNullServices)
{
    test::TestGame game;
    // The calls go through the base reference, and the test expects the null services from them.
    AbstractGame& base = game;
    EXPECT_EQ(base.getLeaderboardProvider(), getNullLeaderboardProvider());
    EXPECT_EQ(base.getLeaderboardProvider()->getStatus(), NotAvailable);
    EXPECT_EQ(base.getUserStatistics(), getNullUserStatistics());
    EXPECT_FALSE(base.getUserStatistics()->isAvailable());
    EXPECT_TRUE(base.getCommandLineArguments().empty());
    ASSERT_NE(base.getConfig(), nullptr);
    ASSERT_NE(base.getResourceSource(), nullptr);
}

TEST(GameInterface, EachGameOwnsItsWorkerPool)
{
    test::TestGame first;
    test::TestGame second;
    ASSERT_NE(first.getThreadPool(), second.getThreadPool());
    // The pool size is the hardware thread count passed through clampThreadCount.
    EXPECT_EQ(first.getThreadPool()->getThreadCount(), ThreadPool::clampThreadCount(std::thread::hardware_concurrency()));
}

TEST(GameInterface, JobsQueuedWhenTheGameGoesRunWhileItsServicesStillExist)
{
    // A service of the game (here its resource tree) is reached by jobs still queued when the
    // game is destroyed; they run before the service is gone.
    std::atomic<int> found{0};
    {
        test::TestGame game;
        game.getMemorySource().setFile("save/slot1.dat", "data");
        for (int i = 0; i < 200; ++i)
            game.getThreadPool()->enqueue([&game, &found] {
                std::vector<char> bytes;
                if (game.getMemorySource().load("save/slot1.dat", bytes))
                    ++found;
            });
    }
    // All 200 jobs ran, so destroying the game finished its queue before its services went away.
    EXPECT_EQ(found, 200);
}
