#include "res/package/PackageReader.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <blake2.h>
#include <zlib.h>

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

std::uint8_t bucketOfStem(std::string_view stem)
{
    return static_cast<std::uint8_t>(hashBytes32(stem.data(), static_cast<std::uint32_t>(stem.size())) & 0xFF);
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

    // A first guess from what the file actually holds, never from the announced size.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(announced, 4 * std::uint64_t(storedLength) + 1024)));
    auto chunk = std::make_unique<char[]>(InflateChunk);
    bool ok = false;
    for (;;)
    {
        zs.next_out = reinterpret_cast<Bytef*>(chunk.get());
        zs.avail_out = static_cast<uInt>(InflateChunk);
        int ret = inflate(&zs, Z_NO_FLUSH);
        std::size_t produced = InflateChunk - zs.avail_out;
        if (out.size() + produced > announced)
            break;
        out.insert(out.end(), chunk.get(), chunk.get() + produced);
        if (ret == Z_STREAM_END)
        {
            ok = out.size() == announced;
            break;
        }
        // Z_BUF_ERROR here means the input ended before the stream did.
        if (ret != Z_OK)
            break;
    }
    inflateEnd(&zs);
    if (!ok)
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

PackageReader::~PackageReader() = default;

bool PackageReader::open(const std::string& path)
{
    close();
    if (!file.openFile(path))
        return false;
    file.setIndexingSize(2);
    fileSize = file.getSize();

    char header[HeaderSize];
    if (fileSize < HeaderSize || !file.read(header, HeaderSize) || std::memcmp(header, Magic, 4) != 0)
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
    file.close();
    fileSize = 0;
    entryCount = 0;
    std::fill(std::begin(buckets), std::end(buckets), 0u);
    runStarts.clear();
    entryOffset = 0;
    entryName.clear();
    entryReserved = 0;
    entryData = {};
    entryLoaded = false;
    packageHash.clear();
    window.clear();
    windowOffset = 0;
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
    file.seek(offset);
    if (!file.read(window.data(), block))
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
    if (!file.isOpen() || offset < HeaderSize || offset + 8 > fileSize)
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

std::uint32_t PackageReader::findEntry(const std::string& name)
{
    if (!file.isOpen() || name.empty())
        return 0;
    const bool exact = hasExtension(name);
    const std::string_view queryStem = stemOf(name);
    const std::uint8_t bucket = bucketOfStem(queryStem);

    std::uint64_t pos = buckets[bucket];
    if (pos == 0)
        return 0;
    // Where the run most likely ends (the next bucket's start): only a size for reading ahead.
    auto next = std::upper_bound(runStarts.begin(), runStarts.end(), static_cast<std::uint32_t>(pos));
    const std::uint64_t runEnd = next == runStarts.end() ? fileSize : *next;
    for (;;)
    {
        EntryHeader header;
        std::string_view entry;
        if (!readHeader(pos, header, entry, runEnd))
            return 0;
        const std::string_view entryStem = stemOf(entry);
        if (exact ? entry == name : entryStem == queryStem)
            return static_cast<std::uint32_t>(pos);
        // Entries are sorted by bucket: another bucket means this one's run has ended.
        if (bucketOfStem(entryStem) != bucket)
            return 0;
        pos = header.dataOffset + header.storedLength;
        if (pos >= fileSize)
            return 0;
    }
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
    entryOffset = offset;
    if (offset == 0)
        return false;
    EntryHeader header;
    std::string_view name;
    if (!readHeader(offset, header, name))
        return false;
    entryName.assign(name);
    entryReserved = header.reserved;
    return true;
}

bool PackageReader::seekEntry(const std::string& name)
{
    return seekEntry(findEntry(name));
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
    return file.isOpen() ? entryName : emptyString();
}

void PackageReader::loadEntryData()
{
    if (entryLoaded)
        return;
    entryLoaded = true;
    entryData.clear();

    EntryHeader header;
    std::string_view name;
    if (entryOffset == 0 || !readHeader(entryOffset, header, name))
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
        file.seek(header.dataOffset);
        if (header.storedLength > 0 && !file.read(target.data(), header.storedLength))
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
    if (!file.isOpen() || entryOffset == 0)
        return emptyBytes();
    loadEntryData();
    return entryData;
}

std::vector<char> PackageReader::takeEntryData()
{
    if (!file.isOpen() || entryOffset == 0)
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
    return file.isOpen() ? entryCount : 0;
}

const std::vector<char>& PackageReader::getPackageHash()
{
    if (!packageHash.empty() || !file.isOpen())
        return packageHash;

    blake2s_state state;
    if (blake2s_init(&state, BLAKE2S_OUTBYTES) != 0)
        return packageHash;
    std::vector<char> block(HashBlock);
    file.seek(0);
    std::uint64_t left = fileSize;
    while (left > 0)
    {
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, HashBlock));
        if (!file.read(block.data(), n))
        {
            file.seek(entryOffset);
            return packageHash;
        }
        blake2s_update(&state, reinterpret_cast<const std::uint8_t*>(block.data()), n);
        left -= n;
    }
    std::vector<char> digest(BLAKE2S_OUTBYTES);
    if (blake2s_final(&state, reinterpret_cast<std::uint8_t*>(digest.data()), digest.size()) == 0)
        packageHash = std::move(digest);
    file.seek(entryOffset);
    return packageHash;
}
