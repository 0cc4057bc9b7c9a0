#pragma once

// Helpers for the zip tests: a private temporary folder, file reads and writes, running
// python3/unzip without a shell (their output collected in a file), and a capture of what the
// named loggers write.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <spdlog/sinks/ostream_sink.h>

#include "core/Logger.hpp"
#include "support/LogCapture.hpp"
#include "support/TempDir.hpp"

extern char** environ;

namespace ziptest
{

struct TempDir : kvntest::TempDir
{
    TempDir() : kvntest::TempDir("kvn-zip") {}
};

using kvntest::readFile;
using kvntest::writeFile;

// Runs the program (looked up in PATH) with the argument vector, stdout and stderr going to
// outputPath; returns the exit status, or -1 when it could not run.
inline int run(const std::vector<std::string>& args, const std::string& outputPath)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// Debian's interpreter when present (a version manager's shim on PATH is slow to start).
inline std::string python()
{
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs a Python program given as text with the arguments; the output text lands in `output`.
inline int runPython(const TempDir& dir, const std::string& code, const std::vector<std::string>& args,
                     std::string& output)
{
    const std::string script = dir / "script.py";
    const std::string out = dir / "python.out";
    writeFile(script, code);
    std::vector<std::string> argv{python(), script};
    argv.insert(argv.end(), args.begin(), args.end());
    int status = run(argv, out);
    output = readFile(out);
    return status;
}

using kvntest::LogCapture;

// Reads an archive with Python's zipfile and prints one line per entry:
// name, compression method, flag bits, directory flag, size, CRC check, content as hex.
inline const char* inspectScript = R"PY(
import sys, zipfile, binascii
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
    if bad is not None:
        print("BAD", bad)
        sys.exit(3)
    for info in z.infolist():
        data = z.read(info)
        line = "%s|%d|%d|%d|%d|%s" % (info.filename, info.compress_type, info.flag_bits,
                                      1 if info.is_dir() else 0, info.file_size,
                                      binascii.hexlify(data[:32]).decode())
        sys.stdout.buffer.write(line.encode("utf-8") + b"\n")
)PY";

} // namespace ziptest
