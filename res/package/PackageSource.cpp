/*
 * Serves resources from a PackageReader: load and exists look an entry up by path, and list
 * answers from sorted file and directory name lists. The name lists are built on the first list
 * call by walking every entry, and are dropped whenever setReader installs a new reader. Each
 * access selects an entry in the shared reader and then clears it so the reader keeps no entry
 * bytes.
 */
#include "res/package/PackageSource.hpp"

#include "res/ArchiveListing.hpp"

#include <algorithm>
#include <set>

namespace res
{

PackageSource::PackageSource() = default;

PackageSource::PackageSource(std::unique_ptr<PackageReader> reader) : reader(std::move(reader))
{
    fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
}

PackageSource::~PackageSource() = default;

void PackageSource::setReader(std::unique_ptr<PackageReader> value)
{
    reader = std::move(value);
    // Emptied lists make the next list call walk the new reader.
    fileList.clear();
    directoryList.clear();
    fireEvent(ResourceEvent(ResourceEvent::INVALIDATED, ""));
}

bool PackageSource::checkReader()
{
    if (reader)
        return true;
    logger.warn("Attempt to use uninitialized package source");
    return false;
}

bool PackageSource::load(const std::string& path, std::vector<char>& out)
{
    if (!checkReader())
        return false;
    // This reserved path yields the package hash rather than an entry; an empty hash counts as
    // failure.
    if (path == "$packageHash")
    {
        const std::vector<char>& hash = reader->getPackageHash();
        out.assign(hash.begin(), hash.end());
        return !hash.empty();
    }
    if (!reader->seekEntry(path))
        return false;
    out = reader->takeEntryData();
    // Clearing after the move leaves the reader holding no name or content between loads.
    reader->clearEntry();
    return true;
}

bool PackageSource::exists(const std::string& path)
{
    if (!checkReader())
        return false;
    if (!reader->seekEntry(path))
        return false;
    reader->clearEntry();
    return true;
}

void PackageSource::buildNameLists()
{
    // The header's entry count is only a claim: the lists grow as entries are really walked.
    std::set<std::string> directories;
    for (bool ok = reader->firstEntry(); ok; ok = reader->nextEntry())
    {
        std::string name = normalizePath(reader->getEntryName());
        addParentDirectories(name, directories);
        fileList.push_back(std::move(name));
    }
    directoryList.assign(directories.begin(), directories.end());
    // Packages store entries by bucket and stem hash, not by name, so the names are sorted here.
    std::sort(fileList.begin(), fileList.end());
    reader->clearEntry();
}

std::vector<std::string> PackageSource::list(std::string path, std::uint32_t flags)
{
    if (!checkReader())
        return {};
    // A package whose header claims no entries is never walked.
    if (fileList.empty() && reader->getEntryCount() != 0)
        buildNameLists();

    return listArchiveNames(directoryList, fileList, std::move(path), flags);
}

} // namespace res
