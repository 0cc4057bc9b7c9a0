/*
 * Writes the named files below a source directory into one package file. compile sorts the names
 * by bucket and stem hash, writes a zeroed header, then appends per file an entry of name length,
 * name, compression flag, data size and data, noting for each of 256 buckets the offset of its
 * first entry. After the last file it fills in the entry count and bucket offsets and renames the
 * temporary file over the output, so a failed compile leaves the output path untouched. The
 * setters configure a compile; the callbacks report progress and log lines.
 */
#include "res/package/PackageCompiler.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "core/Compression.hpp"
#include "core/DataStream.hpp"
#include "core/FileUtils.hpp"
#include "core/res/ResourcePath.hpp"
#include "res/package/PackageReader.hpp"

namespace
{

// The largest value the four-byte size field of an entry can hold.
constexpr std::uint64_t MaxFileSize = 4294967295ull;
// The reader refuses files of this size and above, so no package may reach it.
constexpr std::uint64_t MaxPackageSize = 2147483647ull;
// The name length is written in two bytes.
constexpr std::uint64_t MaxNameLength = 65535;

// Writes little-endian byte by byte, so the layout does not depend on the host's byte order.
void putU32(char* p, std::uint32_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>((v >> 8) & 0xFF);
    p[2] = static_cast<char>((v >> 16) & 0xFF);
    p[3] = static_cast<char>((v >> 24) & 0xFF);
}

// The file being written: removed again unless the compile got as far as renaming it over the
// output, whatever way compile() is left (a failure, or an exception from a callback or from
// an over-long name).
class TemporaryOutput
{
public:
    explicit TemporaryOutput(std::string path) : path(std::move(path)) {}
    ~TemporaryOutput()
    {
        // The stream is closed before the remove; the remove's error goes into ec, so the
        // destructor does not throw.
        stream.close();
        if (!kept)
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // ok stays false after the first failed write, so a whole entry can be written and checked
    // once.
    bool write(const void* data, std::size_t n)
    {
        if (n > 0 && !stream.write(data, n))
            ok = false;
        return ok;
    }

    DataStream stream;
    std::string path;
    bool ok = true;
    bool kept = false;
};

} // namespace

// By default progress is ignored and log lines go to a logger of this class, dropping levels
// outside its range.
PackageCompiler::PackageCompiler()
    : progressCallback([](int, int) {}),
      logCallback([logger = Logger("PackageCompiler")](int level, std::string message) mutable {
          if (level >= Logger::Trace && level <= Logger::Critical)
              logger.log(level, message);
      })
{
}

void PackageCompiler::setFiles(std::vector<std::string> value)
{
    files = std::move(value);
}

void PackageCompiler::setSourcePath(std::string value)
{
    sourcePath = std::move(value);
}

void PackageCompiler::setOutputPath(std::string value)
{
    outputPath = std::move(value);
}

void PackageCompiler::setKeepGoing(bool value)
{
    keepGoing = value;
}

void PackageCompiler::setProgressCallback(ProgressCallback value)
{
    progressCallback = std::move(value);
}

void PackageCompiler::setLogCallback(LogCallback value)
{
    logCallback = std::move(value);
}

bool PackageCompiler::compile()
{
    // With keepGoing a failed file is only a warning and is skipped; otherwise it is an error and
    // ends the compile.
    const int failureLevel = keepGoing ? Logger::Warning : Logger::Err;
    log(Logger::Info, "Compiling package from source path '{}'", sourcePath);

    // Package order: bucket, then stem hash, both unsigned. Keys are computed once per name.
    {
        std::vector<std::pair<std::uint64_t, std::size_t>> keys(files.size());
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            std::uint32_t hash = res::hashPathStem(files[i]);
            // Placing the low byte above the full hash makes the sort group by bucket first: hash
            // 0x12345678 gives key 0x7812345678, sorting after every key of bucket 0x77.
            keys[i] = {(std::uint64_t(hash & 0xFF) << 32) | hash, i};
        }
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> sorted;
        sorted.reserve(files.size());
        for (const auto& key : keys)
            sorted.push_back(std::move(files[key.second]));
        files = std::move(sorted);
    }

    // Everything is written to outputPath + ".tmp" and renamed only at the end.
    TemporaryOutput out(outputPath + ".tmp");
    if (!out.stream.createFile(out.path))
    {
        log(Logger::Err, "Failed to open package file '{}' for writing", outputPath);
        return false;
    }
    out.stream.setIndexingSize(2);

    // Aggregate initialization zeros the rest of the header, which stays a placeholder until the
    // loop is done.
    char header[PackageReader::HeaderSize] = {'K', 'V', 'P', '0'};
    out.write(header, sizeof(header));
    std::uint64_t position = sizeof(header);
    // A zero offset means the bucket has no entry; no entry can start at 0 because the header
    // comes first.
    std::uint32_t buckets[256] = {};
    std::uint32_t count = 0;

    const int total = static_cast<int>(files.size());
    std::vector<char> buffer;
    for (int i = 0; i < total; ++i)
    {
        const std::string& name = files[i];
        // Reports the index before the file is handled, so the last value seen is total - 1.
        if (progressCallback)
            progressCallback(i, total);

        bool failed = false;
        DataStream in;
        if (!in.openFile(sourcePath + "/" + name))
        {
            log(failureLevel, "Failed to open file '{}' for reading", name);
            failed = true;
        }
        else if (in.getSize() > MaxFileSize)
        {
            log(failureLevel, "File '{}' ({}) exceeds maximum size ({})", name, formatByteSize(in.getSize()),
                formatByteSize(MaxFileSize));
            failed = true;
        }
        else if (!in.readAll(buffer) || buffer.size() != in.getSize())
        {
            // A file that shrank or failed while being read would give a silently cut entry.
            log(failureLevel, "Failed to open file '{}' for reading", name);
            failed = true;
        }
        in.close();

        if (failed)
        {
            if (keepGoing)
                continue;
            return false;
        }

        const std::uint64_t size = buffer.size();
        // Data below CompressionThreshold is stored raw, and the flag stays 0 when zlibCompress
        // returns false; size keeps the length read for the log line.
        const bool compressed = size >= CompressionThreshold && zlibCompress(buffer, CompressionLevel);

        // The exception leaves compile, and out's destructor then removes the temporary file.
        if (name.size() > MaxNameLength)
            throw DataStream::ListSizeException(name.size(), MaxNameLength);
        // 8 covers the two-byte name length, two flag bytes and four-byte data size: name "a.png"
        // with 100 stored bytes gives 113.
        const std::uint64_t entrySize = 8 + name.size() + buffer.size();
        // Checked before writing, which also keeps position within 32 bits for the bucket offset
        // below.
        if (position + entrySize >= MaxPackageSize)
        {
            log(Logger::Err, "Package file '{}' would exceed the maximum package size ({}) at file '{}'", outputPath,
                formatByteSize(MaxPackageSize - 1), name);
            return false;
        }

        const std::uint8_t bucket = static_cast<std::uint8_t>(res::hashPathStem(name) & 0xFF);
        // Entries are sorted by bucket, so a bucket's entries follow on one another from this
        // first offset.
        if (buckets[bucket] == 0)
            buckets[bucket] = static_cast<std::uint32_t>(position);

        char entryHeader[4];
        // Name length, little-endian.
        entryHeader[0] = static_cast<char>(name.size() & 0xFF);
        entryHeader[1] = static_cast<char>((name.size() >> 8) & 0xFF);
        out.write(entryHeader, 2);
        out.write(name.data(), name.size());
        // Two bytes: a zero, then 1 when the data is compressed.
        entryHeader[0] = 0;
        entryHeader[1] = compressed ? 1 : 0;
        out.write(entryHeader, 2);
        putU32(entryHeader, static_cast<std::uint32_t>(buffer.size()));
        out.write(entryHeader, 4);
        out.write(buffer.data(), buffer.size());
        position += entrySize;
        // Checked once per entry, as write keeps a failure in ok.
        if (!out.ok)
        {
            log(Logger::Err, "Failed to write package file '{}'", outputPath);
            return false;
        }

        log(Logger::Info, "Added file '{}' ({} to {})", name, formatByteSize(size), formatByteSize(buffer.size()));
        ++count;
    }

    putU32(header + 4, count);
    for (int b = 0; b < 256; ++b)
        putU32(header + 8 + 4 * b, buckets[b]);
    // Skips the four magic bytes and overwrites the placeholder with the count and bucket table.
    out.stream.seek(4);
    out.write(header + 4, sizeof(header) - 4);
    // Closed before the rename, so the file is complete when it takes the output's name.
    out.stream.close();
    if (!out.ok)
    {
        log(Logger::Err, "Failed to write package file '{}'", outputPath);
        return false;
    }

    std::error_code ec;
    // Replaces any existing package at outputPath.
    std::filesystem::rename(out.path, outputPath, ec);
    if (ec)
    {
        log(Logger::Err, "Failed to replace package file '{}': {}", outputPath, ec.message());
        return false;
    }
    // Keeps the destructor from removing the renamed file's old path.
    out.kept = true;

    log(Logger::Info, "Done! Wrote package file to '{}'.", outputPath);
    return true;
}
