/*
 * Tests the process helpers by starting real programs. spawnProcess and isProcessRunning are
 * checked with sleep, and each failed start must return 0. getEnginePath is compared with
 * /proc/self/exe. spawnChildProcess re-runs this test binary, and the ProcessChild test writes the
 * argv it received into a file named by an environment variable. openWithSystemHandler is run
 * against a script named xdg-open placed first on PATH, which records each argument on its own
 * line; the tests that change PATH or the variable set them back.
 */
#include <gtest/gtest.h>

#include "core/Process.hpp"
#include "support/TempDir.hpp"
#include "support/Wait.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace
{
    namespace stdfs = std::filesystem;

    struct ProcessTempDir : kvntest::TempDir
    {
        // Only supplies the folder name prefix; everything else comes from kvntest::TempDir.
        ProcessTempDir() : kvntest::TempDir("kvn-process") {}
    };

    using kvntest::readFile;

    // Polls until the process has ended; generous, since a loaded machine may be slow.
    bool waitUntilEnded(ProcessHandle handle)
    {
        return kvntest::waitUntil([&] { return !isProcessRunning(handle); }, std::chrono::seconds(60), std::chrono::milliseconds(10));
    }

    // Set only in the parent around spawnChildProcess; its presence is what makes the child run
    // WriteArguments instead of skipping it.
    const char* const argsFileVariable = "KVN_PROCESS_TEST_ARGS_FILE";
}

// Runs inside the child that SpawnChildProcess starts: writes the argument vector it received.
TEST(ProcessChild, WriteArguments)
{
    const char* out = std::getenv(argsFileVariable);
    if (!out)
        GTEST_SKIP() << "only runs as a spawned child";
    // On Linux, /proc/self/cmdline holds each argv entry followed by a NUL byte, which is the
    // layout the parent test builds as its expectation.
    std::string cmdline = readFile("/proc/self/cmdline");
    // Binary mode keeps the NUL separators intact in the output file.
    std::ofstream(out, std::ios::binary) << cmdline;
}

TEST(Process, SpawnedChildIsRunningThenNot)
{
    ProcessHandle child = spawnProcess("sleep", {"sleep", "60"});
    ASSERT_NE(child, 0);
    EXPECT_TRUE(isProcessRunning(child));
    // The handle is the child's pid, so kill can signal it directly; SIGTERM ends sleep.
    ASSERT_EQ(kill(static_cast<pid_t>(child), SIGTERM), 0);
    ASSERT_TRUE(waitUntilEnded(child));
    // The exit was collected and kept: it stays ended.
    EXPECT_FALSE(isProcessRunning(child));
    // Asked a second time, so a repeated query after the exit has already been collected is
    // checked as well.
    EXPECT_FALSE(isProcessRunning(child));
}

TEST(Process, UnknownHandlesAreNotRunning)
{
    EXPECT_FALSE(isProcessRunning(0));
    EXPECT_FALSE(isProcessRunning(-5));
    EXPECT_FALSE(isProcessRunning(getpid())); // alive, but not a child of ours
    // Process 1 exists but is not a child of this process.
    EXPECT_FALSE(isProcessRunning(1));
}

TEST(Process, SpawnFailures)
{
    // An absolute path, a bare name looked up on PATH, and an empty name with no arguments must
    // each return 0 rather than a handle.
    EXPECT_EQ(spawnProcess("/nonexistent/kvn-no-such-program", {"x"}), 0);
    EXPECT_EQ(spawnProcess("kvn-no-such-program-in-path", {"x"}), 0);
    EXPECT_EQ(spawnProcess("", {}), 0);
}

TEST(Process, EnginePathIsThisExecutable)
{
    std::string path = getEnginePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    // equivalent compares the files themselves, so a path spelled differently but naming the same
    // binary also passes.
    EXPECT_TRUE(stdfs::equivalent(path, "/proc/self/exe"));
}

TEST(Process, SpawnChildProcessStartsTheEngineWithTheWordsOfTheJoinedArguments)
{
    ProcessTempDir dir;
    const stdfs::path out = dir / "args.bin";
    // The child inherits the environment, so the variable has to be set before spawning and can be
    // removed right after.
    setenv(argsFileVariable, out.c_str(), 1);
    // The second argument has extra spaces around and between its words, and the third is empty.
    // The expected argv shows that the arguments are joined and split on whitespace, so no empty
    // words reach the child.
    ProcessHandle child = spawnChildProcess(
        {"kvn", " -s  two words", "", "--gtest_filter=ProcessChild.WriteArguments"});
    unsetenv(argsFileVariable);
    ASSERT_NE(child, 0);
    ASSERT_TRUE(waitUntilEnded(child));
    // Every expected word ends in a NUL byte, matching the cmdline bytes the child wrote.
    std::string expected;
    for (const char* word : {"kvn", "-s", "two", "words", "--gtest_filter=ProcessChild.WriteArguments"})
        expected.append(word).push_back('\0');
    EXPECT_EQ(readFile(out), expected);
}

namespace
{
    // Puts a stand-in xdg-open first on PATH that records its arguments and exits with `status`.
    struct FakeXdgOpen
    {
        ProcessTempDir dir;
        std::string savedPath;

        explicit FakeXdgOpen(int status)
        {
            stdfs::path script = dir / "xdg-open";
            // The script writes every argument it receives on its own line to args, so an argument
            // containing spaces still shows as a single line.
            std::ofstream(script) << "#!/bin/sh\n"
                                  << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "args") << "\"\n"
                                  << "exit " << status << "\n";
            // owner_all includes execute permission, which the PATH lookup needs before it can run
            // the script.
            stdfs::permissions(script, stdfs::perms::owner_all);
            const char* path = std::getenv("PATH");
            // An unset PATH is saved as an empty string, and the destructor restores it as empty.
            savedPath = path ? path : "";
            // Prepending puts this directory first in the PATH search, while every other program
            // stays reachable.
            setenv("PATH", (dir.path() + ":" + savedPath).c_str(), 1);
        }
        ~FakeXdgOpen() { setenv("PATH", savedPath.c_str(), 1); }

        std::string recorded() const { return readFile(dir / "args"); }
    };
}

TEST(Process, OpenWithSystemHandlerPassesTheTargetAsOneArgument)
{
    FakeXdgOpen fake(0);
    // The target contains spaces, a semicolon, $(...) and quotes. Recording it unchanged on one
    // line shows it reached the handler as a single argument, with no word splitting or expansion.
    const std::string target = "/tmp/a file; echo $(id) 'x'.txt";
    EXPECT_TRUE(openWithSystemHandler(target));
    EXPECT_EQ(fake.recorded(), target + "\n");
}

TEST(Process, OpenWithSystemHandlerFailsWhenTheHandlerFails)
{
    FakeXdgOpen fake(4);
    // Exit status 4 from the handler must turn into false, even though the handler was called with
    // the URL.
    EXPECT_FALSE(openWithSystemHandler("https://example.invalid/"));
    EXPECT_EQ(fake.recorded(), "https://example.invalid/\n");
}

TEST(Process, OpenWithSystemHandlerWithoutXdgOpen)
{
    const char* path = std::getenv("PATH");
    std::string saved = path ? path : "";
    ProcessTempDir empty;
    // A PATH holding only an empty directory leaves no xdg-open to find, so the call must return
    // false.
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_FALSE(openWithSystemHandler("/tmp"));
    setenv("PATH", saved.c_str(), 1);
}
