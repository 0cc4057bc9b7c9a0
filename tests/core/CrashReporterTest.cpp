/*
 * Checks the crash reporter by forking children that install it, set report fields and then die in
 * various ways, then inspecting each child's exit signal and the report files it left.
 * runCrashingChild is the shared path. In the child it points HOME and XDG_DATA_HOME into a fresh
 * temporary folder, disables core dumps, installs the reporter, sets fields and runs the crash
 * callable. In the parent it waits for the child and lists the crash folder. Other tests cover
 * helpers that need no child: version text cleanup, folder choice from the environment, and
 * behavior in a process that never installed the reporter.
 */
#include <gtest/gtest.h>

#include "core/CrashReporter.hpp"
#include "core/Error.hpp"
#include "support/TempDir.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    namespace stdfs = std::filesystem;

    // mkdtemp replaces the six X characters in place, so the pattern is a mutable std::string
    // whose buffer is handed over. A failure is only recorded by EXPECT_NE, and the pattern text
    // is returned anyway.
    stdfs::path makeCrashTempFolder()
    {
        std::string pattern = (stdfs::temp_directory_path() / "kvn-crash-XXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        return pattern;
    }

    using kvntest::readFile;

    // Holds the raw waitpid status and every entry found in the crash folder after the child
    // ended. reports stays empty when the folder does not exist.
    struct ChildOutcome
    {
        int status = 0;
        std::vector<stdfs::path> reports;
    };

    // Runs crash() in a forked child that installed the reporter the way the main application
    // does, with HOME (and XDG_DATA_HOME when given) pointing into the test's folder, and
    // collects the reports it left in crashFolder.
    ChildOutcome runCrashingChild(const stdfs::path& home, const std::optional<stdfs::path>& dataHome,
                                  const stdfs::path& crashFolder, const std::function<void()>& crash)
    {
        // Flushing every stdio buffer before fork keeps pending output from being written twice,
        // once by each process.
        std::fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0)
        {
            // A core limit of zero keeps the deliberate crashes from leaving core files.
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            setenv("HOME", home.c_str(), 1);
            if (dataHome)
                setenv("XDG_DATA_HOME", dataHome->c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
            // Installation comes before the fields are set. NothingIsSetBeforeInstallation shows
            // that fields set without an installed reporter are not kept.
            installCrashReporter();
            // The leading lowercase v is dropped, so every report is expected to contain "version:
            // 2.5.1".
            setCrashReportField(CrashReportVersion, crashReportVersionFromSetting("v2.5.1"));
            // Index 7 is set only so the report test can check that this text never appears in a
            // report.
            setCrashReportField(7, "field seven");
            setCrashReportField(CrashReportUserName, "tester");
            crash();
            // Reached only if crash() returned. The parent then sees a normal exit instead of a
            // signal, and _exit skips the copied process's atexit handlers and static destructors.
            _exit(0);
        }
        ChildOutcome outcome;
        EXPECT_EQ(waitpid(pid, &outcome.status, 0), pid);
        // Checking first yields an empty list for a missing folder instead of a directory_iterator
        // exception.
        if (stdfs::is_directory(crashFolder))
            for (const stdfs::directory_entry& entry : stdfs::directory_iterator(crashFolder))
                outcome.reports.push_back(entry.path());
        return outcome;
    }

    // A recursion the compiler can neither drop nor turn into a loop.
    volatile int recursionLimit = 1 << 30;
    // The addition after the recursive call means the call cannot be a tail call, and each frame
    // holds a 1 KiB volatile array. Stack use therefore grows until the thread overflows long
    // before the volatile limit is reached.
    __attribute__((noinline)) int recurse(int depth)
    {
        volatile char frame[1024];
        frame[0] = static_cast<char>(depth);
        if (depth == recursionLimit)
            return 0;
        return recurse(depth + 1) + frame[0];
    }

    // The store through a volatile null pointer must really happen, giving SIGSEGV at address 0x0.
    // no_sanitize("undefined") stops the undefined-behavior sanitizer from reporting it first.
    __attribute__((noinline, no_sanitize("undefined"))) void dereferenceNull()
    {
        volatile int* volatile pointer = nullptr;
        *pointer = 1;
    }
}

// Exactly one lowercase v is removed: "vv1" becomes "v1" and "v" becomes empty. An uppercase V is
// kept as is.
TEST(CrashReporter, VersionFromSettingDropsOneLeadingLowerCaseV)
{
    struct Case { const char* setting; const char* reported; };
    for (Case c : {Case{"v1.2.3", "1.2.3"}, Case{"V1.2.3", "V1.2.3"}, Case{"1.2.3", "1.2.3"}, Case{"vv1", "v1"},
                   Case{"v", ""}, Case{"", ""}})
        EXPECT_EQ(crashReportVersionFromSetting(c.setting), c.reported) << c.setting;
}

TEST(CrashReporter, NothingIsSetBeforeInstallation)
{
    // This process never installs the reporter; only forked children do.
    EXPECT_FALSE(isCrashReporterInstalled());
    // Without an installed reporter these calls are expected to have no effect, so every setting
    // read back stays empty.
    setCrashReportField(CrashReportVersion, "1.0");
    setCrashReportField(CrashReportNotes, "notes");
    CrashReporterSettings settings = getCrashReporterSettings();
    EXPECT_EQ(settings.version, "");
    EXPECT_EQ(settings.notes, "");
    EXPECT_EQ(settings.database, "");
    EXPECT_FALSE(isProcessCloseRequested());
}

// An absolute XDG_DATA_HOME gives <data>/kvn/crashes, while a relative or unset one falls back to
// HOME/.local/share/kvn/crashes. Both variables are process-wide, so they are saved first and
// restored at the end.
TEST(CrashReporter, FolderFollowsTheDataHome)
{
    std::optional<std::string> oldHome, oldData;
    if (const char* v = std::getenv("HOME"))
        oldHome = v;
    if (const char* v = std::getenv("XDG_DATA_HOME"))
        oldData = v;

    setenv("HOME", "/home/player", 1);
    struct Case { const char* dataHome; const char* folder; };
    for (Case c : {Case{"/data", "/data/kvn/crashes"}, Case{"relative/data", "/home/player/.local/share/kvn/crashes"},
                   Case{nullptr, "/home/player/.local/share/kvn/crashes"}})
    {
        if (c.dataHome)
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(getCrashReportFolder(), c.folder) << (c.dataHome ? c.dataHome : "(unset)");
    }

    // Setting or unsetting, as each variable was found, returns the environment to its exact
    // earlier state for later tests.
    oldHome ? (void)setenv("HOME", oldHome->c_str(), 1) : (void)unsetenv("HOME");
    oldData ? (void)setenv("XDG_DATA_HOME", oldData->c_str(), 1) : (void)unsetenv("XDG_DATA_HOME");
}

// Each case gets its own home folder and child. The child must die by the expected signal and
// leave exactly one report holding the shared lines plus the case's own lines.
TEST(CrashReporter, FatalConditionsLeaveOneReportAndEndTheProcess)
{
    struct Case
    {
        const char* name;
        std::function<void()> crash;
        int signal;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"abort", [] { std::abort(); }, SIGABRT, {"reason: signal 6 (SIGABRT)"}},
        {"null dereference", [] { dereferenceNull(); }, SIGSEGV, {"reason: signal 11 (SIGSEGV)", "address: 0x0"}},
        {"abort on another thread",
         [] {
             // The worker installs the handlers itself, as any new thread must.
             std::thread worker([] {
                 installSignalHandlers();
                 std::abort();
             });
             worker.join();
         },
         SIGABRT,
         {"reason: signal 6 (SIGABRT)"}},
        {"stack overflow on a thread with its own signal stack",
         [] {
             // The case name says this thread has its own signal stack, which is where a SIGSEGV
             // handler can run once the thread's normal stack is exhausted.
             std::thread worker([] {
                 installSignalHandlers();
                 recurse(0);
             });
             worker.join();
         },
         SIGSEGV,
         {"reason: signal 11 (SIGSEGV)"}},
        {"uncaught exception",
         [] { std::thread([] { throw Error("frame loop failed"); }).join(); },
         SIGABRT,
         {"reason: terminate", "detail: frame loop failed:"}},
        {"allocation failure", [] { std::get_new_handler()(); }, SIGABRT, {"reason: allocation failure"}},
    };

    for (const Case& c : cases)
    {
        // Adds the case name to every failure message inside this iteration.
        SCOPED_TRACE(c.name);
        stdfs::path home = makeCrashTempFolder();
        // XDG_DATA_HOME is unset in the child, so the report is looked for under
        // HOME/.local/share.
        ChildOutcome outcome = runCrashingChild(home, std::nullopt, home / ".local/share/kvn/crashes", c.crash);
        // ASSERT because WTERMSIG means nothing unless the child was killed by a signal.
        ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
        EXPECT_EQ(WTERMSIG(outcome.status), c.signal);
        // ASSERT so that reports[0] is only read when exactly one report exists.
        ASSERT_EQ(outcome.reports.size(), 1u);
        std::string report = readFile(outcome.reports[0]);
        // The child never sets database, application or notes, so these lines are expected to come
        // from the reporter itself.
        std::vector<std::string> expected = {"database: tidewell\n", "application: Lanternwright\n",
                                             "version: 2.5.1\n", "notes: Crash handled automatically.\n",
                                             "user name: tester\n", "backtrace:\n"};
        // The exception case's "detail: frame loop failed:" ends in a colon because Error::what
        // appends ':' and a line feed to its message.
        for (const std::string& line : c.lines)
            expected.push_back(line + "\n");
        for (const std::string& line : expected)
            EXPECT_NE(report.find(line), std::string::npos) << "missing " << line << "in\n" << report;
        EXPECT_EQ(report.find("field seven"), std::string::npos);
        stdfs::remove_all(home);
    }
}

// With an absolute XDG_DATA_HOME the report goes under it, and nothing is created below
// HOME/.local.
TEST(CrashReporter, ReportGoesToTheDataHomeWhenSet)
{
    stdfs::path home = makeCrashTempFolder();
    ChildOutcome outcome = runCrashingChild(home, home / "data", home / "data/kvn/crashes", [] { std::abort(); });
    EXPECT_TRUE(WIFSIGNALED(outcome.status));
    EXPECT_EQ(outcome.reports.size(), 1u);
    EXPECT_FALSE(stdfs::exists(home / ".local"));
    stdfs::remove_all(home);
}

// Handlers installed without installCrashReporter must leave the default SIGABRT death and write
// no crash folder.
TEST(CrashReporter, WithoutReporterTheHandlersLeaveTheDefaultDeath)
{
    stdfs::path home = makeCrashTempFolder();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        installSignalHandlers(); // what a pool worker does, in a process without a reporter
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_FALSE(stdfs::exists(home / ".local"));
    stdfs::remove_all(home);
}
