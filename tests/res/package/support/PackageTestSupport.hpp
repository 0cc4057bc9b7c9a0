#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packagetest
{

// A fresh folder under the system's temp folder, removed with everything in it at the end.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return root; }
    // root + "/" + relative
    std::string operator/(const std::string& relative) const;

private:
    std::string root;
};

// Writes content to dir/relative, creating the folders on the way.
void writeFile(const std::string& dir, const std::string& relative, const std::string& content);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// n bytes of deterministic, moderately compressible content.
std::string makeContent(std::size_t n, unsigned seed = 1);

// One entry as it lies in a package file.
struct RawEntry
{
    std::uint64_t offset = 0;
    std::string name;
    std::uint8_t reserved = 0;
    std::uint8_t compressed = 0;
    std::string stored;
};

struct RawPackage
{
    std::string magic;
    std::uint32_t count = 0;
    std::uint32_t buckets[256] = {};
    std::vector<RawEntry> entries;
};

// A plain parse of a package file written by the compiler (asserts through gtest on damage).
RawPackage parsePackage(const std::string& bytes);

// Package bytes with the entries in the given order; the bucket table points at the first
// entry of each bucket in that order. For hand-made (and hand-damaged) packages.
std::string buildPackage(const std::vector<RawEntry>& entries, std::uint32_t count);

void putU32(std::string& bytes, std::size_t at, std::uint32_t value);
std::uint32_t getU32(const std::string& bytes, std::size_t at);

// Lower-case hex digits of the bytes, two per byte.
std::string hex(const std::vector<char>& v);

// Compiles the names below source into output with a default compiler; returns compile()'s result.
bool compilePackage(const std::string& source, std::vector<std::string> names, const std::string& output);

// Length-prefixed zlib buffer of the content, as compressed entries store it.
std::string zlibStored(const std::string& content);

} // namespace packagetest
