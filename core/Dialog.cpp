#include "core/Dialog.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dialog
{
    bool hasDisplay()
    {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return (display && *display) || (wayland && *wayland);
    }

    Result runZenity(const std::vector<std::string>& arguments)
    {
        Result result;
        if (!hasDisplay())
            return result;

        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return result;

        std::vector<std::string> words{"zenity"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        pid_t pid = 0;
        int spawnError = posix_spawnp(&pid, "zenity", &actions, nullptr, argv.data(), environ);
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
            ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                result.output.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(pipeFds[0]);

        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
        if (WIFEXITED(status))
        {
            result.exitCode = WEXITSTATUS(status);
            // 127 is the spawn helper's "could not exec" on some libcs.
            result.started = result.exitCode != 127;
        }
        while (!result.output.empty() && (result.output.back() == '\n' || result.output.back() == '\r'))
            result.output.pop_back();
        return result;
    }

    void showError(const std::string& title, const std::string& message)
    {
        Result result = runZenity({"--error", "--no-markup", "--title", title, "--text", message});
        if (!result.started)
            std::fprintf(stderr, "%s: %s\n", title.c_str(), message.c_str());
    }
}
