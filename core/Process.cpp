#include "core/Process.hpp"

#include "core/Strings.hpp"

#include <cerrno>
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
