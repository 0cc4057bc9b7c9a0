#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/DataStream.hpp"

class ThreadPool;

namespace fs
{

class DirectoryObserver;
class FileObserver;

// Numbered per-user storage locations. Every operation takes a path relative to the location,
// rewrites it so that it stays inside the root (sanitizePath), prefixes the root and calls the
// plain file functions; nothing is refused, failures come back as false, an empty list or a
// closed stream.
//
//   0  no root: paths stay relative to the working directory (or absolute)
//   1  $HOME/LanternWright
//   2  $XDG_CONFIG_HOME (~/.config)/LanternWright
//   3  $XDG_DATA_HOME (~/.local/share)/LanternWright
//   4  $XDG_DATA_HOME (~/.local/share)/cache/LanternWright
//   5  ".." (the parent of the working directory)
//   6  the external asset directory as known when location 6 is first asked for
//
// Any other index means location 3. A per-user folder whose base cannot be found gives an empty
// root. Location 6 built over an empty root reads like location 0 but refuses every change
// (createFile, writeFile, writeFileAsync, createDirectory, removal, move), so that a missing
// asset directory never turns into writes into the working directory.
//
// Writes (writeFile and the asynchronous jobs) go to a temporary file beside the target that is
// renamed over it, so an interrupted write never leaves a half-written file.
class LocalStorage
{
public:
    // One queued asynchronous write, shared by the location and one thread-pool job.
    struct AsyncWrite
    {
        std::string path;
        std::mutex mutex;                  // guards data and the hand-over of the two flags
        std::atomic<bool> finished{false}; // the job has nothing left to write
        std::atomic<bool> pending{true};   // data holds bytes not yet written
        std::string data;
    };

    // The process-wide location of that index (see above). Locations 0 to 5 are built together on
    // the first call, location 6 on its own first request; both live until the process ends.
    static LocalStorage& get(int index);

    // A standalone location with the root of that index; 0 and indexes outside 1 to 6 give an
    // empty root.
    explicit LocalStorage(int locationIndex);
    // A location over the given root.
    explicit LocalStorage(std::string root);
    LocalStorage(const LocalStorage& other);
    LocalStorage& operator=(const LocalStorage& other);
    ~LocalStorage();

    // The root the table gives that index, without building a location.
    static std::string getRootPath(int index);
    static std::string getFolderName() { return "LanternWright"; }
    // Root of the per-user locations 1 to 4 ("" when the base folder is unknown).
    static std::string buildRootPath(int index);

    const std::string& getRoot() const { return root; }

    // Rewrites path into the resolved path: '\' to '/', runs of '/' collapsed, one leading '/'
    // dropped, cut at the first NUL, ".." pieces dropped, root + "/" prefixed. Always true.
    bool sanitizePath(std::string& path) const;
    std::string resolvePath(std::string path) const;

    bool exists(std::string path) const;
    bool isFile(std::string path) const;
    bool isDirectory(std::string path) const;
    bool createDirectory(std::string path, bool recursive) const;
    bool removeFile(std::string path) const;
    bool removeDirectory(std::string path, bool recursive) const;
    // Both paths are resolved in this location.
    bool move(std::string from, std::string to) const;
    // Names below a directory: files (FILES 1) then directories (DIRECTORIES 2), RECURSIVE 4,
    // each part sorted by itself with SORTED 8, prefixed with the resolved path and '/' with
    // FULL_PATH 16. Empty for a path that is no directory.
    std::vector<std::string> list(std::string path, std::uint32_t flags) const;

    // Opened for reading; closed when the file cannot be opened.
    DataStream openFile(std::string path) const;
    // Created or truncated in place for writing; closed when that fails.
    DataStream createFile(std::string path) const;
    // Replaces the file with data through a temporary file; true only when every byte arrived.
    bool writeFile(std::string path, const std::string& data) const;

    // Queues the write on the pool and answers true at once; a write still waiting for the same
    // path takes the new bytes instead, so the last call's bytes always reach the file last. The
    // outcome is never reported. False only without a pool or where changes are refused.
    // Callable from several threads at once.
    bool writeFileAsync(std::string path, std::string data, ThreadPool* threadPool);
    // The entries handed to the pool and not yet dropped (finished ones go at the next call).
    std::vector<std::shared_ptr<AsyncWrite>> getPendingWrites() const;

    // A new observer (not started) on the resolved path when it is a directory (mask 95, not
    // recursive, unless given), on the file when it is a file; null otherwise.
    std::unique_ptr<DirectoryObserver> createDirectoryObserver(std::string path) const;
    std::unique_ptr<DirectoryObserver> createDirectoryObserver(std::string path, std::uint32_t mask,
                                                               bool recursive) const;
    std::unique_ptr<FileObserver> createFileObserver(std::string path) const;

    // True for location 6 built over an empty root: every change answers false.
    bool refusesChanges() const { return readOnly; }

private:
    static void runWrite(const std::shared_ptr<AsyncWrite>& write);

    std::vector<std::shared_ptr<AsyncWrite>> pendingWrites; // guarded by writesMutex
    std::string root;
    bool readOnly = false;
    mutable std::mutex writesMutex;
};

} // namespace fs
