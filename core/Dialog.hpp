#pragma once

#include <string>
#include <vector>

// Native dialogs through zenity, always started with an argument vector (never a shell).
// Without a display or without zenity a dialog counts as cancelled.
namespace dialog
{
    struct Result
    {
        bool started = false; // zenity ran at all
        int exitCode = -1;    // 0 accepted, 1 cancelled
        std::string output;   // standard output without the trailing line feed
    };

    // True when a display is there for dialogs to appear on.
    bool hasDisplay();

    // Runs zenity with the given arguments (without the program name) and waits for it.
    Result runZenity(const std::vector<std::string>& arguments);

    // A modal error box; falls back to standard error when no dialog can be shown.
    void showError(const std::string& title, const std::string& message);
}
