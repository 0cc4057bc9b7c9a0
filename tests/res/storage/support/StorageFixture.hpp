#pragma once

// Helpers for the storage, file chooser and locator tests: a private home folder for the whole
// test process (HOME and the XDG folders point into it before any storage location is built),
// and a stand-in "zenity" first on PATH whose answers the test sets through files.

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Strings.hpp"
#include "res/support/TreeFixture.hpp"
#include "support/Wait.hpp"

namespace storagetest
{

// The process's home folder. Storage locations are process-wide and fix their roots at first
// use, so every test of a process shares this one; tests keep to paths of their own below it.
class Home
{
public:
    static Home& get()
    {
        static Home home;
        return home;
    }

    const std::string& path() const { return folder.path(); }
    std::string config() const { return folder / "config"; }
    std::string data() const { return folder / "data"; }

private:
    Home()
    {
        ::setenv("HOME", folder.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config().c_str(), 1);
        ::setenv("XDG_DATA_HOME", data().c_str(), 1);
    }

    treetest::TempDir folder;
};

// Every test process has its home before any test runs.
inline const bool homeReady = (Home::get(), true);

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the lifetime of the object (unset when value is null) and
// puts the previous state back afterwards.
class ScopedEnvironment
{
public:
    ScopedEnvironment(std::string name, const char* value) : name(std::move(name))
    {
        const char* old = std::getenv(this->name.c_str());
        hadValue = old != nullptr;
        if (old)
            previous = old;
        if (value)
            ::setenv(this->name.c_str(), value, 1);
        else
            ::unsetenv(this->name.c_str());
    }
    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv(name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name;
    std::string previous;
    bool hadValue = false;
};

// A shell script named zenity, first on PATH, with a display variable set so that dialogs are
// attempted. Each run records its arguments (one per line) in args.<n> and its pid in pid, waits
// while the file "hold" exists, prints the content of "output.<n>" or else "output" (if any) and exits
// with the number in "exit.<n>" or else "exit" (0 when absent).
class FakeZenity
{
public:
    FakeZenity()
        : path("PATH", (dir / "bin" + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "")).c_str()),
          display("DISPLAY", ":kvn-test"), control("KVN_FAKE_ZENITY", dir.path().c_str())
    {
        treetest::makeDirs(dir / "bin");
        const std::string script = dir / "bin/zenity";
        treetest::writeFile(script, "#!/bin/sh\n"
                                    "d=\"$KVN_FAKE_ZENITY\"\n"
                                    "n=$(cat \"$d/count\" 2>/dev/null || echo 0)\n"
                                    "n=$((n + 1))\n"
                                    "printf '%s\\n' \"$@\" > \"$d/args.$n\"\n"
                                    "echo $$ > \"$d/pid\"\n"
                                    "echo $n > \"$d/count\"\n"
                                    "while [ -e \"$d/hold\" ]; do sleep 0.02; done\n"
                                    "if [ -e \"$d/output.$n\" ]; then cat \"$d/output.$n\"\n"
                                    "elif [ -e \"$d/output\" ]; then cat \"$d/output\"; fi\n"
                                    "exit $(cat \"$d/exit.$n\" 2>/dev/null || cat \"$d/exit\" 2>/dev/null || echo 0)\n");
        ::chmod(script.c_str(), 0755);
    }

    // What the next runs print (a trailing line feed is added, as zenity does) and exit with.
    void answer(const std::string& output, int exitCode = 0)
    {
        treetest::writeFile(dir / "output", output + "\n");
        treetest::writeFile(dir / "exit", std::to_string(exitCode));
    }
    void cancel() { answer("", 1); }
    // The same for the n-th run only (from 1).
    void answerRun(int n, const std::string& output, int exitCode = 0)
    {
        treetest::writeFile(dir / ("output." + std::to_string(n)), output + "\n");
        treetest::writeFile(dir / ("exit." + std::to_string(n)), std::to_string(exitCode));
    }

    // While held, a started dialog stays open.
    void hold() { treetest::writeFile(dir / "hold", ""); }
    void release() { std::filesystem::remove(dir / "hold"); }

    // Number of dialogs started so far.
    int count() const
    {
        const std::string text = readText(dir / "count");
        return text.empty() ? 0 : std::stoi(text);
    }
    // Arguments of the n-th run (from 1).
    std::vector<std::string> arguments(int n) const { return split(readText(dir / ("args." + std::to_string(n))), "\n"); }
    // Waits until the n-th run has started; answers whether it did within ten seconds.
    bool waitForRun(int n) const
    {
        return kvntest::waitUntil([&] { return count() >= n; }, std::chrono::seconds(10), std::chrono::milliseconds(5));
    }
    int lastPid() const { return std::stoi(readText(dir / "pid")); }

private:
    treetest::TempDir dir;
    ScopedEnvironment path;
    ScopedEnvironment display;
    ScopedEnvironment control;
};

} // namespace storagetest
