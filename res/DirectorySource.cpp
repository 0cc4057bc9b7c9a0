/*
 * Serves resources from a folder on disk and, while watching is on, turns the folder observer's
 * notices into resource events. Every path-taking call first passes check, which refuses an unset
 * root and any path holding a NUL byte or a ".." part, then joins the path to root. setRoot and
 * setWatching rebuild directoryIndex, the set of known subfolders that is kept only while
 * watching, and restart the observer. poll drains observer events into handleObserverEvent, which
 * keeps the index current and uses it to tell removed folders from removed files. Folder changes
 * are reported as INVALIDATED for the folder's path.
 */
#include "res/DirectorySource.hpp"

#include <utility>

#include "core/DataStream.hpp"
#include "core/FileUtils.hpp"
#include "core/Streams.hpp"
#include "core/Strings.hpp"
#include "core/res/ResourcePath.hpp"

namespace res
{

namespace
{

// A path is refused when any of its parts is "..", judged on its normal form, or when it holds
// a NUL byte (which would cut the name short at the system call).
bool isValidPath(const std::string& path)
{
    if (path.find('\0') != std::string::npos)
        return false;
    const std::string normal = normalizePath(path);
    // The four tests catch ".." as the whole path or as its first, last or a middle part; a name
    // such as "..a" still passes.
    return !(normal == ".." || startsWith(normal, "../") || endsWith(normal, "/..") ||
             normal.find("/../") != std::string::npos);
}

} // namespace

DirectorySource::DirectorySource() : logger("DirectorySource")
{
    // Recursive so that changes in subfolders are reported too, matching the index, which holds
    // every subfolder depth.
    observer.setRecursive(true);
}

DirectorySource::DirectorySource(std::string newRoot) : DirectorySource()
{
    setRoot(std::move(newRoot));
}

DirectorySource::~DirectorySource()
{
    observer.stop();
}

// Setting the same root again does nothing and sends no event. A missing folder only draws a
// warning and still becomes the root. One INVALIDATED event with an empty path then tells
// listeners that anything may have changed.
void DirectorySource::setRoot(std::string newRoot)
{
    if (newRoot == root)
        return;
    if (!fs::isDirectory(newRoot))
        logger.warn("Non-existent directory '{}' was specified as resource path", newRoot);
    root = std::move(newRoot);
    directoryIndex.clear();
    rebuildDirectoryIndex("");
    observer.stop();
    if (watching)
    {
        observer.setPath(root);
        observer.start();
    }
    fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
}

bool DirectorySource::isValid() const
{
    return fs::isDirectory(root);
}

// watching is set before the rebuild, so turning it on indexes the whole root and turning it off
// empties the index. No resource event is fired.
void DirectorySource::setWatching(bool on)
{
    if (on == watching)
        return;
    watching = on;
    rebuildDirectoryIndex("");
    observer.stop();
    if (on)
    {
        observer.setPath(root);
        observer.start();
    }
}

void DirectorySource::setCoalescenceSettings(const fs::DirectoryObserver::CoalescenceSettings& settings)
{
    observer.setCoalescenceSettings(settings);
}

const fs::DirectoryObserver::CoalescenceSettings& DirectorySource::getCoalescenceSettings() const
{
    return observer.getCoalescenceSettings();
}

bool DirectorySource::check(const std::string& path)
{
    if (root.empty())
    {
        logger.warn("Attempt to use uninitialized directory source");
        return false;
    }
    if (!isValidPath(path))
    {
        logger.warn("Resource path '{}' is invalid", path);
        return false;
    }
    return true;
}

bool DirectorySource::load(const std::string& path, std::vector<char>& out)
{
    if (!check(path))
        return false;
    const std::string full = fs::joinPath(root, path);
    if (!fs::isFile(full))
        return false;
    DataStream stream;
    return stream.openFile(full) && stream.readAll(out);
}

bool DirectorySource::loadPartial(const std::string& path, std::vector<char>& out)
{
    if (!check(path))
        return false;
    const std::string full = fs::joinPath(root, path);
    if (!fs::isFile(full))
        return false;
    // The size of `out` on entry is taken as the wanted byte count and passed to readAll.
    const std::uint64_t wanted = out.size();
    DataStream stream;
    return stream.openFile(full) && stream.readAll(out, wanted);
}

std::unique_ptr<sf::InputStream> DirectorySource::open(const std::string& path)
{
    if (!check(path))
        return nullptr;
    std::string full = fs::joinPath(root, path);
    if (!fs::isFile(full))
        return nullptr;
    auto stream = std::make_unique<LazyFileInputStream>();
    stream->setFileName(std::move(full));
    return stream;
}

bool DirectorySource::exists(const std::string& path)
{
    return check(path) && fs::isFile(fs::joinPath(root, path));
}

// Files are gathered before directories, with RECURSIVE and SORTED passed on to the fs helpers.
// With FULL_PATH each entry is joined to the requested path, and every entry is normalised.
std::vector<std::string> DirectorySource::list(std::string path, std::uint32_t flags)
{
    std::vector<std::string> result;
    if (!check(path))
        return result;
    const std::string full = fs::joinPath(root, path);
    const bool recursive = (flags & RECURSIVE) != 0;
    const bool sorted = (flags & SORTED) != 0;
    if (flags & FILES)
        fs::listFiles(full, result, recursive, sorted);
    if (flags & DIRECTORIES)
        fs::listDirectories(full, result, recursive, sorted);
    for (std::string& entry : result)
        entry = normalizePath((flags & FULL_PATH) ? fs::joinPath(path, entry) : std::move(entry));
    return result;
}

std::string DirectorySource::getSystemPath(const std::string& path)
{
    if (!check(path))
        return {};
    return fs::joinPath(root, path);
}

// Does nothing unless watching. Every pending observer event is handled in the order it is
// returned.
void DirectorySource::poll()
{
    if (!watching)
        return;
    observer.poll();
    fs::DirectoryObserver::Event event;
    while (observer.pollEvent(event))
        handleObserverEvent(event);
}

// Replaces the index entries at and below subPath with the folders now on disk. When the folder
// cannot be listed, those entries stay erased and subPath itself is not added; an empty subPath
// stands for the root, stored as "".
void DirectorySource::rebuildDirectoryIndex(const std::string& subPath)
{
    if (!watching)
    {
        directoryIndex.clear();
        return;
    }
    eraseFromIndex(subPath);
    std::vector<std::string> directories;
    if (!fs::listDirectories(fs::joinPath(root, subPath), directories, true, false))
        return;
    directoryIndex.insert(subPath);
    for (const std::string& directory : directories)
        directoryIndex.insert(fs::joinPath(subPath, directory));
}

// Returns how many entries were removed, so a count above 0 shows that the path was a known
// folder. An empty path clears the whole index.
std::size_t DirectorySource::eraseFromIndex(const std::string& path)
{
    const std::size_t before = directoryIndex.size();
    if (path.empty())
    {
        directoryIndex.clear();
        return before;
    }
    directoryIndex.erase(path);
    // Only what lies below path/ goes: "database" stays when "data" is removed.
    const std::string below = path + "/";
    // Because the set is ordered, lower_bound on path + "/" lands on the first name below it, and
    // all such names follow in a run.
    auto it = directoryIndex.lower_bound(below);
    while (it != directoryIndex.end() && startsWith(*it, below))
        it = directoryIndex.erase(it);
    return before - directoryIndex.size();
}

void DirectorySource::handleObserverEvent(const fs::DirectoryObserver::Event& event)
{
    using Observer = fs::DirectoryObserver;
    // A removed path can no longer be checked on disk, so for removals isDir is decided below from
    // the index instead.
    bool isDir = event.file ? event.file->isDirectory() : fs::isDirectory(event.path);

    // Kind 0 marks observer kinds that map to no resource event; nothing is fired for them.
    std::int32_t kind = 0;
    switch (event.kind)
    {
    case Observer::Created:
    case Observer::MovedIn:
        kind = ResourceEvent::ADDED;
        break;
    case Observer::Removed:
    case Observer::MovedOut:
        kind = ResourceEvent::REMOVED;
        break;
    case Observer::Modified:
    case Observer::Coalesced:
        kind = ResourceEvent::MODIFIED;
        break;
    default:
        break;
    }

    std::string path = toResourcePath(event.path);
    // Removing "gfx" while the index holds "gfx" and "gfx/ui" erases 2 entries, so the event
    // becomes INVALIDATED for "gfx". Removing "gfx/a.png" erases 0 and gives REMOVED.
    if (kind == ResourceEvent::ADDED && isDir)
        directoryIndex.insert(path);
    else if (kind == ResourceEvent::REMOVED)
        isDir = eraseFromIndex(path) > 0;
    else if (kind == ResourceEvent::MODIFIED && isDir)
        // Only the observer's report of lost notifications names a modified directory:
        // anything below it may have come or gone.
        rebuildDirectoryIndex(path);

    if (kind != 0)
        fireEvent(ResourceEvent(isDir ? ResourceEvent::INVALIDATED : kind, std::move(path)));
}

// Strips the normalised root from the observer's normalised path and normalises the rest again.
// When the root normalises to "." and is not a prefix, no warning is logged.
std::string DirectorySource::toResourcePath(const std::string& observerPath)
{
    std::string path = normalizePath(observerPath);
    const std::string prefix = normalizePath(root);
    if (startsWith(path, prefix))
        path.erase(0, prefix.size());
    else if (prefix != ".")
        logger.warn("Failed to remove prefix '{}' from asset path '{}'", root, path);
    return normalizePath(std::move(path));
}

} // namespace res
