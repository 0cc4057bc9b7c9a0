#pragma once

// Helpers shared by the fuzz targets. Each target defines LLVMFuzzerTestOneInput; built with
// libFuzzer it is fuzzed, built with ReplayMain.cpp it replays its corpus under ctest.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include "core/Logger.hpp"

namespace fuzz
{

// Complaints about damaged input are expected by the thousand: keep them off the console.
inline void quietLogging()
{
    static const bool done = [] {
        Logger::setConsoleLevel(Logger::Off);
        Logger::setFileLevel(Logger::Off);
        return true;
    }();
    (void)done;
}

// The input as a file that readers open by path, held in memory (no disk traffic per run).
class MemoryFile
{
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
    {
        fd = ::memfd_create("kvn-fuzz", MFD_CLOEXEC);
        std::size_t done = 0;
        while (fd >= 0 && done < size)
        {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    const std::string& getPath() const { return path; }

private:
    int fd = -1;
    std::string path;
};

// Splits the input at its first byte: that many following bytes (at most the rest) are a
// selector or name for the target, the rest its data.
struct Split
{
    std::string head;
    const std::uint8_t* data;
    std::size_t size;
};

inline Split splitInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return {std::string(), data, 0};
    const std::size_t headSize = std::min<std::size_t>(data[0], size - 1);
    return {std::string(reinterpret_cast<const char*>(data + 1), headSize), data + 1 + headSize,
            size - 1 - headSize};
}

// Aborts when one input leaves a descriptor open: a reader that keeps one per file it was given
// runs the engine out of descriptors after a few thousand files.
class DescriptorCheck
{
public:
    DescriptorCheck() : before(openDescriptors()) {}
    ~DescriptorCheck()
    {
        const std::size_t after = openDescriptors();
        if (after != before)
        {
            std::fprintf(stderr, "descriptor leak: %zu open before the input, %zu after\n", before, after);
            std::abort();
        }
    }
    DescriptorCheck(const DescriptorCheck&) = delete;
    DescriptorCheck& operator=(const DescriptorCheck&) = delete;

private:
    static std::size_t openDescriptors()
    {
        std::size_t count = 0;
        if (DIR* dir = ::opendir("/proc/self/fd"))
        {
            while (::readdir(dir))
                ++count;
            ::closedir(dir);
        }
        return count;
    }

    std::size_t before;
};

} // namespace fuzz
