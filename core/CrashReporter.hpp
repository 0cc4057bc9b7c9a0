#pragma once

#include <cstdint>
#include <string>

// Crash reporting. There is no vendor crash reporter on this platform, so a small one of our own
// stands in: it keeps the reporter's settings and, when the process dies of a fatal signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT), an uncaught exception (terminate) or a failed
// allocation, writes one text report into the crash folder and lets the process die. Nothing is
// uploaded. The folder is $XDG_DATA_HOME/kvn/crashes, or ~/.local/share/kvn/crashes when
// XDG_DATA_HOME is unset or not absolute (./crashes when there is no HOME either); it is made
// when the first report is written.
//
// The handlers write with async-signal-safe calls only (open, write, mkdir, backtrace into a
// buffer prepared at installation); the first fatal condition in the process writes the report,
// any later one on another thread waits for the process to end.

// Settings of the reporter; kept for the report (the vendor's flags and guard size have no
// meaning here and are only recorded).
struct CrashReporterSettings
{
    std::string database;
    std::string application;
    std::string version;
    std::string notes;
    std::string userName;
    std::string userEmail;
    std::string userDescription;
    std::uint32_t flags = 0;
    std::uint64_t guardByteBufferSize = 0;
};

// Field numbers of setCrashReportField.
enum CrashReportField : int
{
    CrashReportVersion = 0,
    CrashReportNotes = 1,
    CrashReportUserName = 2,
    CrashReportUserEmail = 3,
    CrashReportUserDescription = 4
};

// The process-wide set-up, done once by the main application: creates the reporter (database
// "tidewell", application "Lanternwright", version "3.0.0", flags 0x2014), installs the terminate
// handler, the allocation-failure handler (new-handler) and the fatal-signal handlers, sets up
// this thread as installSignalHandlers does, sets the guard size to 20 MiB and the notes to
// "Crash handled automatically.". A second call does nothing.
void installCrashReporter();

// Per-thread set-up, called by every pool worker, every extra instance thread and by
// installCrashReporter for its own thread: gives this thread an alternate signal stack (so a
// stack overflow can still be reported) and makes sure the abort handler is in place. Safe to
// call again on the same thread. Without a reporter the handlers only restore the default
// action and re-raise, so the process dies as it would have.
void installSignalHandlers();

// Sets one field of the reporter (see CrashReportField); any other number, or a call before
// installCrashReporter, does nothing. Values longer than the report keeps are cut.
void setCrashReportField(int field, std::string value);

// The version to report for a configured "kvn.game.version": one leading lower-case 'v' removed.
std::string crashReportVersionFromSetting(std::string configuredVersion);

// Whether the reporter has been created (installCrashReporter ran).
bool isCrashReporterInstalled();

// A copy of the reporter's settings (all empty before installCrashReporter).
CrashReporterSettings getCrashReporterSettings();

// The folder reports are written to: fixed when the reporter is installed; before that, as the
// environment would give it now.
std::string getCrashReportFolder();

// The process close flag. Nothing in the engine raises it: false for the whole run.
bool isProcessCloseRequested();
