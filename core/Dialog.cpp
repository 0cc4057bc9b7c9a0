#include "core/Dialog.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "core/Process.hpp"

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
        std::vector<std::string> argv{"zenity"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        CapturedRun run = runAndCapture("zenity", argv);
        result.started = run.started;
        result.exitCode = run.exitCode;
        result.output = std::move(run.output);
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
