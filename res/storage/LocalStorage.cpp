/*
 * Maps numbered per-user storage locations onto root folders and performs every file operation
 * under that root. Each public call first resolves its relative path through sanitizePath, which
 * keeps it inside the root, then hands it to the plain fs functions; change operations check
 * readOnly first. Asynchronous writes share AsyncWrite entries between the location's
 * pendingWrites list (guarded by writesMutex) and one pool job running runWrite. A newer write for
 * a path still waiting replaces that entry's bytes instead of queuing a second job.
 */
#include "res/storage/LocalStorage.hpp"

#include <cstdlib>
#include <utility>

#include "core/FileUtils.hpp"
#include "core/ThreadPool.hpp"
#include "core/res/AbstractSource.hpp"
#include "res/ExternalAssetPath.hpp"
#include "res/observer/DirectoryObserver.hpp"
#include "res/observer/FileObserver.hpp"

namespace fs
{

namespace
{

constexpr int ExternalLocation = 6;

// An unset variable and an empty one both give "", so callers cannot tell them apart.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative values are to be
// ignored), else $HOME + fallback; empty without $HOME.
std::string xdgFolder(const char* variable, const char* fallback)
{
    // Example: XDG_DATA_HOME="rel" is ignored, so with HOME="/home/u" and fallback "/.local/share"
    // the result is "/home/u/.local/share".
    std::string value = environment(variable);
    if (!value.empty() && value.front() == '/')
        return value;
    const std::string home = environment("HOME");
    return home.empty() ? std::string() : home + fallback;
}

std::vector<LocalStorage> buildTable()
{
    std::vector<LocalStorage> table;
    // Reserving first means no reallocation, which would copy every location already built.
    table.reserve(6);
    for (int index = 0; index < 6; ++index)
        table.emplace_back(index);
    return table;
}

} // namespace

LocalStorage& LocalStorage::get(int index)
{
    // Location 6 stays out of the table, so its root is read from ExternalAssetPath only when it
    // is first requested, not when locations 0 to 5 are built.
    if (index == ExternalLocation)
    {
        static LocalStorage external(ExternalLocation);
        return external;
    }
    // Function-local statics are initialised once, even with concurrent first callers. The table
    // never grows, so returned references stay valid.
    static std::vector<LocalStorage> table = buildTable();
    if (index < 0 || index >= static_cast<int>(table.size()))
        index = 3;
    return table[static_cast<std::size_t>(index)];
}

LocalStorage::LocalStorage(int locationIndex)
{
    // Index 0 and any index outside 1 to 6 leave root empty, so paths stay relative to the working
    // directory.
    if (locationIndex >= 1 && locationIndex <= 4)
        root = buildRootPath(locationIndex);
    else if (locationIndex == 5)
        root = "..";
    else if (locationIndex == ExternalLocation)
    {
        root = ExternalAssetPath::getInstance().getPath();
        // Only this case can set readOnly; an external location with a real root accepts changes.
        readOnly = root.empty();
    }
}

LocalStorage::LocalStorage(std::string root) : root(std::move(root)) {}

LocalStorage::LocalStorage(const LocalStorage& other) : root(other.root), readOnly(other.readOnly)
{
    // Only the source's list needs locking; the new object's mutex is fresh and unshared.
    std::lock_guard lock(other.writesMutex);
    pendingWrites = other.pendingWrites;
}

LocalStorage& LocalStorage::operator=(const LocalStorage& other)
{
    // Locking the same non-recursive mutex twice is undefined, so self-assignment returns before
    // scoped_lock.
    if (this == &other)
        return *this;
    // scoped_lock takes both mutexes without deadlock, even when two threads assign in opposite
    // directions.
    std::scoped_lock lock(writesMutex, other.writesMutex);
    pendingWrites = other.pendingWrites;
    root = other.root;
    readOnly = other.readOnly;
    return *this;
}

LocalStorage::~LocalStorage() = default;

std::string LocalStorage::buildRootPath(int index)
{
    std::string base;
    std::string suffix;
    switch (index)
    {
    case 1:
        base = environment("HOME");
        break;
    case 2:
        base = xdgFolder("XDG_CONFIG_HOME", "/.config");
        break;
    case 3:
        base = xdgFolder("XDG_DATA_HOME", "/.local/share");
        break;
    case 4:
        base = xdgFolder("XDG_DATA_HOME", "/.local/share");
        suffix = "/cache";
        break;
    default:
        return std::string();
    }
    if (base.empty())
        return std::string();
    // Example: index 4 with HOME="/home/u" and XDG_DATA_HOME unset gives
    // "/home/u/.local/share/cache/LanternWright".
    return base + suffix + "/" + getFolderName();
}

std::string LocalStorage::getRootPath(int index)
{
    switch (index)
    {
    case 0:
        return std::string();
    case 1:
    case 2:
    case 4:
        return buildRootPath(index);
    case 5:
        return "..";
    case ExternalLocation:
        return ExternalAssetPath::getInstance().getPath();
    default:
        // Index 3 lands here too, as does every index outside 0 to 6, so both match the table's
        // fallback in get.
        return buildRootPath(3);
    }
}

bool LocalStorage::sanitizePath(std::string& path) const
{
    if (path.empty())
    {
        // An empty path stands for the root itself, with no "/" appended.
        path = root;
        return true;
    }

    // Separators: '\' to '/', runs collapsed, one leading '/' dropped.
    std::string text;
    text.reserve(path.size());
    for (char c : path)
    {
        if (c == '\\')
            c = '/';
        if (c == '/' && !text.empty() && text.back() == '/')
            continue;
        text.push_back(c);
    }
    if (!text.empty() && text.front() == '/')
        text.erase(0, 1);

    // The cut runs after the separator pass, so text before the NUL is still normalised.
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos)
        text.resize(nul);

    // The piece loop below runs only when ".." appears; it also drops empty pieces and any
    // trailing '/'. Pieces such as "..." or "a.." are not equal to ".." and stay.
    if (text.size() >= 2 && text.find("..") != std::string::npos)
    {
        std::string kept;
        std::size_t start = 0;
        // Using <= lets the last piece, which has no '/' after it, be handled when end becomes
        // text.size().
        while (start <= text.size())
        {
            std::size_t end = text.find('/', start);
            if (end == std::string::npos)
                end = text.size();
            const std::size_t length = end - start;
            if (length > 0 && text.compare(start, length, "..") != 0)
            {
                if (!kept.empty())
                    kept.push_back('/');
                kept.append(text, start, length);
            }
            start = end + 1;
        }
        text = std::move(kept);
    }

    // Example: "\\x\\..\\y" becomes "/x/../y", then "x/../y", then "x/y"; with root "/r" the
    // result is "/r/x/y".
    path = root.empty() ? std::move(text) : root + "/" + text;
    return true;
}

std::string LocalStorage::resolvePath(std::string path) const
{
    sanitizePath(path);
    return path;
}

bool LocalStorage::exists(std::string path) const
{
    return fs::exists(resolvePath(std::move(path)));
}

bool LocalStorage::isFile(std::string path) const
{
    return fs::isFile(resolvePath(std::move(path)));
}

bool LocalStorage::isDirectory(std::string path) const
{
    return fs::isDirectory(resolvePath(std::move(path)));
}

bool LocalStorage::createDirectory(std::string path, bool recursive) const
{
    if (readOnly)
        return false;
    return fs::createDirectory(resolvePath(std::move(path)), recursive);
}

bool LocalStorage::removeFile(std::string path) const
{
    if (readOnly)
        return false;
    return fs::removeFile(resolvePath(std::move(path)));
}

bool LocalStorage::removeDirectory(std::string path, bool recursive) const
{
    if (readOnly)
        return false;
    return fs::removeDirectory(resolvePath(std::move(path)), recursive);
}

bool LocalStorage::move(std::string from, std::string to) const
{
    if (readOnly)
        return false;
    return fs::move(resolvePath(std::move(from)), resolvePath(std::move(to)));
}

std::vector<std::string> LocalStorage::list(std::string path, std::uint32_t flags) const
{
    const std::string directory = resolvePath(std::move(path));
    std::vector<std::string> names;
    const bool recursive = (flags & res::RECURSIVE) != 0;
    const bool sorted = (flags & res::SORTED) != 0;
    if (flags & res::FILES)
        fs::listFiles(directory, names, recursive, sorted);
    if (flags & res::DIRECTORIES)
        fs::listDirectories(directory, names, recursive, sorted);
    // With an empty directory (empty root and empty path) the names stay relative and no "/" is
    // added.
    if ((flags & res::FULL_PATH) && !directory.empty())
        for (std::string& name : names)
            name = directory + "/" + name;
    return names;
}

DataStream LocalStorage::openFile(std::string path) const
{
    DataStream stream;
    stream.openFile(resolvePath(std::move(path)));
    return stream;
}

DataStream LocalStorage::createFile(std::string path) const
{
    DataStream stream;
    if (!readOnly)
        stream.createFile(resolvePath(std::move(path)));
    return stream;
}

bool LocalStorage::writeFile(std::string path, const std::string& data) const
{
    if (readOnly)
        return false;
    return fs::writeFile(resolvePath(std::move(path)), data);
}

bool LocalStorage::writeFileAsync(std::string path, std::string data, ThreadPool* threadPool)
{
    if (readOnly || !threadPool)
        return false;
    // Resolving before the lock lets entries be matched by their full resolved path, so different
    // spellings of one file merge.
    sanitizePath(path);

    std::lock_guard listLock(writesMutex);
    bool merged = false;
    for (auto it = pendingWrites.begin(); it != pendingWrites.end();)
    {
        AsyncWrite& entry = **it;
        // This unlocked check only prunes; a job that finishes later is caught again under the
        // entry's lock.
        if (entry.finished)
        {
            it = pendingWrites.erase(it);
            continue;
        }
        if (!merged && entry.path == path)
        {
            // The erase below may drop the last reference (the pool's job lets go of its own as
            // it finishes), so this copy keeps the entry alive until its lock is released.
            const std::shared_ptr<AsyncWrite> keep = *it;
            // The list lock is taken before the entry lock here, while runWrite takes only the
            // entry lock, so the two never wait on each other in a cycle.
            std::lock_guard entryLock(entry.mutex);
            // If the job finished after the unlocked check, this entry is dropped and merged stays
            // false, so the search goes on and a new entry is queued.
            if (entry.finished)
            {
                it = pendingWrites.erase(it);
                continue;
            }
            entry.data = std::move(data);
            // Setting pending while the job is writing the older bytes makes it loop once more, so
            // these bytes are written after them.
            entry.pending = true;
            merged = true;
        }
        ++it;
    }
    if (merged)
        return true;

    auto entry = std::make_shared<AsyncWrite>();
    entry->path = std::move(path);
    entry->data = std::move(data);
    pendingWrites.push_back(entry);
    threadPool->enqueue([entry] { runWrite(entry); });
    return true;
}

void LocalStorage::runWrite(const std::shared_ptr<AsyncWrite>& write)
{
    for (;;)
    {
        std::string bytes;
        {
            std::lock_guard lock(write->mutex);
            // Finished is set under the same lock that merges use, so a merge either sees finished
            // or gets its bytes written.
            if (!write->pending)
            {
                write->finished = true;
                return;
            }
            bytes = std::move(write->data);
            // A moved-from string has no guaranteed contents, so it is cleared before a later
            // merge refills it.
            write->data.clear();
            write->pending = false;
        }
        // Outside the lock: a caller handing over newer bytes never waits for the disk. The
        // outcome is nobody's to hear; a missing folder simply leaves no file.
        fs::writeFile(write->path, bytes);
    }
}

std::vector<std::shared_ptr<LocalStorage::AsyncWrite>> LocalStorage::getPendingWrites() const
{
    std::lock_guard lock(writesMutex);
    // A snapshot of the shared pointers: entries stay alive for the caller even after the next
    // writeFileAsync drops them.
    return pendingWrites;
}

std::unique_ptr<DirectoryObserver> LocalStorage::createDirectoryObserver(std::string path) const
{
    return createDirectoryObserver(std::move(path), DirectoryObserver::DefaultEventMask, false);
}

std::unique_ptr<DirectoryObserver> LocalStorage::createDirectoryObserver(std::string path, std::uint32_t mask,
                                                                         bool recursive) const
{
    const std::string resolved = resolvePath(std::move(path));
    if (!fs::isDirectory(resolved))
        return nullptr;
    auto observer = std::make_unique<DirectoryObserver>();
    observer->setPath(resolved);
    // The mask is narrowed to a signed 32-bit value; bits above that range are not kept.
    observer->setEventMask(static_cast<std::int32_t>(mask));
    observer->setRecursive(recursive);
    return observer;
}

std::unique_ptr<FileObserver> LocalStorage::createFileObserver(std::string path) const
{
    const std::string resolved = resolvePath(std::move(path));
    if (!fs::isFile(resolved))
        return nullptr;
    return std::make_unique<FileObserver>(resolved);
}

} // namespace fs
