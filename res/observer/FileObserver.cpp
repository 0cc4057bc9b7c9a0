/*
 * Narrows a directory observer to one file: setFile watches the file's folder, and poll scans that
 * folder's records for the file.
 */
#include "res/observer/FileObserver.hpp"

#include <algorithm>
#include <utility>

namespace fs
{

FileObserver::FileObserver(std::string newFile)
{
    setFile(std::move(newFile));
}

FileObserver::~FileObserver() = default;

void FileObserver::setFile(std::string newFile)
{
    stop();
    if (newFile.empty())
        return;
    std::replace(newFile.begin(), newFile.end(), '\\', '/');
    const auto slash = newFile.rfind('/');
    // Keeping the slash makes records match the stored path: "dir/" joined with "a.txt" gives
    // "dir/a.txt".
    std::string directory = slash == std::string::npos ? std::string() : newFile.substr(0, slash + 1);
    if (directory.empty())
    {
        directory = ".";
        newFile = "./" + newFile;
    }
    file = std::move(newFile);
    setEventMask(DefaultEventMask);
    setPath(std::move(directory));
    start();
}

bool FileObserver::poll()
{
    DirectoryObserver::poll();
    Event event;
    while (pollEvent(event))
    {
        // A Modified record for the watched folder itself marks lost notifications, so the file
        // may have changed.
        const bool overflow = event.kind == Modified && event.path == getPath() && event.file && event.file->isDirectory();
        if (event.path == file || overflow)
        {
            clearEvents();
            return true;
        }
    }
    return false;
}

} // namespace fs
