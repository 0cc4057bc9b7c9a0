#include "res/FileChooser.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "core/Dialog.hpp"
#include "core/Strings.hpp"

extern char** environ;

namespace
{

// Dialog processes that have been started and not yet reaped. Only pids in this set are ever
// signalled or reaped, and a pid leaves the set in the same locked step that reaps it, so a pid
// the system has handed to someone else is never touched.
struct DialogProcesses
{
    std::mutex mutex;
    std::set<pid_t> running;
    bool exiting = false;
};

// Never destroyed: detached dialog threads may still reach it while the process exits.
DialogProcesses& dialogProcesses()
{
    static DialogProcesses* processes = new DialogProcesses();
    return *processes;
}

bool reapIfEnded(pid_t pid)
{
    int status = 0;
    const pid_t answer = waitpid(pid, &status, WNOHANG);
    return answer == pid || (answer < 0 && errno == ECHILD);
}

// Exit handler: ends every dialog process still open (SIGTERM, then SIGKILL after a grace period)
// and reaps it, so no dialog outlives the engine.
void endDialogProcesses()
{
    DialogProcesses& processes = dialogProcesses();
    std::lock_guard lock(processes.mutex);
    processes.exiting = true;
    for (pid_t pid : processes.running)
        kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!processes.running.empty())
    {
        for (auto it = processes.running.begin(); it != processes.running.end();)
            it = reapIfEnded(*it) ? processes.running.erase(it) : std::next(it);
        if (processes.running.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        usleep(10000);
    }
    for (pid_t pid : processes.running)
    {
        kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    processes.running.clear();
}

// Runs zenity with the arguments and collects its standard output. False when it could not be
// started (no zenity, process exit under way) or did not exit with status 0.
bool runZenity(const std::vector<std::string>& arguments, std::string& output)
{
    std::vector<std::string> words{"zenity"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A dialog must not keep the engine's files and sockets open while it waits for the user.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    DialogProcesses& processes = dialogProcesses();
    pid_t pid = 0;
    int spawnError = ECANCELED;
    {
        static const bool handlerInstalled = (std::atexit(endDialogProcesses), true);
        (void)handlerInstalled;
        std::lock_guard lock(processes.mutex);
        if (!processes.exiting)
        {
            spawnError = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
            if (spawnError == 0)
                processes.running.insert(pid);
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawnError != 0)
    {
        close(pipeFds[0]);
        return false;
    }

    char buffer[4096];
    for (;;)
    {
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0)
            output.append(buffer, static_cast<std::size_t>(n));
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
        std::lock_guard lock(processes.mutex);
        if (processes.running.erase(pid) > 0)
        {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            reaped = true;
        }
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

FileChooser::FileChooser() = default;

FileChooser::~FileChooser()
{
    if (thread.joinable())
        thread.detach();
}

void FileChooser::setTitle(std::string title)
{
    settings.title = std::move(title);
}

void FileChooser::setDefaultPath(std::string path)
{
    if (isAllowedDefaultPath(path))
        settings.defaultPath = std::move(path);
}

void FileChooser::setFilterDescription(std::string description)
{
    settings.filterDescription = std::move(description);
}

void FileChooser::setFilterPatterns(std::vector<std::string> patterns)
{
    settings.filterPatterns = std::move(patterns);
}

void FileChooser::setMultiSelectAllowed(bool allowed)
{
    settings.multiSelectAllowed = allowed;
}

void FileChooser::setAutoSetDefault(bool enabled)
{
    autoSetDefault = enabled;
}

bool FileChooser::isAllowedDefaultPath(const std::string& path)
{
    return path.find_first_of("`'\"$\n\r") == std::string::npos;
}

bool FileChooser::showDialog(DialogType type)
{
    if (result && !result->done)
        return false;
    cleared = false;
    if (autoSetDefault && result && !result->selectedFiles.empty())
        setDefaultPath(result->selectedFiles.back());
    auto fresh = std::make_shared<Result>();
    if (thread.joinable())
        thread.detach();
    thread = std::thread(&FileChooser::runDialog, type, settings, fresh);
    result = std::move(fresh);
    return true;
}

bool FileChooser::isOpen() const
{
    return result && !result->done;
}

bool FileChooser::isDone() const
{
    return !cleared && result && result->done && !result->selectedFiles.empty();
}

bool FileChooser::isCancelled() const
{
    return !cleared && result && result->done && result->selectedFiles.empty();
}

const std::vector<std::string>& FileChooser::getSelectedFiles() const
{
    static const std::vector<std::string> none;
    return isDone() ? result->selectedFiles : none;
}

const std::string& FileChooser::getSelectedFile() const
{
    static const std::string none;
    return isDone() ? result->selectedFiles.back() : none;
}

void FileChooser::clear()
{
    if (!isOpen())
        cleared = true;
}

void FileChooser::wait()
{
    if (isOpen())
        thread.join();
}

std::vector<std::string> FileChooser::buildArguments(DialogType type, const Settings& settings)
{
    std::vector<std::string> arguments{"--file-selection"};
    switch (type)
    {
    case OpenFile:
        break;
    case SaveFile:
        arguments.emplace_back("--save");
        arguments.emplace_back("--confirm-overwrite");
        break;
    case SelectFolder:
        arguments.emplace_back("--directory");
        break;
    default:
        return {};
    }
    if (!settings.title.empty())
        arguments.push_back("--title=" + settings.title);
    if (!settings.defaultPath.empty())
        arguments.push_back("--filename=" + settings.defaultPath);
    if (type != SelectFolder && !settings.filterPatterns.empty())
    {
        const std::string patterns = join(settings.filterPatterns, " ");
        const std::string name = settings.filterDescription.empty() ? patterns : settings.filterDescription;
        arguments.push_back("--file-filter=" + name + " | " + patterns);
    }
    if (type == OpenFile && settings.multiSelectAllowed)
    {
        arguments.emplace_back("--multiple");
        arguments.emplace_back("--separator=|");
    }
    return arguments;
}

void FileChooser::runDialog(DialogType type, Settings settings, std::shared_ptr<Result> result)
{
    const std::vector<std::string> arguments = buildArguments(type, settings);
    std::string output;
    if (!arguments.empty() && dialog::hasDisplay() && runZenity(arguments, output) && !output.empty())
    {
        if (settings.multiSelectAllowed)
            result->selectedFiles = split(output, "|");
        else
            result->selectedFiles.push_back(std::move(output));
    }
    result->done = true;
}
