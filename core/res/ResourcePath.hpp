#pragma once

#include <cstdint>
#include <string>

namespace res
{

// The one normal form of resource paths: every '\' becomes '/', runs of '/' collapse into one,
// and one leading '/' is dropped. "." and ".." parts, a trailing '/' and letter case stay. The
// empty path and virtual names (first byte '$') come back unchanged.
std::string normalizePath(std::string path);

// The path without its last extension (fs::removeExtension).
std::string getPathStem(const std::string& path);
// hashBytes32 of the stem: two names that differ only in their extension hash alike.
std::uint32_t hashPathStem(const std::string& path);
// Low 8 bits of hashPathStem: the package bucket of a name.
std::uint8_t getPathBucket(const std::string& path);

// Base of every loaded resource; owners hold resources by shared pointer.
class Resource
{
public:
    explicit Resource(std::string path);
    virtual ~Resource();

    const std::string& getPath() const { return path; }
    // Bytes the resource holds in memory.
    virtual std::uint64_t getMemoryUsage() const;

private:
    std::string path;
};

// A change notice fired by a resource source; every listener gets its own copy.
class ResourceEvent
{
public:
    enum Kind : std::int32_t
    {
        MODIFIED = 1,    // the content of the resource changed
        INVALIDATED = 2, // everything at or under the path may have changed ("" = whole source)
        ADDED = 4,
        REMOVED = 8
    };

    ResourceEvent(std::int32_t kind, std::string path);
    ~ResourceEvent();
    ResourceEvent(const ResourceEvent&) = default;
    ResourceEvent(ResourceEvent&&) noexcept = default;
    ResourceEvent& operator=(const ResourceEvent&) = default;
    ResourceEvent& operator=(ResourceEvent&&) noexcept = default;

    std::int32_t kind;
    std::string path;
};

} // namespace res
