#include "res/zip/ZipSource.hpp"

#include "core/Blake2s.hpp"
#include "core/RuntimeLibrary.hpp"
#include "res/ArchiveListing.hpp"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace res
{

namespace
{
    // libzip and what it needs (a TLS library among them) cost every start a good share of its
    // time in the dynamic loader, though most games never open a zip archive: the library is
    // opened when the first archive is.
#define KVN_ZIP_FUNCTIONS(X, P)                                                                   \
    X(P, compression_method_supported) X(P, discard) X(P, error_fini) X(P, error_init) X(P, fclose)  \
    X(P, file_get_external_attributes) X(P, fopen_index) X(P, fread) X(P, get_name)                 \
    X(P, get_num_entries) X(P, open_from_source) X(P, source_filep_create) X(P, source_free)        \
    X(P, stat_index) X(P, stat_init)
    KVN_RUNTIME_LIBRARY(ZipLibrary, "libzip.so.4", zip_, KVN_ZIP_FUNCTIONS)
#undef KVN_ZIP_FUNCTIONS

    // Never unloaded: archives may stay open until process exit.
    const ZipLibrary& zip()
    {
        static const ZipLibrary library;
        return library;
    }

    constexpr std::uint32_t dosDirectoryAttribute = 0x10;

    bool isDirectoryEntry(zip_t* archive, zip_uint64_t index, const char* name)
    {
        std::size_t length = name ? std::char_traits<char>::length(name) : 0;
        if (length > 0 && name[length - 1] == '/')
            return true;
        // Writers put the DOS attribute bits in the low byte whatever system they name.
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        return zip().file_get_external_attributes(archive, index, 0, &system, &attributes) == 0 &&
               (attributes & dosDirectoryAttribute) != 0;
    }

    // Only ASCII letters fold; every other byte stays as it is.
    void foldInto(const char* text, std::size_t length, char* folded)
    {
        for (std::size_t i = 0; i < length; ++i)
        {
            const char c = text[i];
            folded[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }

    void foldCase(const char* text, std::size_t length, std::string& folded)
    {
        folded.resize(length);
        foldInto(text, length, folded.data());
    }

    std::uint32_t hashOf(const char* folded, std::size_t length)
    {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(std::string_view(folded, length)));
    }
}

ZipSource::ZipSource() = default;

ZipSource::ZipSource(std::string path)
{
    open(std::move(path));
}

ZipSource::~ZipSource()
{
    close();
}

void ZipSource::open(std::string value)
{
    close();
    path = std::move(value);
    // Paths are UTF-8 and the system takes them as bytes.
    file = std::fopen(path.c_str(), "rb");
    if (file && !zip().loaded)
        logger.error("libzip.so.4 could not be loaded: zip archive '{}' cannot be read", path);
    if (file)
    {
        struct stat info{};
        fileSize = fstat(fileno(file), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
        // libzip reads through its own handle on the same open file; the digest reads with
        // pread, so neither disturbs the other's position.
        int copy = dup(fileno(file));
        std::FILE* shared = copy >= 0 && zip().loaded ? fdopen(copy, "rb") : nullptr;
        if (!shared && copy >= 0)
            ::close(copy);
        if (shared)
        {
            zip_error_t error;
            zip().error_init(&error);
            zip_source_t* source = zip().source_filep_create(shared, 0, -1, &error);
            if (!source)
                std::fclose(shared);
            else
            {
                archive = zip().open_from_source(source, ZIP_RDONLY, &error);
                if (!archive)
                    zip().source_free(source); // closes the shared handle
            }
            zip().error_fini(&error);
        }
    }
    fileList.clear();
    directoryList.clear();
    fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
}

void ZipSource::close()
{
    if (archive)
    {
        zip().discard(archive);
        archive = nullptr;
    }
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    fileSize = 0;
    digest.clear();
    namedEntries.clear();
    nameSlots.clear();
    foldedNamesBuilt = false;
}

ZipSource::IndexedEntry* ZipSource::findName(const std::string& name)
{
    if (!foldedNamesBuilt)
    {
        foldedNamesBuilt = true;
        // Sized from the entries libzip really read from the directory, not from a count the
        // file claims.
        const zip_int64_t count = std::max<zip_int64_t>(zip().get_num_entries(archive, 0), 0);
        std::size_t capacity = 16;
        while (capacity < static_cast<std::size_t>(count) * 2)
            capacity *= 2;
        nameSlots.assign(capacity, NameSlot{});
        namedEntries.reserve(static_cast<std::size_t>(count));
        for (zip_int64_t i = 0; i < count; ++i)
        {
            // The names libzip itself compares against (decoded the same way).
            const char* raw = zip().get_name(archive, static_cast<zip_uint64_t>(i), 0);
            if (!raw)
                continue;
            std::string folded;
            foldCase(raw, std::char_traits<char>::length(raw), folded);
            const std::uint32_t hash = hashOf(folded.data(), folded.size());
            NameSlot* slot = probe(folded.data(), folded.size(), hash);
            if (slot->position != NameSlot::Empty)
                continue; // a later entry of the same name: the lowest index wins
            IndexedEntry entry;
            entry.index = static_cast<std::uint64_t>(i);
            slot->hash = hash;
            slot->position = static_cast<std::uint32_t>(namedEntries.size());
            namedEntries.push_back(NamedEntry{std::move(folded), entry});
        }
    }
    // Folded on the stack for the usual lengths: no allocation per lookup.
    char shortName[256];
    std::string longName;
    char* folded = shortName;
    if (name.size() > sizeof shortName)
    {
        longName.resize(name.size());
        folded = longName.data();
    }
    foldInto(name.data(), name.size(), folded);
    NameSlot* slot = probe(folded, name.size(), hashOf(folded, name.size()));
    return slot->position == NameSlot::Empty ? nullptr : &namedEntries[slot->position].entry;
}

ZipSource::NameSlot* ZipSource::probe(const char* folded, std::size_t length, std::uint32_t hash)
{
    // At most half the slots are ever taken, so every probe ends at an empty slot.
    const std::size_t mask = nameSlots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        NameSlot& slot = nameSlots[at];
        if (slot.position == NameSlot::Empty ||
            (slot.hash == hash && namedEntries[slot.position].folded == std::string_view(folded, length)))
            return &slot;
    }
}

bool ZipSource::checkOpen()
{
    if (file)
        return true;
    logger.warn("Attempt to use uninitialized zip source");
    return false;
}

void ZipSource::judge(IndexedEntry& entry)
{
    entry.verdict = IndexedEntry::NotAFile;
    zip_stat_t stat;
    zip().stat_init(&stat);
    if (zip().stat_index(archive, entry.index, 0, &stat) != 0)
        return;
    if (isDirectoryEntry(archive, entry.index, (stat.valid & ZIP_STAT_NAME) ? stat.name : nullptr))
        return;
    if (!(stat.valid & ZIP_STAT_SIZE) || !(stat.valid & ZIP_STAT_COMP_SIZE))
        return;
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && !zip().compression_method_supported(stat.comp_method, 0))
        return;
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return;
    // An entry cannot hold more bytes than the whole archive file.
    if (stat.comp_size > fileSize)
    {
        entry.verdict = IndexedEntry::Damaged;
        return;
    }
    entry.size = stat.size;
    entry.verdict = IndexedEntry::Readable;
}

std::int64_t ZipSource::locate(const std::string& name, std::uint64_t& size)
{
    // A zero byte would end the name early and match a different entry.
    if (!archive || name.find('\0') != std::string::npos)
        return -1;
    IndexedEntry* entry = findName(name);
    if (!entry)
        return -1;
    if (entry->verdict == IndexedEntry::Unknown)
        judge(*entry);
    if (entry->verdict == IndexedEntry::Damaged)
        logger.warn("Entry '{}' of zip archive '{}' is damaged", name, path);
    if (entry->verdict != IndexedEntry::Readable)
        return -1;
    size = entry->size;
    return static_cast<std::int64_t>(entry->index);
}

bool ZipSource::computeDigest()
{
    kvn::Blake2s hash;
    if (!hash.valid())
        return false;
    std::vector<char> block(65536);
    const int fd = fileno(file);
    off_t offset = 0;
    for (;;)
    {
        ssize_t n = pread(fd, block.data(), block.size(), offset);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.update(block.data(), static_cast<std::size_t>(n));
        offset += n;
    }
    std::vector<char> result(kvn::Blake2s::DigestSize);
    if (!hash.finish(result.data()))
        return false;
    digest = std::move(result);
    return true;
}

bool ZipSource::load(const std::string& name, std::vector<char>& out)
{
    if (!checkOpen())
        return false;
    if (name == "$packageHash")
    {
        if (digest.empty())
            computeDigest();
        out.assign(digest.begin(), digest.end());
        return !digest.empty();
    }
    std::uint64_t size = 0;
    const std::int64_t index = locate(name, size);
    if (index < 0)
        return false;
    if (size > MaximumLoadSize)
    {
        logger.error("Resource '{}' is too large ({} bytes)", name, size);
        return false;
    }
    zip_file_t* entry = zip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!entry)
        return false;
    out.resize(size);
    std::uint64_t done = 0;
    bool ok = true;
    while (done < size)
    {
        zip_int64_t n = zip().fread(entry, out.data() + done, size - done);
        if (n <= 0)
        {
            ok = false;
            break;
        }
        done += static_cast<std::uint64_t>(n);
    }
    // Reading on to the end makes libzip check the CRC, and shows data longer than stated.
    char extra;
    if (ok && zip().fread(entry, &extra, 1) != 0)
        ok = false;
    if (zip().fclose(entry) != 0)
        ok = false;
    return ok;
}

bool ZipSource::loadPartial(const std::string& name, std::vector<char>& out)
{
    if (!file || name == "$packageHash")
        return AbstractSource::loadPartial(name, out);
    const std::size_t wanted = out.size();
    std::uint64_t size = 0;
    const std::int64_t index = locate(name, size);
    if (index < 0)
        return false;
    zip_file_t* entry = zip().fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!entry)
        return false;
    // Only the wanted prefix is ever held: the caller sized out for it.
    std::size_t done = 0;
    bool failed = false;
    bool ended = false;
    while (done < wanted)
    {
        zip_int64_t n = zip().fread(entry, out.data() + done, wanted - done);
        if (n < 0)
        {
            failed = true;
            break;
        }
        if (n == 0)
        {
            ended = true;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    zip().fclose(entry);
    if (failed)
        return false;
    if (ended)
        out.resize(done);
    return true;
}

bool ZipSource::exists(const std::string& name)
{
    if (!checkOpen())
        return false;
    std::uint64_t size = 0;
    return locate(name, size) >= 0;
}

void ZipSource::buildNameLists()
{
    const zip_int64_t count = zip().get_num_entries(archive, 0);
    fileList.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
    std::set<std::string> directories;
    for (zip_int64_t i = 0; i < count; ++i)
    {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* raw = zip().get_name(archive, index, 0);
        if (!raw || isDirectoryEntry(archive, index, raw))
            continue;
        std::string name = normalizePath(raw);
        addParentDirectories(name, directories);
        fileList.push_back(std::move(name));
    }
    directoryList.assign(directories.begin(), directories.end());
    std::sort(fileList.begin(), fileList.end());
}

std::vector<std::string> ZipSource::list(std::string folder, std::uint32_t flags)
{
    if (!checkOpen())
        return {};
    if (fileList.empty() && archive && zip().get_num_entries(archive, 0) != 0)
        buildNameLists();

    return listArchiveNames(directoryList, fileList, std::move(folder), flags);
}

} // namespace res
