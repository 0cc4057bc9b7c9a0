#include "core/Error.hpp"

#include "core/Dialog.hpp"

Error::Error() : message("Error") {}

Error::Error(std::string message) : message(std::move(message)) {}

Error::~Error() = default;

const char* Error::what() const noexcept
{
    if (!text.empty())
        return text.c_str();
    std::string lines;
    for (const auto& line : trace)
        lines += line + "\n";
    // An empty message leaves the cache empty, so the text is rebuilt each time (same result).
    text = message.empty() ? lines : message + ":\n" + lines;
    return text.c_str();
}

void showErrorMessage(std::string title, std::string message)
{
    dialog::showError(title, message);
}
