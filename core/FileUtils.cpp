#include "core/FileUtils.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string_view>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/DataStream.hpp"

namespace stdfs = std::filesystem;

namespace
{

// Status of the entry a path names, following symbolic links; not_found on any error.
stdfs::file_status statusOf(const std::string& path)
{
    std::error_code ec;
    return stdfs::status(path, ec);
}

// Status of the path itself (a symbolic link is reported as a link).
stdfs::file_status linkStatusOf(const std::string& path)
{
    std::error_code ec;
    return stdfs::symlink_status(path, ec);
}

bool makeDirectory(const std::string& path)
{
    return ::mkdir(path.c_str(), 0777) == 0;
}

enum class Wanted
{
    Files,
    Directories
};

void walk(const std::string& root, const std::string& relative, std::vector<std::string>& out, bool recursive,
          Wanted wanted)
{
    const std::string dir = relative.empty() ? root : root + "/" + relative;
    std::error_code ec;
    stdfs::directory_iterator it(dir, ec);
    if (ec)
        return;
    for (const stdfs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec)
            return;
        const std::string name = it->path().filename().string();
        const std::string entry = relative.empty() ? name : relative + "/" + name;
        const std::string full = root + "/" + entry;
        const stdfs::file_status status = statusOf(full);
        const bool isDir = stdfs::is_directory(status);
        if (wanted == Wanted::Files ? stdfs::is_regular_file(status) : isDir)
            out.push_back(entry);
        // A link to a directory is listed but never entered, so a link cannot make a walk
        // leave the tree or loop.
        if (recursive && isDir && !stdfs::is_symlink(linkStatusOf(full)))
            walk(root, entry, out, recursive, wanted);
    }
}

bool list(const std::string& path, std::vector<std::string>& out, bool recursive, bool sort, Wanted wanted)
{
    if (!fs::isDirectory(path))
        return false;
    const std::size_t start = out.size();
    walk(path, "", out, recursive, wanted);
    if (sort)
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(start), out.end());
    return true;
}

std::size_t lastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

// Position of the '.' that starts the extension, or npos.
std::size_t extensionDot(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos)
        return dot;
    const std::size_t separator = lastSeparator(path);
    if (separator != std::string::npos && separator > dot)
        return std::string::npos;
    return dot;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Temporary files of writeFile are named after their target: "<name>.tmp-" and twelve random
// letters and digits. Each is created exclusively (no writer ever opens another's) and locked
// (flock) by its writer from creation until after the rename, so a file of that name whose lock
// can be taken belongs to no live writer: its writer was killed.
constexpr const char* TemporaryMarker = ".tmp-";
constexpr std::size_t TemporarySuffixLength = 12;

std::string temporarySuffix()
{
    static constexpr char Digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    thread_local std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), static_cast<unsigned>(::getpid()),
                           static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())),
                           static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    std::string suffix(TemporarySuffixLength, '0');
    for (char& c : suffix)
        c = Digits[generator() % (sizeof Digits - 1)];
    return suffix;
}

bool isAlphanumeric(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether `entry` is a temporary file of a write to `name`: this build's form, or the
// "<name>.tmp<pid>-<count>" of earlier builds, which left one behind for every killed save.
bool isTemporaryOf(std::string_view entry, std::string_view name)
{
    if (entry.size() <= name.size() + 4 || entry.substr(0, name.size()) != name)
        return false;
    std::string_view rest = entry.substr(name.size());
    if (rest.substr(0, 5) == TemporaryMarker)
    {
        rest.remove_prefix(5);
        return rest.size() == TemporarySuffixLength && std::all_of(rest.begin(), rest.end(), isAlphanumeric);
    }
    if (rest.substr(0, 4) != ".tmp")
        return false;
    rest.remove_prefix(4);
    const std::size_t dash = rest.find('-');
    return dash != std::string_view::npos && allDigits(rest.substr(0, dash)) && allDigits(rest.substr(dash + 1));
}

// Whether `path` still names the file open as `fd`.
bool namesFile(const std::string& path, int fd)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Removes the temporary files of writes to `name` in `directory` that no live writer holds.
void removeTemporaryLeftovers(const std::string& directory, const std::string& name)
{
    DIR* dir = ::opendir(directory.c_str());
    if (!dir)
        return;
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(dir))
        if (isTemporaryOf(entry->d_name, name))
            candidates.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& candidate : candidates)
    {
        const std::string full = directory + (directory.back() == '/' ? "" : "/") + candidate;
        const int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat info;
        // Held: a writer is at work. Taken: checked to be the same file (its writer may have
        // renamed it in the meantime) and removed while the lock keeps new writers waiting.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            namesFile(full, fd))
            ::unlink(full.c_str());
        ::close(fd);
    }
}

} // namespace

namespace fs
{

bool exists(const std::string& path)
{
    return stdfs::exists(statusOf(path));
}

bool isFile(const std::string& path)
{
    // Only regular files: opening a named pipe or device for reading would block or misbehave.
    return stdfs::is_regular_file(statusOf(path));
}

bool isDirectory(const std::string& path)
{
    return stdfs::is_directory(statusOf(path));
}

bool createDirectory(const std::string& path, bool recursive)
{
    if (isDirectory(path))
        return true;
    if (recursive)
    {
        const std::size_t first = path.find('/');
        for (std::size_t at = first == std::string::npos ? first : path.find('/', first + 1);
             at != std::string::npos; at = path.find('/', at + 1))
        {
            // A trailing '/' names the path itself, which is created below.
            if (at + 1 == path.size())
                break;
            const std::string prefix = path.substr(0, at);
            if (!isDirectory(prefix) && !makeDirectory(prefix))
                return false;
        }
    }
    return makeDirectory(path);
}

bool removeDirectory(const std::string& path, bool recursive)
{
    if (!recursive)
        return stdfs::is_directory(linkStatusOf(path)) && ::rmdir(path.c_str()) == 0;
    std::error_code ec;
    if (isDirectory(path))
        stdfs::remove_all(path, ec); // links inside are removed, never followed
    return !stdfs::exists(linkStatusOf(path));
}

bool removeFile(const std::string& path)
{
    const stdfs::file_status status = linkStatusOf(path);
    if (!stdfs::exists(status) || stdfs::is_directory(status))
        return false;
    return ::unlink(path.c_str()) == 0;
}

bool move(const std::string& from, const std::string& to)
{
    if (!stdfs::exists(linkStatusOf(from)))
        return false;
    std::string target = to;
    if (isDirectory(to))
    {
        std::string source = from;
        while (source.size() > 1 && source.back() == '/')
            source.pop_back();
        target = joinPath(to, getFileName(source));
    }
    return std::rename(from.c_str(), target.c_str()) == 0;
}

bool listFiles(const std::string& path, std::vector<std::string>& out, bool recursive, bool sort)
{
    return list(path, out, recursive, sort, Wanted::Files);
}

bool listDirectories(const std::string& path, std::vector<std::string>& out, bool recursive, bool sort)
{
    return list(path, out, recursive, sort, Wanted::Directories);
}

std::string readFile(const std::string& path, std::uint64_t maxBytes)
{
    std::string result;
    DataStream stream;
    if (!stream.openFile(path))
        return result;
    stream.readAll(result, maxBytes);
    return result;
}

bool writeFile(const std::string& path, const std::string& content)
{
    // Write beside the real file (through a link to it, if path is one) and rename over it.
    std::string target = path;
    if (stdfs::is_symlink(linkStatusOf(path)))
    {
        std::error_code ec;
        const stdfs::path resolved = stdfs::canonical(path, ec);
        if (!ec)
            target = resolved.string();
    }
    const std::size_t separator = target.rfind('/');
    const std::string directory = separator == std::string::npos ? "." : target.substr(0, separator + 1);
    const std::string name = separator == std::string::npos ? target : target.substr(separator + 1);

    // Leftovers of killed writers go first: on a full disk they may be what stops this write.
    removeTemporaryLeftovers(directory, name);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt)
    {
        temp = target + TemporaryMarker + temporarySuffix();
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return false;
        }
        // Until the lock is held, another writer's clean-up may take this file for a leftover
        // and remove it; once it is held, the name must still be this file, or start again.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
        {
        }
        if (!namesFile(temp, fd))
        {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0)
        return false;

    bool written = true;
    for (std::size_t done = 0; done < content.size();)
    {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // The lock lives with the open file, not the descriptor: a second descriptor keeps it held
    // through the rename, while closing the first reports write errors that only show there.
    const int lock = ::dup(fd);
    const bool closed = ::close(fd) == 0;
    const bool renamed = lock >= 0 && written && closed && std::rename(temp.c_str(), target.c_str()) == 0;
    if (!renamed)
        ::unlink(temp.c_str());
    if (lock >= 0)
        ::close(lock);
    if (renamed)
        removeTemporaryLeftovers(directory, name);
    return renamed;
}

std::string joinPath(const std::string& a, const std::string& b)
{
    if (!a.empty() && a.back() != '/' && !b.empty() && b.front() != '/')
        return a + "/" + b;
    return a + b;
}

std::string getParentPath(const std::string& path)
{
    const std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

std::string getFileName(const std::string& path)
{
    const std::size_t separator = lastSeparator(path);
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string getExtension(const std::string& path)
{
    const std::size_t dot = extensionDot(path);
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string removeExtension(const std::string& path)
{
    const std::size_t dot = extensionDot(path);
    return dot == std::string::npos ? path : path.substr(0, dot);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

std::string getTimeString()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof(text), "%X", &local);
    return std::string(text, length);
}

std::string formatDuration(std::uint64_t microseconds)
{
    char text[64];
    if (microseconds < 1000)
        std::snprintf(text, sizeof(text), "%lluus", static_cast<unsigned long long>(microseconds));
    else if (microseconds < 1000000)
        std::snprintf(text, sizeof(text), "%.2fms", microseconds / 1000.0);
    else if (microseconds < 60000000)
        std::snprintf(text, sizeof(text), "%.2fs", microseconds / 1000000.0);
    else if (microseconds < 3600000000ULL)
    {
        const std::uint64_t hundredths = microseconds / 10000;
        std::snprintf(text, sizeof(text), "%llu:%02llu.%02llu", static_cast<unsigned long long>(hundredths / 6000),
                      static_cast<unsigned long long>(hundredths / 100 % 60),
                      static_cast<unsigned long long>(hundredths % 100));
    }
    else
    {
        const std::uint64_t seconds = microseconds / 1000000;
        std::snprintf(text, sizeof(text), "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60), static_cast<unsigned long long>(seconds % 60));
    }
    return text;
}

std::string padLeft(const std::string& text, std::size_t width, char fill)
{
    if (text.size() >= width)
        return text;
    return std::string(width - text.size(), fill) + text;
}

bool isPointInPolygon(sf::Vector2f point, const std::vector<sf::Vector2f>& polygon)
{
    bool inside = false;
    const std::size_t n = polygon.size();
    for (std::size_t i = 0, j = n - 1; i < n; j = i++)
    {
        const sf::Vector2f& a = polygon[i];
        const sf::Vector2f& b = polygon[j];
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

} // namespace fs

std::string formatByteSize(std::uint64_t bytes)
{
    if (bytes < 1000)
        return std::to_string(bytes) + " B";
    double quotient;
    const char* unit;
    if (bytes < 1000000)
    {
        quotient = static_cast<double>(bytes) / 1000.0;
        unit = " KB";
    }
    else if (bytes < 1000000000)
    {
        quotient = static_cast<double>(bytes) / 1000000.0;
        unit = " MB";
    }
    else
    {
        quotient = static_cast<double>(bytes) / 1000000000.0;
        unit = " GB";
    }
    // Tenths are rounded half up and kept in 64 bits, so huge counts still print correctly.
    const std::int64_t tenths = static_cast<std::int64_t>(quotient * 10.0 + 0.5);
    const double value = static_cast<double>(tenths) / 10.0;
    // One decimal always: the same text as printing six decimals and cutting the zeros, and
    // still exact where six decimals would show the double's rounding error.
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f", value);
    const std::string result = text;
    return result + unit;
}
