#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>


// Reads a "KVP0" asset package lazily from its file.
//
// Layout (little-endian): "KVP0", u32 entry count, 256 u32 bucket offsets (absolute file
// offset of the first entry of each bucket, 0 = empty), then the entries back to back:
// u16 name length, name bytes, reserved byte, compressed byte, u32 stored length, stored bytes.
// A compressed entry stores a u32 content size followed by a zlib stream. Entries are sorted
// by bucket (low byte of the name's stem hash) and then stem hash, so a lookup reads only the
// headers of one bucket's run.
//
// Packages come from mods and downloads, so every length and offset in the file is checked
// against the file's size before anything is read or allocated for it.
//
// What a lookup learns of a bucket (entry names, offsets and header fields, never content) is
// kept until the package is closed: later lookups in that bucket need no file access, and
// reading a found entry's content is a single positioned read.
class PackageReader
{
public:
    static constexpr std::uint32_t HeaderSize = 8 + 256 * 4;

    PackageReader();
    ~PackageReader();
    PackageReader(const PackageReader&) = delete;
    PackageReader& operator=(const PackageReader&) = delete;

    // Resets everything, opens the file and reads its header, then takes the package hash from
    // a "package.id" entry when there is one. False (reader closed) for a missing file, a file
    // of 2147483647 bytes or more, a short header or another magic.
    bool open(const std::string& path);
    void close();

    // Offset of the entry for this name, 0 when there is none. A name with an extension must
    // match byte for byte; a name without one matches the first entry with the same stem.
    std::uint32_t findEntry(const std::string& name);
    bool hasEntry(const std::string& name);
    // Selects the entry at the offset (or the one found for the name) and reads its header.
    bool seekEntry(std::uint32_t offset);
    bool seekEntry(const std::string& name);

    // Walk all entries in file order; false once there is no further entry.
    bool firstEntry();
    bool nextEntry();

    // The selected entry's name; empty when none is selected.
    const std::string& getEntryName() const;
    // The selected entry's content, read (and inflated) on first access and kept until another
    // entry is selected; empty when nothing is selected or the content cannot be read.
    const std::vector<char>& getEntryData();
    // Hands the content over; asking again reads it again.
    std::vector<char> takeEntryData();
    std::size_t getEntrySize();
    // Forgets the selected entry's name and bytes; its offset stays.
    void clearEntry();

    std::uint32_t getEntryCount() const;
    // The content of "package.id" when present and not empty, else BLAKE2s-256 of the file;
    // empty while the reader is closed or the file cannot be read.
    const std::vector<char>& getPackageHash();

private:
    struct EntryHeader
    {
        std::uint16_t nameLength = 0;
        std::uint8_t reserved = 0;
        std::uint8_t compressed = 0;
        std::uint32_t storedLength = 0;
        // Offset of the stored bytes.
        std::uint64_t dataOffset = 0;
    };

    // Reads and checks the header of the entry at offset: it must lie after the file header
    // and its name and stored bytes must end within the file. The name is returned as a view
    // into the read window, valid until the next read.
    // runEnd, when known, is where the bucket run being searched probably ends; the window then
    // reads ahead up to it.
    bool readHeader(std::uint64_t offset, EntryHeader& header, std::string_view& name, std::uint64_t runEnd = 0);
    // Walks the bucket's run once, as a lookup would, and records every entry it passes.
    void learnBucket(std::uint8_t bucket);
    struct KnownEntry;
    const KnownEntry* findKnown(const std::string& name);
    void selectKnown(const KnownEntry& entry);
    bool readAt(std::uint64_t offset, char* out, std::size_t count);
    // Makes [offset, offset + count) of the file available in the read window.
    const char* readWindow(std::uint64_t offset, std::size_t count, std::uint64_t runEnd = 0);
    void loadEntryData();

    int fd = -1;
    std::uint64_t fileSize = 0;
    std::uint32_t entryCount = 0;
    std::uint32_t buckets[256] = {};
    // The non-zero bucket offsets in ascending order.
    std::vector<std::uint32_t> runStarts;

    std::uint32_t entryOffset = 0;
    std::string entryName;
    std::uint8_t entryReserved = 0;
    // Header of the selected entry; valid while entryOffset is not 0 and entryHeaderValid.
    EntryHeader entryHeader;
    bool entryHeaderValid = false;
    std::vector<char> entryData;
    bool entryLoaded = false;

    std::vector<char> packageHash;

    // Entry headers of a bucket run are small and close together: they are served from one
    // buffered block of the file instead of one read each.
    std::vector<char> window;
    std::uint64_t windowOffset = 0;

    // Entries of the buckets read so far: per bucket, ordered by stem hash and, within one stem
    // hash, in file order, so the first match found is the one a walk of the run stops at.
    // Names live in one arena.
    struct KnownEntry
    {
        std::uint32_t stemHash = 0;
        std::uint32_t nameOffset = 0;
        std::uint16_t nameLength = 0;
        std::uint16_t stemLength = 0;
        std::uint8_t reserved = 0;
        std::uint8_t compressed = 0;
        std::uint32_t storedLength = 0;
        std::uint32_t offset = 0;
    };
    std::bitset<256> bucketKnown;
    std::vector<KnownEntry> known[256];
    std::string knownNames;
    // Once every bucket is known: a bit filter over all names and stems that answers most misses
    // without hashing the name the slow way the format requires.
    std::vector<std::uint64_t> missFilter;
    void buildMissFilter();
};
