/*
 * Tests FileChooser by driving it against the FakeZenity fixture. The fixture takes a queued
 * output and exit code for each run, can hold a run open until released, counts runs and records
 * each run's arguments, numbered from 1. Each test calls showDialog, waits, and then checks both
 * the chooser's state flags and results and the exact zenity command line. This covers argument
 * building, multi-selection splitting, cancellation paths, refusing a second dialog while one is
 * open, default-path carry-over and filtering, and destruction while a dialog still runs.
 */
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "res/FileChooser.hpp"
#include "res/storage/support/StorageFixture.hpp"

using storagetest::FakeZenity;
using storagetest::ScopedEnvironment;
using Strings = std::vector<std::string>;

namespace
{

bool contains(const Strings& items, const std::string& item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

// Signal 0 sends nothing and only probes; ESRCH means no such process, while any other error, such
// as EPERM, still means it exists.
bool processExists(int pid)
{
    return ::kill(pid, 0) == 0 || errno != ESRCH;
}

// Each test gets a fresh FakeZenity, so run counts and recorded arguments start from zero.
class FileChooserTest : public testing::Test
{
protected:
    FakeZenity zenity;
};

} // namespace

TEST_F(FileChooserTest, DialogsPassTheirSettingsAndReturnTheChoice)
{
    FileChooser chooser;
    EXPECT_FALSE(chooser.isOpen());
    EXPECT_FALSE(chooser.isDone());
    EXPECT_FALSE(chooser.isCancelled());
    chooser.setTitle("Open a level");
    chooser.setDefaultPath("/start/here");
    chooser.setFilterDescription("Images");
    chooser.setFilterPatterns({"*.png", "*.jpg"});
    zenity.answer("/chosen/level.png");
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    chooser.wait();
    EXPECT_FALSE(chooser.isOpen());
    ASSERT_TRUE(chooser.isDone());
    EXPECT_FALSE(chooser.isCancelled());
    EXPECT_EQ(chooser.getSelectedFile(), "/chosen/level.png");
    EXPECT_EQ(chooser.getSelectedFiles(), Strings{"/chosen/level.png"});
    // The filter argument joins the description and the space-separated patterns with " | ".
    EXPECT_EQ(zenity.arguments(1), (Strings{"--file-selection", "--title=Open a level", "--filename=/start/here",
                                            "--file-filter=Images | *.png *.jpg"}));

    // Save and folder dialogs; without a description the patterns name the filter.
    chooser.setAutoSetDefault(false);
    chooser.setFilterDescription("");
    zenity.answer("/saved.png");
    // The save dialog adds --save and --confirm-overwrite; the default stays /start/here because
    // auto-set was turned off just above.
    ASSERT_TRUE(chooser.showDialog(FileChooser::SaveFile));
    chooser.wait();
    EXPECT_EQ(chooser.getSelectedFile(), "/saved.png");
    EXPECT_EQ(zenity.arguments(2), (Strings{"--file-selection", "--save", "--confirm-overwrite", "--title=Open a level",
                                            "--filename=/start/here", "--file-filter=*.png *.jpg | *.png *.jpg"}));
    // A folder dialog passes --directory and no file filter, even though patterns are still set.
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    EXPECT_EQ(zenity.arguments(3),
              (Strings{"--file-selection", "--directory", "--title=Open a level", "--filename=/start/here"}));

    // A title that looks like an option stays one argument.
    chooser.setTitle("--save");
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    chooser.wait();
    // The whole "--title=--save" is one argument, so zenity never sees a separate --save.
    EXPECT_TRUE(contains(zenity.arguments(4), "--title=--save"));
}

TEST_F(FileChooserTest, MultipleSelectionSplitsAtTheBar)
{
    FileChooser chooser;
    chooser.setMultiSelectAllowed(true);
    // Bars separate the entries, and the space inside "/a one.txt" survives the split.
    zenity.answer("/a one.txt|/b.txt|/c.txt");
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    chooser.wait();
    ASSERT_TRUE(chooser.isDone());
    EXPECT_EQ(chooser.getSelectedFiles(), (Strings{"/a one.txt", "/b.txt", "/c.txt"}));
    // With several selections, getSelectedFile gives the last one.
    EXPECT_EQ(chooser.getSelectedFile(), "/c.txt");
    const Strings arguments = zenity.arguments(1);
    EXPECT_TRUE(contains(arguments, "--multiple"));
    EXPECT_TRUE(contains(arguments, "--separator=|"));
}

TEST_F(FileChooserTest, CancelledAndUnshownDialogsEndWithoutASelection)
{
    FileChooser chooser;
    zenity.cancel();
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    chooser.wait();
    EXPECT_TRUE(chooser.isCancelled());
    EXPECT_FALSE(chooser.isDone());
    EXPECT_EQ(chooser.getSelectedFile(), "");
    EXPECT_TRUE(chooser.getSelectedFiles().empty());

    // Output with a failing exit counts as cancelled too.
    zenity.answer("/half.txt", 5);
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    chooser.wait();
    EXPECT_TRUE(chooser.isCancelled());

    // A type that shows nothing finishes at once without starting zenity.
    zenity.answer("/never.txt");
    // showDialog still returns true, but nothing runs, so the count stays at the 2 earlier runs.
    ASSERT_TRUE(chooser.showDialog(static_cast<FileChooser::DialogType>(5)));
    chooser.wait();
    EXPECT_TRUE(chooser.isCancelled());
    EXPECT_EQ(zenity.count(), 2);

    // No display, or no zenity: cancelled.
    {
        // With both DISPLAY and WAYLAND_DISPLAY unset for this block, the chooser cancels without
        // running zenity.
        ScopedEnvironment noDisplay("DISPLAY", nullptr);
        ScopedEnvironment noWayland("WAYLAND_DISPLAY", nullptr);
        ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
        chooser.wait();
        EXPECT_TRUE(chooser.isCancelled());
    }
    {
        // With PATH pointing at a nonexistent folder, zenity cannot be found, so the run count
        // below is still 2.
        ScopedEnvironment noPath("PATH", "/nonexistent");
        ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
        chooser.wait();
        EXPECT_TRUE(chooser.isCancelled());
    }
    EXPECT_EQ(zenity.count(), 2);
}

TEST_F(FileChooserTest, AnOpenDialogRefusesASecondAndIgnoresClear)
{
    FileChooser chooser;
    // Holding keeps the first run alive, so the chooser stays open through the next checks.
    zenity.hold();
    zenity.answer("/first.txt");
    ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
    // Waiting for the run ensures zenity has really started before isOpen is tested.
    ASSERT_TRUE(zenity.waitForRun(1));
    EXPECT_TRUE(chooser.isOpen());
    // The refused call returns false and starts nothing, which the count of 1 below confirms.
    EXPECT_FALSE(chooser.showDialog(FileChooser::SaveFile));
    chooser.clear();
    EXPECT_TRUE(chooser.isOpen());
    zenity.release();
    chooser.wait();
    EXPECT_EQ(zenity.count(), 1);
    ASSERT_TRUE(chooser.isDone());
    EXPECT_EQ(chooser.getSelectedFile(), "/first.txt");

    // Once the dialog has finished, clear resets every flag and empties the selection.
    chooser.clear();
    EXPECT_FALSE(chooser.isOpen());
    EXPECT_FALSE(chooser.isDone());
    EXPECT_FALSE(chooser.isCancelled());
    EXPECT_TRUE(chooser.getSelectedFiles().empty());
    EXPECT_EQ(chooser.getSelectedFile(), "");
}

TEST_F(FileChooserTest, TheNextDialogStartsAtTheLastChoice)
{
    FileChooser chooser;
    chooser.setDefaultPath("/initial");
    zenity.answer("/picked/one");
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    chooser.clear(); // a cleared result still counts
    // "$" is a forbidden character, so this choice does not become the next default path.
    zenity.answer("/picked/$HOME");
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    EXPECT_TRUE(contains(zenity.arguments(2), "--filename=/picked/one"));
    EXPECT_EQ(chooser.getDefaultPath(), "/picked/one");
    // A choice holding a forbidden character is not adopted.
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    // The third dialog still starts at /picked/one, as the "$HOME" choice was not adopted.
    EXPECT_TRUE(contains(zenity.arguments(3), "--filename=/picked/one"));

    chooser.setAutoSetDefault(false);
    chooser.setDefaultPath("/fixed");
    zenity.answer("/elsewhere");
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    ASSERT_TRUE(chooser.showDialog(FileChooser::SelectFolder));
    chooser.wait();
    // With auto-set off, /elsewhere is not adopted, so the fifth run still starts at /fixed.
    EXPECT_TRUE(contains(zenity.arguments(5), "--filename=/fixed"));
}

TEST_F(FileChooserTest, DefaultPathsWithShellCharactersAreIgnored)
{
    FileChooser chooser;
    chooser.setDefaultPath("/good path/ok");
    for (const char* bad : {"/a`b", "/a'b", "/a\"b", "/a$b", "/a\nb", "/a\rb"})
    {
        // Each path holds a backquote, quote, dollar sign, newline or carriage return, and
        // setDefaultPath keeps the previous value.
        chooser.setDefaultPath(bad);
        EXPECT_EQ(chooser.getDefaultPath(), "/good path/ok") << bad;
    }
}

TEST_F(FileChooserTest, DestroyingAnOpenChooserDoesNotWait)
{
    zenity.hold();
    zenity.answer("/late.txt");
    {
        FileChooser chooser;
        ASSERT_TRUE(chooser.showDialog(FileChooser::OpenFile));
        ASSERT_TRUE(zenity.waitForRun(1));
    }
    // The chooser is gone while its dialog still runs.
    EXPECT_TRUE(processExists(zenity.lastPid()));
    // Releasing lets the held run finish after the chooser is gone.
    zenity.release();
}
