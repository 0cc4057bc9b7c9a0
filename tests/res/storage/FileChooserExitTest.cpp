#include <csignal>
#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

#include "res/FileChooser.hpp"
#include "res/storage/support/StorageFixture.hpp"

// Alone in its own process: the death test forks, and a fork taken while other tests' dialog
// threads still run would carry their half-finished stacks into the child.

TEST(FileChooserExitTest, DialogsStillOpenAtExitAreEndedAndReaped)
{
    storagetest::FakeZenity zenity;
    GTEST_FLAG_SET(death_test_style, "fast");
    zenity.hold();
    // The child process opens a dialog, waits until zenity runs, and exits with it still open.
    EXPECT_EXIT(
        {
            FileChooser chooser;
            chooser.showDialog(FileChooser::OpenFile);
            if (!zenity.waitForRun(1))
                std::_Exit(3);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    ASSERT_EQ(zenity.count(), 1);
    // Ended by the exiting process; the stand-in would otherwise wait as long as it is held.
    EXPECT_TRUE(::kill(zenity.lastPid(), 0) != 0 && errno == ESRCH);
    zenity.release();
}
