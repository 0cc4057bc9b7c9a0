#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/Logger.hpp"
#include "core/res/AbstractSource.hpp"

struct zip;

namespace res
{

// A resource source over one zip archive on disk (read with libzip). Paths are looked up as
// given, ignoring ASCII letter case, without normalisation. "$packageHash" serves the BLAKE2s
// digest of the archive file. The archive never changes while mounted: the only event is
// {INVALIDATED, ""} when an archive is opened.
//
// A file that opens but holds no valid archive behaves as an empty archive (no warning); a file
// that does not open leaves the source uninitialised, and every use logs a warning.
class ZipSource : public AbstractSource
{
public:
    ZipSource();
    explicit ZipSource(std::string path);
    ~ZipSource() override;

    // Closes what was open and opens the archive at path (a UTF-8 file-system path). Fires
    // {INVALIDATED, ""} whether or not the file opened. Note: this hides AbstractSource::open;
    // reach the stream form through an AbstractSource reference. (A using-declaration would make
    // every open(string) call ambiguous, so clang's warning about the hiding is switched off here.)
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    void open(std::string path);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    void close();
    const std::string& getPath() const { return path; }

    bool load(const std::string& path, std::vector<char>& out) override;
    bool loadPartial(const std::string& path, std::vector<char>& out) override;
    bool exists(const std::string& path) override;
    // As the package source lists: directories (prefixes of entry names) first, then files, each
    // in byte order; directory entries themselves are not files.
    std::vector<std::string> list(std::string path, std::uint32_t flags) override;

    // Entries larger than this fail a whole load (loadPartial still serves prefixes of them).
    static constexpr std::uint64_t MaximumLoadSize = 33554432;

private:
    bool checkOpen();
    // The index of a readable file entry, -1 when there is none; fills the sizes.
    std::int64_t locate(const std::string& path, std::uint64_t& size);
    // What the index knows of one entry: its index and, once looked at, whether it can be
    // loaded (the archive never changes while open, so neither does the answer).
    struct IndexedEntry
    {
        enum Verdict : std::uint8_t
        {
            Unknown,
            Readable,
            NotAFile, // a directory, unreadable, encrypted or of an unsupported method
            Damaged,
        };
        std::uint64_t index = 0;
        std::uint64_t size = 0;
        Verdict verdict = Unknown;
    };
    // The first entry whose name equals the given one ignoring ASCII letter case, null for none.
    IndexedEntry* findName(const std::string& name);
    struct NameSlot;
    // The slot holding the folded name, or the empty slot where it would go.
    NameSlot* probe(const char* folded, std::size_t length, std::uint32_t hash);
    void judge(IndexedEntry& entry);
    bool computeDigest();
    void buildNameLists();

    Logger logger{"ZipSource"};
    std::string path;
    std::vector<char> digest;
    zip* archive = nullptr;      // null also when the file is not a valid archive
    std::FILE* file = nullptr;   // open for the source's life; null when the file did not open
    std::uint64_t fileSize = 0;
    // Entry names folded to lower case, each to the lowest index holding it; built on the
    // first lookup (libzip would otherwise compare against every entry on each lookup).
    struct NamedEntry
    {
        std::string folded;
        IndexedEntry entry;
    };
    std::vector<NamedEntry> namedEntries;
    // Open addressing over namedEntries: a name's hash and its entry's position, or Empty. Eight
    // bytes a slot, so a miss probes a table small enough to stay in the cache and reads no
    // entry unless a full hash agrees.
    struct NameSlot
    {
        static constexpr std::uint32_t Empty = 0xFFFFFFFFu;
        std::uint32_t hash = 0;
        std::uint32_t position = Empty;
    };
    std::vector<NameSlot> nameSlots;
    bool foldedNamesBuilt = false;
    std::vector<std::string> fileList;
    std::vector<std::string> directoryList;
};

} // namespace res
