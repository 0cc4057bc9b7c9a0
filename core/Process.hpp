#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starting and watching processes, and handing files and addresses to the desktop. Nothing here
// goes through a shell: every program is started with posix_spawn and an argument vector.

// A process id this process started; 0 means none.
using ProcessHandle = std::int64_t;

// The engine's own executable (/proc/self/exe); empty when it cannot be read.
std::string getEnginePath();

// Starts another copy of the engine. Its argument vector is the words of `args` joined with
// single blanks and split again at blanks, empty words dropped (no quoting: an argument holding
// a blank becomes two words). The first word is the child's program name, which the caller
// supplies. Answers 0 when the engine path cannot be read or the process cannot be started.
ProcessHandle spawnChildProcess(const std::vector<std::string>& args);

// Starts `program` (a path, or a name looked up in PATH when it has no '/') with the argument
// vector `argv` (argv[0] included). Answers 0 on failure.
ProcessHandle spawnProcess(const std::string& program, const std::vector<std::string>& argv);

// True while a process started by spawnChildProcess or spawnProcess has not ended. Its exit is
// collected and kept, so the answer stays false even if the system reuses the id; ids this
// process did not start answer false.
bool isProcessRunning(ProcessHandle handle);

// What runAndCapture saw of the program it ran.
struct CapturedRun
{
    bool started = false; // the program ran at all (could be started and executed)
    int exitCode = -1;    // its exit status; -1 when it ended by a signal
    std::string output;   // everything it wrote to its standard output
};

// Runs `program` (a path, or a name looked up in PATH when it has no '/') with the argument
// vector `argv` (argv[0] included), collects its standard output and waits for it to end. The
// child gets /dev/null as standard input and standard error, a pipe as standard output, and no
// other descriptor of this process. Children still running when this process exits are ended
// then (SIGTERM, and SIGKILL after two seconds) and reaped, so none outlives the engine; once
// the exit has begun nothing more is started. Exit status 127 (the program could not be
// executed) counts as not started.
CapturedRun runAndCapture(const std::string& program, const std::vector<std::string>& argv);

// Opens a file path or web address with the desktop's handler (xdg-open with an argument
// vector). True when xdg-open started and exited with status 0. Blocks until xdg-open ends.
bool openWithSystemHandler(const std::string& target);

// Clipboard without a platform clipboard behind it: reads answer empty, everything else does
// nothing. Nothing in the engine needs the clipboard.
namespace clipboard
{
    std::string getText();
    bool hasText();
    void setText(const std::string& text);
    void clear();
    void open();
    void close();
}
