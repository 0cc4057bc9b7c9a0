#include "core/Process.hpp"

#include "core/Strings.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <climits>
#include <mutex>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <unordered_map>

extern char** environ;

namespace
{
    // Children this process started, and whether their exit has been collected. Keeping the
    // exit means a later reuse of the id by some unrelated process never reads as running.
    std::mutex childrenMutex;
    std::unordered_map<pid_t, bool> children; // pid -> exited

    pid_t spawn(const std::string& program, const std::vector<std::string>& words)
    {
        std::vector<std::string> copy = words;
        std::vector<char*> argv;
        argv.reserve(copy.size() + 1);
        for (auto& word : copy)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        // The child gets the standard streams and nothing else of ours.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        int error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return error == 0 ? pid : 0;
    }

    ProcessHandle track(pid_t pid)
    {
        if (pid <= 0)
            return 0;
        std::lock_guard lock(childrenMutex);
        children[pid] = false;
        return pid;
    }

    // Waits for a child that is not tracked; answers its exit status, or -1.
    int waitForExit(pid_t pid)
    {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
            if (errno != EINTR)
                return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

std::string getEnginePath()
{
    std::string path(PATH_MAX, '\0');
    for (;;)
    {
        ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
        if (n < 0)
            return {};
        if (static_cast<std::size_t>(n) < path.size())
        {
            path.resize(static_cast<std::size_t>(n));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

ProcessHandle spawnChildProcess(const std::vector<std::string>& args)
{
    std::string engine = getEnginePath();
    if (engine.empty())
        return 0;
    // The words the child would see from the plain joined command line.
    std::vector<std::string> words = split(join(args, " "), " ", true);
    if (words.empty())
        words.push_back(engine);
    return track(spawn(engine, words));
}

ProcessHandle spawnProcess(const std::string& program, const std::vector<std::string>& argv)
{
    if (program.empty())
        return 0;
    std::vector<std::string> words = argv;
    if (words.empty())
        words.push_back(program);
    return track(spawn(program, words));
}

bool isProcessRunning(ProcessHandle handle)
{
    if (handle <= 0 || handle > INT_MAX)
        return false;
    pid_t pid = static_cast<pid_t>(handle);
    std::lock_guard lock(childrenMutex);
    auto it = children.find(pid);
    if (it == children.end() || it->second)
        return false;
    int status = 0;
    pid_t result;
    do
        result = waitpid(pid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);
    if (result == 0)
        return true;
    // Exited (collected now), or already collected elsewhere (ECHILD): either way it has ended.
    it->second = true;
    return false;
}

namespace
{
    // Children of runAndCapture that have been started and not yet reaped. Only pids in this set
    // are ever signalled or reaped, and a pid leaves the set in the same locked step that reaps
    // it, so a pid the system has handed to someone else is never touched.
    struct CapturedChildren
    {
        std::mutex mutex;
        std::set<pid_t> running;
        bool exiting = false;
    };

    // Never destroyed: threads waiting for a child may still reach it while the process exits.
    CapturedChildren& capturedChildren()
    {
        static CapturedChildren* children = new CapturedChildren();
        return *children;
    }

    bool reapIfEnded(pid_t pid)
    {
        int status = 0;
        const pid_t answer = waitpid(pid, &status, WNOHANG);
        return answer == pid || (answer < 0 && errno == ECHILD);
    }

    // Exit handler: ends every captured child still running and reaps it.
    void endCapturedChildren()
    {
        CapturedChildren& children = capturedChildren();
        std::lock_guard lock(children.mutex);
        children.exiting = true;
        for (pid_t pid : children.running)
            kill(pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!children.running.empty())
        {
            for (auto it = children.running.begin(); it != children.running.end();)
                it = reapIfEnded(*it) ? children.running.erase(it) : std::next(it);
            if (children.running.empty() || std::chrono::steady_clock::now() >= deadline)
                break;
            usleep(10000);
        }
        for (pid_t pid : children.running)
        {
            kill(pid, SIGKILL);
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
        }
        children.running.clear();
    }
}

CapturedRun runAndCapture(const std::string& program, const std::vector<std::string>& argv)
{
    CapturedRun result;
    if (program.empty())
        return result;
    std::vector<std::string> words = argv;
    if (words.empty())
        words.push_back(program);
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);

    // Close-on-exec on both ends: no other child started meanwhile inherits this pipe.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A child (a dialog waiting for the user, say) must not keep the engine's files and sockets
    // open, whatever flags they were opened with.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    CapturedChildren& children = capturedChildren();
    pid_t pid = 0;
    int spawnError = ECANCELED;
    {
        static const bool handlerInstalled = (std::atexit(endCapturedChildren), true);
        (void)handlerInstalled;
        std::lock_guard lock(children.mutex);
        if (!children.exiting)
        {
            spawnError = posix_spawnp(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
            if (spawnError == 0)
                children.running.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawnError != 0)
    {
        close(pipeFds[0]);
        return result;
    }

    char buffer[4096];
    for (;;)
    {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(pipeFds[0]);

    // Wait for the end without reaping, then reap under the lock, unless the exit handler has
    // already taken the process.
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR)
    {
    }
    int status = 0;
    bool reaped = false;
    {
        std::lock_guard lock(children.mutex);
        if (children.running.erase(pid) > 0)
        {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            reaped = true;
        }
    }
    if (reaped && WIFEXITED(status))
    {
        result.exitCode = WEXITSTATUS(status);
        // 127 is the spawn helper's "could not exec" on some libcs.
        result.started = result.exitCode != 127;
    }
    else if (reaped)
    {
        result.started = true;
    }
    return result;
}

bool openWithSystemHandler(const std::string& target)
{
    pid_t pid = spawn("xdg-open", {"xdg-open", target});
    if (pid <= 0)
        return false;
    return waitForExit(pid) == 0;
}

namespace clipboard
{
    std::string getText() { return {}; }
    bool hasText() { return false; }
    void setText(const std::string&) {}
    void clear() {}
    void open() {}
    void close() {}
}
