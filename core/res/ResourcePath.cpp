/*
 * Implements path normalisation, stem hashing into 256 package buckets, and the Resource and
 * ResourceEvent bases.
 */
#include "core/res/ResourcePath.hpp"

#include "core/FileUtils.hpp"
#include "core/Strings.hpp"

namespace res
{

std::string normalizePath(std::string path)
{
    if (path.empty() || path[0] == '$')
        return path;
    // One pass: turn '\' into '/' and keep only the first '/' of every run.
    std::size_t write = 0;
    for (std::size_t read = 0; read < path.size(); ++read)
    {
        char c = path[read] == '\\' ? '/' : path[read];
        // This compares against the written output, so "a\/b" becomes "a/b".
        if (c == '/' && write > 0 && path[write - 1] == '/')
            continue;
        path[write++] = c;
    }
    path.resize(write);
    // After collapsing, at most one leading slash remains, so "//x" becomes "x".
    if (!path.empty() && path[0] == '/')
        path.erase(0, 1);
    return path;
}

std::string getPathStem(const std::string& path)
{
    return fs::removeExtension(path);
}

std::uint32_t hashPathStem(const std::string& path)
{
    const std::string stem = getPathStem(path);
    return hashBytes32(stem.data(), static_cast<std::uint32_t>(stem.size()));
}

std::uint8_t getPathBucket(const std::string& path)
{
    // The mask keeps buckets within 0 to 255.
    return static_cast<std::uint8_t>(hashPathStem(path) & 0xFF);
}

Resource::Resource(std::string path) : path(std::move(path)) {}

Resource::~Resource() = default;

std::uint64_t Resource::getMemoryUsage() const
{
    return 0;
}

ResourceEvent::ResourceEvent(std::int32_t kind, std::string path) : kind(kind), path(std::move(path)) {}

ResourceEvent::~ResourceEvent() = default;

} // namespace res
