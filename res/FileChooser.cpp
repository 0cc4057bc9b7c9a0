/*
 * Shows zenity file dialogs on a background thread while the owning thread polls for the outcome.
 * showDialog copies the settings and a fresh shared Result into runDialog, which builds the
 * arguments, runs zenity, fills the selection and sets done last. The chooser reads the selection
 * only through isDone. cleared hides a finished result until the next showDialog, and
 * autoSetDefault feeds the previous selection into the next default path.
 */
#include "res/FileChooser.hpp"

#include <utility>

#include "core/Dialog.hpp"
#include "core/Strings.hpp"

FileChooser::FileChooser() = default;

FileChooser::~FileChooser()
{
    // The destructor detaches rather than joins, so destroying the chooser never blocks on an open
    // dialog; the thread holds its own reference to the Result.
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
    // The dialog is refused only while its result is still pending; a finished or absent result
    // lets a new one start.
    if (result && !result->done)
        return false;
    cleared = false;
    // The previous selection passes through setDefaultPath's filter, so a chosen path containing a
    // quote or '$' does not become the default.
    if (autoSetDefault && result && !result->selectedFiles.empty())
        setDefaultPath(result->selectedFiles.back());
    auto fresh = std::make_shared<Result>();
    // The old thread has finished but may be unjoined. Assigning over a joinable std::thread calls
    // std::terminate, so it must be detached first.
    if (thread.joinable())
        thread.detach();
    // The settings go by value, so setters called while the dialog runs do not affect it.
    thread = std::thread(&FileChooser::runDialog, type, settings, fresh);
    // The result is replaced only after the thread has started; if the thread constructor throws,
    // the old result remains.
    result = std::move(fresh);
    return true;
}

bool FileChooser::isOpen() const
{
    return result && !result->done;
}

bool FileChooser::isDone() const
{
    // done is read before selectedFiles, and the atomic orders this read after runDialog's writes.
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
        // The empty vector makes runDialog skip zenity and finish as cancelled.
        return {};
    }
    if (!settings.title.empty())
        arguments.push_back("--title=" + settings.title);
    if (!settings.defaultPath.empty())
        arguments.push_back("--filename=" + settings.defaultPath);
    // Filters are skipped for folder dialogs. For example, patterns {"*.png", "*.jpg"} with no
    // description give "--file-filter=*.png *.jpg | *.png *.jpg".
    if (type != SelectFolder && !settings.filterPatterns.empty())
    {
        const std::string patterns = join(settings.filterPatterns, " ");
        const std::string name = settings.filterDescription.empty() ? patterns : settings.filterDescription;
        arguments.push_back("--file-filter=" + name + " | " + patterns);
    }
    if (type == OpenFile && settings.multiSelectAllowed)
    {
        arguments.emplace_back("--multiple");
        // This separator is the one runDialog splits the output on.
        arguments.emplace_back("--separator=|");
    }
    return arguments;
}

void FileChooser::runDialog(DialogType type, Settings settings, std::shared_ptr<Result> result)
{
    const std::vector<std::string> arguments = buildArguments(type, settings);
    if (!arguments.empty() && dialog::hasDisplay())
    {
        dialog::Result chosen = dialog::runZenity(arguments);
        // A non-zero exit, such as a cancel, or empty output leaves selectedFiles empty, so
        // isCancelled reports it.
        if (chosen.started && chosen.exitCode == 0 && !chosen.output.empty())
        {
            if (settings.multiSelectAllowed)
                result->selectedFiles = split(chosen.output, "|");
            else
                result->selectedFiles.push_back(std::move(chosen.output));
        }
    }
    // done is set last on every path: after the selection is written, and even when no dialog ran,
    // so wait and the polls always see an end.
    result->done = true;
}
