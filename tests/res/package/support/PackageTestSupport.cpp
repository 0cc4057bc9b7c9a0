/*
 * Helpers for package-format tests: temporary folders and file I/O, deterministic sample content,
 * and little-endian 32-bit read/write. They also include a byte-level parser and builder for
 * package files, a wrapper around PackageCompiler, and a builder for zlib-stored entry payloads.
 * parsePackage and buildPackage share one layout: a 1032-byte header (magic, entry count, 256
 * bucket offsets), then entries packed back to back. Each entry holds a 2-byte name length, the
 * name, a reserved byte, a compressed byte, a 4-byte stored length and the stored bytes. putU32
 * and getU32 are used by both sides, so the two stay byte-compatible.
 */
#include "res/package/support/PackageTestSupport.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/res/ResourcePath.hpp"
#include "res/package/PackageCompiler.hpp"

namespace packagetest
{

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvn-package-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so the pattern must be a
    // writable string; on success pattern holds the created folder's name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

std::string TempDir::operator/(const std::string& relative) const
{
    return root + "/" + relative;
}

void writeFile(const std::string& dir, const std::string& relative, const std::string& content)
{
    std::filesystem::path path = std::filesystem::path(dir) / relative;
    // The parent folders are created first because ofstream does not create them.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // One check after the write catches both a failed open and a failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fileExists(const std::string& path)
{
    std::error_code ec;
    // With the error_code overload, an error yields false rather than an exception.
    return std::filesystem::exists(path, ec);
}

std::string makeContent(std::size_t n, unsigned seed)
{
    std::string s(n, '\0');
    // The state depends only on the seed, so equal seeds give equal strings.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < n; ++i)
    {
        x = x * 1103515245u + 12345u;
        // Mostly letters from a small alphabet: compresses, but not to nothing.
        s[i] = static_cast<char>('a' + ((x >> 16) % 7));
    }
    return s;
}

void putU32(std::string& bytes, std::size_t at, std::uint32_t value)
{
    // Little-endian: 0x01020304 becomes bytes 04 03 02 01; the caller must ensure at + 4 fits in
    // bytes.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const std::string& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    // Walking from the highest byte down and shifting left undoes putU32, so bytes 04 03 02 01
    // read back as 0x01020304.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

RawPackage parsePackage(const std::string& bytes)
{
    RawPackage p;
    // 1032 = 4 magic bytes + 4 count bytes + 256 bucket slots of 4 bytes each.
    EXPECT_GE(bytes.size(), 1032u);
    if (bytes.size() < 1032)
        return p;
    p.magic = bytes.substr(0, 4);
    p.count = getU32(bytes, 4);
    for (int b = 0; b < 256; ++b)
        p.buckets[b] = getU32(bytes, 8 + 4 * b);
    std::size_t pos = 1032;
    while (pos < bytes.size())
    {
        RawEntry e;
        e.offset = pos;
        // Each bounds check records a gtest failure and stops, so a truncated tail returns the
        // entries parsed so far.
        EXPECT_LE(pos + 2, bytes.size());
        if (pos + 2 > bytes.size())
            break;
        std::size_t n = static_cast<unsigned char>(bytes[pos]) | (static_cast<unsigned char>(bytes[pos + 1]) << 8);
        // An entry spans 8 + n + length bytes; for name "a.txt" (n = 5) and 10 stored bytes that
        // is 23.
        EXPECT_LE(pos + 8 + n, bytes.size());
        if (pos + 8 + n > bytes.size())
            break;
        e.name = bytes.substr(pos + 2, n);
        e.reserved = static_cast<std::uint8_t>(bytes[pos + 2 + n]);
        e.compressed = static_cast<std::uint8_t>(bytes[pos + 3 + n]);
        std::uint32_t length = getU32(bytes, pos + 4 + n);
        EXPECT_LE(pos + 8 + n + length, bytes.size());
        if (pos + 8 + n + length > bytes.size())
            break;
        e.stored = bytes.substr(pos + 8 + n, length);
        pos += 8 + n + length;
        p.entries.push_back(std::move(e));
    }
    return p;
}

std::string buildPackage(const std::vector<RawEntry>& entries, std::uint32_t count)
{
    // The header is zero-filled, and a zero slot means no entry of that bucket yet; real offsets
    // are at least 1032, so zero is never ambiguous.
    std::string bytes(1032, '\0');
    bytes.replace(0, 4, "KVP0");
    // The count is written as given, not as entries.size(), so mismatching packages can be built.
    putU32(bytes, 4, count);
    for (const RawEntry& e : entries)
    {
        std::uint8_t bucket = res::getPathBucket(e.name);
        // Only the first entry of each bucket in the given order sets the slot.
        if (getU32(bytes, 8 + 4 * bucket) == 0)
            putU32(bytes, 8 + 4 * bucket, static_cast<std::uint32_t>(bytes.size()));
        bytes.push_back(static_cast<char>(e.name.size() & 0xFF));
        bytes.push_back(static_cast<char>(e.name.size() >> 8));
        bytes += e.name;
        bytes.push_back(static_cast<char>(e.reserved));
        bytes.push_back(static_cast<char>(e.compressed));
        std::string length(4, '\0');
        putU32(length, 0, static_cast<std::uint32_t>(e.stored.size()));
        bytes += length;
        bytes += e.stored;
    }
    return bytes;
}

bool compilePackage(const std::string& source, std::vector<std::string> names, const std::string& output)
{
    PackageCompiler compiler;
    compiler.setSourcePath(source);
    compiler.setFiles(std::move(names));
    compiler.setOutputPath(output);
    // The empty callback discards every log message the compiler emits.
    compiler.setLogCallback([](int, std::string) {});
    return compiler.compile();
}

std::string zlibStored(const std::string& content)
{
    // compressBound gives the worst-case size; compress2 then lowers length to the bytes actually
    // written, and the resize below trims to that.
    uLongf length = compressBound(static_cast<uLong>(content.size()));
    std::string out(4 + length, '\0');
    // The first 4 bytes hold the uncompressed size, little-endian, before the level-6 zlib stream.
    putU32(out, 0, static_cast<std::uint32_t>(content.size()));
    if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &length, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 6) != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(4 + length);
    return out;
}

std::string hex(const std::vector<char>& v)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (char c : v)
    {
        // High nibble first, so byte 0xAB becomes "ab".
        s += digits[(static_cast<unsigned char>(c) >> 4) & 0xF];
        s += digits[static_cast<unsigned char>(c) & 0xF];
    }
    return s;
}

} // namespace packagetest
