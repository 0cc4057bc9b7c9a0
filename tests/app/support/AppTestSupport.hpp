#pragma once

// Helpers for tests of the applications: a temporary working directory per test (the settings
// files live in the working directory), one temporary HOME per test process (the per-user
// settings folder is fixed at its first use in a process), file helpers, and a runner for the
// real engine executable.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "res/storage/LocalStorage.hpp"

namespace apptest
{

inline std::string makeTempFolder(const std::string& tag)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kvn-" + tag + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// The process's HOME, made once; XDG folders unset so that the per-user folders lie below it.
// Removed when the process ends.
inline const std::string& processHome()
{
    struct Home
    {
        Home() : folder(makeTempFolder("home"))
        {
            ::setenv("HOME", folder.c_str(), 1);
            ::unsetenv("XDG_CONFIG_HOME");
            ::unsetenv("XDG_DATA_HOME");
        }
        ~Home()
        {
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
        std::string folder;
    };
    static const Home home;
    return home.folder;
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::path p(path);
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// A fresh working directory for one test; the previous one is restored afterwards. The per-user
// settings file of the process HOME is removed, so every test starts without one.
class WorkingFolder
{
public:
    WorkingFolder()
    {
        processHome();
        path = makeTempFolder("app");
        previous = std::filesystem::current_path();
        std::filesystem::current_path(path);
        std::error_code ec;
        std::filesystem::remove(userConfigFile(), ec);
    }
    ~WorkingFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(previous, ec);
        std::filesystem::remove_all(path, ec);
        std::filesystem::remove(userConfigFile(), ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

    static std::string userConfigFile() { return fs::LocalStorage::get(2).resolvePath("userconfig.json"); }

    std::string path;

private:
    std::filesystem::path previous;
};

// One run of the engine executable, with its own HOME, in a working directory.
struct EngineRun
{
    int exitCode = -1;  // -1 when it did not end normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out;
    std::string err;
};

class EngineProcess
{
public:
    // Starts `kvn` with the arguments in the folder; stdout and stderr go to files in `scratch`.
    // Each of `environmentChanges` is "NAME=value", which sets a variable, or a bare "NAME",
    // which leaves it out.
    EngineProcess(const std::vector<std::string>& arguments, const std::string& folder, const std::string& home,
                  const std::string& scratch, const std::vector<std::string>& environmentChanges = {})
        : outPath(scratch + "/stdout"), errPath(scratch + "/stderr")
    {
        std::vector<std::string> words = {std::string(KVN_BINARY_DIR) + "/kvn"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        std::vector<std::string> replaced = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"};
        for (const std::string& change : environmentChanges)
            replaced.push_back(change.substr(0, change.find('=')));
        std::vector<std::string> environment;
        for (char** entry = ::environ; *entry; ++entry)
        {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (std::find(replaced.begin(), replaced.end(), name) == replaced.end())
                environment.push_back(text);
        }
        environment.push_back("HOME=" + home);
        for (const std::string& change : environmentChanges)
            if (change.find('=') != std::string::npos)
                environment.push_back(change);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid = ::fork();
        if (pid == 0)
        {
            // Only async-signal-safe calls between fork and exec.
            if (::chdir(folder.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out);
        ::close(err);
        if (pid < 0)
            throw std::runtime_error("fork failed");
    }

    ~EngineProcess()
    {
        if (pid > 0 && !ended)
        {
            ::kill(pid, SIGKILL);
            int status = 0;
            ::waitpid(pid, &status, 0);
        }
    }

    EngineProcess(const EngineProcess&) = delete;
    EngineProcess& operator=(const EngineProcess&) = delete;

    pid_t getPid() const { return pid; }
    std::string output() const { return readText(outPath); }

    // Polls stdout until it holds the text; false after the timeout.
    bool waitForOutput(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(60)) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the end (killing the process after the timeout) and collects its output.
    EngineRun finish(std::chrono::seconds timeout = std::chrono::seconds(120))
    {
        EngineRun run;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (true)
        {
            const pid_t done = ::waitpid(pid, &status, WNOHANG);
            if (done == pid)
                break;
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ended = true;
        if (WIFEXITED(status))
            run.exitCode = WEXITSTATUS(status);
        if (WIFSIGNALED(status))
            run.signal = WTERMSIG(status);
        run.out = readText(outPath);
        run.err = readText(errPath);
        return run;
    }

private:
    std::string outPath;
    std::string errPath;
    pid_t pid = -1;
    bool ended = false;
};

} // namespace apptest
