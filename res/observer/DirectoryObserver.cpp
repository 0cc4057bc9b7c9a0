#include "res/observer/DirectoryObserver.hpp"

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs
{

namespace
{

// a + "/" + b, without doubling a separator that either side already brings.
std::string join(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (a.back() == '/' || b.front() == '/')
        return a + b;
    return a + "/" + b;
}

// Observer kinds to inotify bits. Only IN_CLOSE_WRITE stands for a modification: IN_MODIFY would
// report every single write() and cannot be merged.
std::uint32_t translateMask(std::int32_t mask)
{
    std::uint32_t result = 0;
    if (mask & DirectoryObserver::Created)
        result |= IN_CREATE;
    if (mask & DirectoryObserver::Removed)
        result |= IN_DELETE;
    if (mask & DirectoryObserver::Modified)
        result |= IN_CLOSE_WRITE;
    if (mask & DirectoryObserver::MovedOut)
        result |= IN_MOVED_FROM;
    if (mask & DirectoryObserver::MovedIn)
        result |= IN_MOVED_TO;
    if (mask & DirectoryObserver::AttributesChanged)
        result |= IN_ATTRIB;
    return result;
}

std::int32_t translateKind(std::uint32_t mask)
{
    if (mask & IN_CREATE)
        return DirectoryObserver::Created;
    if (mask & IN_DELETE)
        return DirectoryObserver::Removed;
    if (mask & IN_CLOSE_WRITE)
        return DirectoryObserver::Modified;
    if (mask & IN_MOVED_FROM)
        return DirectoryObserver::MovedOut;
    if (mask & IN_MOVED_TO)
        return DirectoryObserver::MovedIn;
    if (mask & IN_ATTRIB)
        return DirectoryObserver::AttributesChanged;
    return 0;
}

bool isPlainDirectory(const std::string& dir, const dirent* entry)
{
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st{};
    return ::lstat(join(dir, entry->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// One inotify instance with a watch on the observed directory and, when recursive, on every
// directory below it. Directories created or moved in later are added as their notifications
// arrive; directories moved out or deleted lose their watches.
class DirectoryObserver::Watch
{
public:
    explicit Watch(DirectoryObserver& owner) : owner(owner)
    {
        requested = translateMask(owner.eventMask);
        if (owner.recursive)
            requested |= IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
        if (requested != 0)
            open();
    }

    ~Watch() { close(); }

    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Reads everything the kernel has queued, without waiting. Throws when reading fails.
    void run()
    {
        if (fd < 0)
            return;
        alignas(inotify_event) char buffer[64 * 1024];
        bool overflow = false;
        for (;;)
        {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK)
                    break;
                throw std::system_error(errno, std::generic_category(), "reading inotify events");
            }
            if (n == 0)
                break;
            for (ssize_t offset = 0; offset < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    overflow = true;
                else
                    handle(*event);
            }
        }
        dropMovedOut();
        if (overflow)
        {
            // Notifications were lost, so nothing short of "the whole directory changed" is
            // true. The watches may also have missed directories that came and went: start over
            // with a fresh instance.
            owner.enqueue(Event{Modified, owner.path, std::make_shared<FileHandle>(owner.path, true)}, false);
            close();
            open();
        }
    }

private:
    struct Failures
    {
        std::size_t count = 0;
        int error = 0;
        std::string first;
    };

    void open()
    {
        fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd < 0)
            throw std::system_error(errno, std::generic_category(), "inotify_init1");

        const int wd = ::inotify_add_watch(fd, owner.path.c_str(), requested | IN_ONLYDIR);
        if (wd < 0)
        {
            const int error = errno;
            close();
            // A missing directory (or a file) is no error: the observer just never reports.
            if (error == ENOENT || error == ENOTDIR)
                return;
            std::string text = std::strerror(error);
            if (error == ENOSPC)
                text += " (inotify watch limit reached; raise fs.inotify.max_user_watches)";
            throw std::runtime_error(text);
        }
        remember(wd, "");
        if (owner.recursive)
        {
            Failures failures;
            addChildren("", failures);
            report(failures);
        }
    }

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        directories.clear();
        descriptors.clear();
        moving.clear();
    }

    void remember(int wd, const std::string& rel)
    {
        // inotify answers the same descriptor for an inode it already watches: forget the
        // old path of that descriptor.
        auto it = directories.find(wd);
        if (it != directories.end() && it->second != rel)
        {
            auto old = descriptors.find(it->second);
            if (old != descriptors.end() && old->second == wd)
                descriptors.erase(old);
        }
        directories[wd] = rel;
        descriptors[rel] = wd;
    }

    // Watches every directory below rel (rel itself must already be watched).
    void addChildren(const std::string& rel, Failures& failures)
    {
        std::vector<std::string> stack{rel};
        while (!stack.empty())
        {
            const std::string current = std::move(stack.back());
            stack.pop_back();
            const std::string full = join(owner.path, current);
            DIR* dir = ::opendir(full.c_str());
            if (!dir)
                continue;
            while (const dirent* entry = ::readdir(dir))
            {
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
                    continue;
                if (!isPlainDirectory(full, entry))
                    continue;
                std::string child = join(current, entry->d_name);
                if (addOne(child, failures))
                    stack.push_back(std::move(child));
            }
            ::closedir(dir);
        }
    }

    bool addOne(const std::string& rel, Failures& failures)
    {
        const int wd = ::inotify_add_watch(fd, join(owner.path, rel).c_str(), requested | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (wd >= 0)
        {
            remember(wd, rel);
            return true;
        }
        // Gone again before we got to it, or replaced by something that is not a directory.
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        if (failures.count++ == 0)
        {
            failures.error = errno;
            failures.first = join(owner.path, rel);
        }
        return false;
    }

    void addTree(const std::string& rel)
    {
        Failures failures;
        if (addOne(rel, failures))
            addChildren(rel, failures);
        report(failures);
    }

    void report(const Failures& failures)
    {
        if (failures.count == 0)
            return;
        if (failures.error == ENOSPC)
            owner.logger.error("Cannot watch {} directories below '{}' (first '{}'): inotify watch limit reached; "
                               "raise fs.inotify.max_user_watches",
                failures.count, owner.path, failures.first);
        else
            owner.logger.error("Cannot watch {} directories below '{}' (first '{}'): {}", failures.count, owner.path,
                failures.first, std::strerror(failures.error));
    }

    void removeTree(const std::string& rel)
    {
        auto forget = [this](std::map<std::string, int>::iterator it) {
            ::inotify_rm_watch(fd, it->second);
            directories.erase(it->second);
            return descriptors.erase(it);
        };
        if (auto it = descriptors.find(rel); it != descriptors.end())
            forget(it);
        // "a-b" sorts between "a" and "a/": start the sweep at "a/" itself.
        const std::string below = rel + "/";
        for (auto it = descriptors.lower_bound(below);
             it != descriptors.end() && it->first.compare(0, below.size(), below) == 0;)
            it = forget(it);
    }

    // A directory renamed away keeps its watches until the end of the run: when its new name
    // turns up (a rename inside the tree), they move over to it, so that changes made right
    // after the rename are still reported, under the new name. Meanwhile their notifications
    // are dropped, since the old path is wrong and the new one not yet known.
    void detach(const std::string& rel, std::uint32_t cookie)
    {
        auto& held = moving[cookie];
        const std::string below = rel + "/";
        for (auto it = descriptors.lower_bound(rel); it != descriptors.end();)
        {
            if (it->first == rel || it->first.compare(0, below.size(), below) == 0)
            {
                held.emplace_back(it->first.substr(rel.size()), it->second);
                directories.erase(it->second);
                it = descriptors.erase(it);
            }
            else if (it->first.compare(0, rel.size(), rel) == 0)
                ++it; // "a-b" sorts between "a" and "a/"
            else
                break;
        }
    }

    void attach(const std::string& rel, std::uint32_t cookie)
    {
        auto node = moving.extract(cookie);
        for (const auto& [suffix, wd] : node.mapped())
            remember(wd, rel + suffix);
    }

    // Directories that left the tree lose their watches.
    void dropMovedOut()
    {
        for (const auto& [cookie, held] : moving)
            for (const auto& entry : held)
                ::inotify_rm_watch(fd, entry.second);
        moving.clear();
    }

    void handle(const inotify_event& event)
    {
        auto it = directories.find(event.wd);
        if (it == directories.end())
            return;
        if (event.mask & IN_IGNORED)
        {
            auto rel = descriptors.find(it->second);
            if (rel != descriptors.end() && rel->second == event.wd)
                descriptors.erase(rel);
            directories.erase(it);
            return;
        }
        // Notifications about a watched directory itself (deleted, moved, unmounted) carry no
        // name; its parent reports the same change with one.
        if (event.len == 0 || event.name[0] == '\0')
            return;

        const std::string rel = join(it->second, event.name);
        const bool isDir = (event.mask & IN_ISDIR) != 0;
        if (isDir && owner.recursive)
        {
            if (event.mask & IN_DELETE)
                removeTree(rel);
            else if (event.mask & IN_MOVED_FROM)
                detach(rel, event.cookie);
            else if ((event.mask & IN_MOVED_TO) && moving.count(event.cookie))
                attach(rel, event.cookie);
            else if (event.mask & (IN_CREATE | IN_MOVED_TO))
                addTree(rel);
        }

        const std::int32_t kind = translateKind(event.mask);
        if (kind == 0 || (kind & owner.eventMask) == 0)
            return;
        std::string full = join(owner.path, rel);
        auto file = std::make_shared<FileHandle>(full, isDir);
        owner.enqueue(Event{kind, std::move(full), std::move(file)}, kind == Modified);
    }

    DirectoryObserver& owner;
    std::uint32_t requested = 0;
    int fd = -1;
    std::unordered_map<int, std::string> directories; // descriptor -> path below the root
    std::map<std::string, int> descriptors;           // path below the root -> descriptor
    // Rename cookie -> watches of a directory renamed away: (path below it, descriptor).
    std::unordered_map<std::uint32_t, std::vector<std::pair<std::string, int>>> moving;
};

DirectoryObserver::DirectoryObserver() : logger("DirectoryObserver") {}

DirectoryObserver::~DirectoryObserver() = default;

void DirectoryObserver::setPath(std::string newPath)
{
    if (newPath == path)
        return;
    path = std::move(newPath);
    restart();
}

void DirectoryObserver::setEventMask(std::int32_t mask)
{
    if (mask == eventMask)
        return;
    eventMask = mask;
    restart();
}

void DirectoryObserver::setRecursive(bool value)
{
    if (value == recursive)
        return;
    recursive = value;
    restart();
}

void DirectoryObserver::start()
{
    if (started)
        return;
    if (path.empty() || eventMask == 0)
    {
        watch.reset();
        started = true;
        return;
    }
    try
    {
        watch = std::make_unique<Watch>(*this);
        started = true;
    }
    catch (const std::exception& e)
    {
        logger.error("Error occurred while creating directory observer for '{}': {}", path, e.what());
        watch.reset();
        started = false;
    }
}

void DirectoryObserver::stop()
{
    watch.reset();
    started = false;
}

void DirectoryObserver::restart()
{
    if (!started)
        return;
    stop();
    start();
}

void DirectoryObserver::poll()
{
    if (watch)
    {
        try
        {
            watch->run();
        }
        catch (const std::exception& e)
        {
            logger.error("Error occurred while observing directory '{}': {}", path, e.what());
            stop();
        }
    }

    if (pending.empty())
        return;
    const auto now = std::chrono::steady_clock::now();
    for (auto it = pending.begin(); it != pending.end();)
    {
        const bool due = !coalescence.enabled ||
                         (coalescence.maximum.count() > 0 && now - it->second.first >= coalescence.maximum) ||
                         (coalescence.interval.count() > 0 && now - it->second.last >= coalescence.interval);
        if (due)
        {
            events.push_back(Event{Coalesced, it->first, std::move(it->second.file)});
            it = pending.erase(it);
        }
        else
            ++it;
    }
}

bool DirectoryObserver::pollEvent(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

void DirectoryObserver::clearEvents()
{
    events.clear();
}

void DirectoryObserver::enqueue(Event event, bool mergeable)
{
    if (coalescence.enabled && (mergeable || coalescence.force))
    {
        auto [it, inserted] = pending.try_emplace(event.path);
        const auto now = std::chrono::steady_clock::now();
        if (inserted)
            it->second.first = now;
        it->second.last = now;
        it->second.file = std::move(event.file);
        return;
    }
    // Anything else supersedes a merged change of the same path that is still waiting.
    if (!pending.empty())
        pending.erase(event.path);
    events.push_back(std::move(event));
}

} // namespace fs
