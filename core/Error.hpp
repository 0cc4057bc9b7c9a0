#pragma once

#include <exception>
#include <string>
#include <vector>

// The engine's one exception type. what() is the message followed by ":\n" (plus trace lines,
// which nothing fills); getMessage() is the bare message.
class Error : public std::exception
{
public:
    Error();
    explicit Error(std::string message);
    Error(const Error& other) = default;
    Error& operator=(const Error& other) = default;
    ~Error() override;

    const char* what() const noexcept override;

    const std::string& getMessage() const noexcept { return message; }
    const std::vector<std::string>& getTrace() const noexcept { return trace; }

private:
    std::vector<std::string> trace;
    std::string message;
    mutable std::string text;
};

// Shows a modal error box (zenity when a display is there, standard error otherwise) and waits
// until it is closed.
void showErrorMessage(std::string title, std::string message);
