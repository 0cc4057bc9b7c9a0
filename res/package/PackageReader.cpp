#include "res/package/PackageReader.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "core/Blake2s.hpp"
#include "core/Strings.hpp"

namespace
{

constexpr char Magic[4] = {'K', 'V', 'P', '0'};
// Size of the block read around entry headers outside lookups.
constexpr std::size_t WindowBlock = 16 * 1024;
// A lookup reads its bucket's run in one block up to this size; runs of large entries are
// read header by header in blocks of this size.
constexpr std::size_t RunBlock = 64 * 1024;
constexpr std::size_t HashBlock = 65536;
constexpr std::size_t InflateChunk = 65536;
// Files of this size or more are refused, as every offset in the format is 32 bits.
constexpr std::uint64_t MaximumFileSize = 2147483647;

std::uint32_t readU32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

std::uint16_t readU16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

// The name without its last extension, as fs::removeExtension cuts it: a '.' followed by a
// separator belongs to a directory part and leaves the name whole.
std::string_view stemOf(std::string_view name)
{
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return name;
    if (name.find_first_of("/\\", dot) != std::string_view::npos)
        return name;
    return name.substr(0, dot);
}

// A name with an extension is looked up whole, one without by stem, which is then the whole
// name: either way the filter is asked about the query as given.
std::uint64_t filterHash(std::string_view key)
{
    std::uint64_t h = std::hash<std::string_view>{}(key);
    // The hash's low bits pick bits in a word and its high bits the word: mix them all.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

bool hasExtension(std::string_view name)
{
    return stemOf(name).size() != name.size();
}

// Inflates a length-prefixed zlib buffer (u32 content size, then the stream). The output grows
// only as bytes come out of the stream, never to the announced size up front, and the result
// counts only when exactly the announced number of bytes came out.
bool inflateStored(const char* stored, std::size_t storedLength, std::vector<char>& out)
{
    out.clear();
    if (storedLength < 4)
        return false;
    const std::uint64_t announced = readU32(stored);

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored + 4));
    zs.avail_in = static_cast<uInt>(storedLength - 4);

    // A first guess from what the file actually holds, never from the announced size; the
    // output then grows only as the stream fills it, and one byte past the announced size is
    // room enough to see a stream that runs long.
    const std::uint64_t limit = announced + 1;
    out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, 4 * std::uint64_t(storedLength) + 1024)));
    std::size_t produced = 0;
    bool ok = false;
    for (;;)
    {
        if (produced == out.size())
        {
            if (out.size() >= limit)
                break;
            out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit, std::uint64_t(out.size()) * 2)));
        }
        const std::size_t room = std::min<std::size_t>(out.size() - produced, InflateChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        int ret = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (produced > announced)
            break;
        if (ret == Z_STREAM_END)
        {
            ok = produced == announced;
            break;
        }
        // Z_BUF_ERROR here means the input ended before the stream did.
        if (ret != Z_OK)
            break;
    }
    inflateEnd(&zs);
    if (ok)
        out.resize(produced);
    else
        out.clear();
    return ok;
}

const std::vector<char>& emptyBytes()
{
    static const std::vector<char> empty;
    return empty;
}

const std::string& emptyString()
{
    static const std::string empty;
    return empty;
}

} // namespace

PackageReader::PackageReader() = default;

PackageReader::~PackageReader()
{
    close();
}

bool PackageReader::open(const std::string& path)
{
    close();
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || info.st_size < 0 ||
        static_cast<std::uint64_t>(info.st_size) >= MaximumFileSize)
    {
        close();
        return false;
    }
    fileSize = static_cast<std::uint64_t>(info.st_size);

    char header[HeaderSize];
    if (fileSize < HeaderSize || !readAt(0, header, HeaderSize) || std::memcmp(header, Magic, 4) != 0)
    {
        close();
        return false;
    }
    entryCount = readU32(header + 4);
    for (int i = 0; i < 256; ++i)
    {
        buckets[i] = readU32(header + 8 + 4 * i);
        if (buckets[i] != 0)
            runStarts.push_back(buckets[i]);
    }
    std::sort(runStarts.begin(), runStarts.end());

    if (seekEntry(std::string("package.id")))
        packageHash = takeEntryData();
    clearEntry();
    entryOffset = 0;
    return true;
}

void PackageReader::close()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    fileSize = 0;
    entryCount = 0;
    std::fill(std::begin(buckets), std::end(buckets), 0u);
    runStarts.clear();
    entryOffset = 0;
    entryName.clear();
    entryReserved = 0;
    entryHeaderValid = false;
    entryData = {};
    entryLoaded = false;
    packageHash.clear();
    window.clear();
    windowOffset = 0;
    bucketKnown.reset();
    for (auto& run : known)
        run = {};
    knownNames = {};
    missFilter = {};
}

bool PackageReader::readAt(std::uint64_t offset, char* out, std::size_t count)
{
    while (count > 0)
    {
        const ssize_t n = ::pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

const char* PackageReader::readWindow(std::uint64_t offset, std::size_t count, std::uint64_t runEnd)
{
    if (offset + count > fileSize)
        return nullptr;
    if (offset >= windowOffset && offset + count <= windowOffset + window.size())
        return window.data() + (offset - windowOffset);

    std::size_t want = WindowBlock;
    if (runEnd > offset)
        want = static_cast<std::size_t>(std::min<std::uint64_t>(runEnd - offset, RunBlock));
    std::size_t block = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(count, want), fileSize - offset));
    window.resize(block);
    if (!readAt(offset, window.data(), block))
    {
        window.clear();
        windowOffset = 0;
        return nullptr;
    }
    windowOffset = offset;
    return window.data();
}

bool PackageReader::readHeader(std::uint64_t offset, EntryHeader& header, std::string_view& name, std::uint64_t runEnd)
{
    if (fd < 0 || offset < HeaderSize || offset + 8 > fileSize)
        return false;
    const char* p = readWindow(offset, 2, runEnd);
    if (!p)
        return false;
    header.nameLength = readU16(p);
    if (offset + 8 + header.nameLength > fileSize)
        return false;
    p = readWindow(offset, 8 + std::size_t(header.nameLength), runEnd);
    if (!p)
        return false;
    name = std::string_view(p + 2, header.nameLength);
    header.reserved = static_cast<std::uint8_t>(p[2 + header.nameLength]);
    header.compressed = static_cast<std::uint8_t>(p[3 + header.nameLength]);
    header.storedLength = readU32(p + 4 + header.nameLength);
    header.dataOffset = offset + 8 + header.nameLength;
    // Stored bytes that run past the end of the file can never be read in full.
    return header.storedLength <= fileSize - header.dataOffset;
}

void PackageReader::learnBucket(std::uint8_t bucket)
{
    bucketKnown.set(bucket);
    std::uint64_t pos = buckets[bucket];
    if (pos == 0)
        return;
    std::vector<KnownEntry>& run = known[bucket];
    // Where the run most likely ends (the next bucket's start): only a size for reading ahead.
    auto next = std::upper_bound(runStarts.begin(), runStarts.end(), static_cast<std::uint32_t>(pos));
    const std::uint64_t runEnd = next == runStarts.end() ? fileSize : *next;
    for (;;)
    {
        EntryHeader header;
        std::string_view entry;
        // A damaged header ends the run: nothing behind it can be reached.
        if (!readHeader(pos, header, entry, runEnd))
            break;
        const std::string_view entryStem = stemOf(entry);
        const std::uint32_t stemHash = hashBytes32(entryStem.data(), static_cast<std::uint32_t>(entryStem.size()));
        // Entries are sorted by bucket: another bucket means this one's run has ended.
        if ((stemHash & 0xFF) != bucket)
            break;
        KnownEntry item;
        item.stemHash = stemHash;
        item.nameOffset = static_cast<std::uint32_t>(knownNames.size());
        item.nameLength = header.nameLength;
        item.stemLength = static_cast<std::uint16_t>(entryStem.size());
        item.reserved = header.reserved;
        item.compressed = header.compressed;
        item.storedLength = header.storedLength;
        item.offset = static_cast<std::uint32_t>(pos);
        knownNames.append(entry);
        run.push_back(item);
        pos = header.dataOffset + header.storedLength;
        if (pos >= fileSize)
            break;
    }
    // Writers sort by stem hash already; among equal hashes file order decides, whatever the
    // file holds.
    std::sort(run.begin(), run.end(), [](const KnownEntry& a, const KnownEntry& b) {
        return a.stemHash != b.stemHash ? a.stemHash < b.stemHash : a.offset < b.offset;
    });
    run.shrink_to_fit();

    bool all = true;
    for (int i = 0; i < 256 && all; ++i)
        all = buckets[i] == 0 || bucketKnown.test(static_cast<std::size_t>(i));
    if (all)
        buildMissFilter();
}

void PackageReader::buildMissFilter()
{
    std::size_t keys = 0;
    for (const auto& run : known)
        keys += 2 * run.size();
    // About 16 bits per key, two of them set per key, all within one 64-bit word.
    std::size_t words = 1;
    while (words * 4 < keys)
        words *= 2;
    missFilter.assign(words, 0);
    for (const auto& run : known)
        for (const KnownEntry& entry : run)
        {
            const std::string_view name(knownNames.data() + entry.nameOffset, entry.nameLength);
            for (std::string_view key : {name, name.substr(0, entry.stemLength)})
            {
                const std::uint64_t h = filterHash(key);
                missFilter[(h >> 12) & (words - 1)] |= (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
            }
        }
}

std::uint32_t PackageReader::findEntry(const std::string& name)
{
    const KnownEntry* entry = findKnown(name);
    return entry ? entry->offset : 0;
}

const PackageReader::KnownEntry* PackageReader::findKnown(const std::string& name)
{
    if (fd < 0 || name.empty())
        return nullptr;
    if (!missFilter.empty())
    {
        const std::uint64_t h = filterHash(name);
        const std::uint64_t bits = (1ull << (h & 63)) | (1ull << ((h >> 6) & 63));
        if ((missFilter[(h >> 12) & (missFilter.size() - 1)] & bits) != bits)
            return nullptr;
    }
    const bool exact = hasExtension(name);
    const std::string_view queryStem = stemOf(name);
    const std::uint32_t stemHash = hashBytes32(queryStem.data(), static_cast<std::uint32_t>(queryStem.size()));
    const auto bucket = static_cast<std::uint8_t>(stemHash & 0xFF);
    if (buckets[bucket] == 0)
        return nullptr;
    if (!bucketKnown.test(bucket))
        learnBucket(bucket);
    const std::vector<KnownEntry>& run = known[bucket];
    auto it = std::lower_bound(run.begin(), run.end(), stemHash,
                               [](const KnownEntry& e, std::uint32_t hash) { return e.stemHash < hash; });
    for (; it != run.end() && it->stemHash == stemHash; ++it)
    {
        const std::string_view entry(knownNames.data() + it->nameOffset, it->nameLength);
        if (exact ? entry == name : entry.substr(0, it->stemLength) == queryStem)
            return &*it;
    }
    return nullptr;
}

bool PackageReader::hasEntry(const std::string& name)
{
    return findEntry(name) != 0;
}

bool PackageReader::seekEntry(std::uint32_t offset)
{
    entryName.clear();
    entryData = {};
    entryLoaded = false;
    entryHeaderValid = false;
    entryOffset = offset;
    if (offset == 0)
        return false;
    EntryHeader header;
    std::string_view name;
    if (!readHeader(offset, header, name))
        return false;
    entryName.assign(name);
    entryReserved = header.reserved;
    entryHeader = header;
    entryHeaderValid = true;
    return true;
}

bool PackageReader::seekEntry(const std::string& name)
{
    const KnownEntry* entry = findKnown(name);
    if (!entry)
        return seekEntry(0u);
    selectKnown(*entry);
    return true;
}

void PackageReader::selectKnown(const KnownEntry& entry)
{
    entryName.assign(knownNames.data() + entry.nameOffset, entry.nameLength);
    entryData = {};
    entryLoaded = false;
    entryOffset = entry.offset;
    entryReserved = entry.reserved;
    entryHeader.nameLength = entry.nameLength;
    entryHeader.reserved = entry.reserved;
    entryHeader.compressed = entry.compressed;
    entryHeader.storedLength = entry.storedLength;
    entryHeader.dataOffset = std::uint64_t(entry.offset) + 8 + entry.nameLength;
    entryHeaderValid = true;
}

bool PackageReader::firstEntry()
{
    return seekEntry(HeaderSize);
}

bool PackageReader::nextEntry()
{
    EntryHeader header;
    std::string_view name;
    if (entryOffset == 0 || !readHeader(entryOffset, header, name))
        return false;
    std::uint64_t next = header.dataOffset + header.storedLength;
    if (next >= fileSize)
    {
        seekEntry(0u);
        return false;
    }
    return seekEntry(static_cast<std::uint32_t>(next));
}

const std::string& PackageReader::getEntryName() const
{
    return fd >= 0 ? entryName : emptyString();
}

void PackageReader::loadEntryData()
{
    if (entryLoaded)
        return;
    entryLoaded = true;
    entryData.clear();

    EntryHeader header = entryHeader;
    std::string_view name;
    if (entryOffset == 0 || (!entryHeaderValid && !readHeader(entryOffset, header, name)))
        return;

    const char* stored = nullptr;
    std::vector<char> storedCopy;
    if (header.dataOffset >= windowOffset && header.dataOffset + header.storedLength <= windowOffset + window.size())
        stored = window.data() + (header.dataOffset - windowOffset);
    else
    {
        // readHeader has checked that the stored bytes lie within the file.
        std::vector<char>& target = header.compressed ? storedCopy : entryData;
        target.resize(header.storedLength);
        if (header.storedLength > 0 && !readAt(header.dataOffset, target.data(), header.storedLength))
        {
            entryData.clear();
            return;
        }
        stored = target.data();
    }

    if (header.compressed)
        inflateStored(stored, header.storedLength, entryData);
    else if (stored != entryData.data())
        entryData.assign(stored, stored + header.storedLength);
}

const std::vector<char>& PackageReader::getEntryData()
{
    if (fd < 0 || entryOffset == 0)
        return emptyBytes();
    loadEntryData();
    return entryData;
}

std::vector<char> PackageReader::takeEntryData()
{
    if (fd < 0 || entryOffset == 0)
        return {};
    loadEntryData();
    entryLoaded = false;
    return std::move(entryData);
}

std::size_t PackageReader::getEntrySize()
{
    return getEntryData().size();
}

void PackageReader::clearEntry()
{
    entryName.clear();
    entryData = {};
    entryLoaded = false;
}

std::uint32_t PackageReader::getEntryCount() const
{
    return fd >= 0 ? entryCount : 0;
}

const std::vector<char>& PackageReader::getPackageHash()
{
    if (!packageHash.empty() || fd < 0)
        return packageHash;

    kvn::Blake2s hash;
    if (!hash.valid())
        return packageHash;
    std::vector<char> block(HashBlock);
    std::uint64_t done = 0;
    while (done < fileSize)
    {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize - done, HashBlock));
        if (!readAt(done, block.data(), n))
            return packageHash;
        hash.update(block.data(), n);
        done += n;
    }
    std::vector<char> digest(kvn::Blake2s::DigestSize);
    if (hash.finish(digest.data()))
        packageHash = std::move(digest);
    return packageHash;
}
