// Packages: the reader walking, finding and inflating entries, and the source listing, testing
// and loading them, over any bytes.

#include <memory>
#include <string>
#include <vector>

#include "core/res/AbstractSource.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/PackageSource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    fuzz::DescriptorCheck descriptors;
    fuzz::MemoryFile file(data, size);

    PackageReader reader;
    if (!reader.open(file.getPath()))
        return 0;
    std::vector<std::string> names;
    // Walks every entry in order and keeps its name, so each entry can later be found again by
    // name; the size is read only to run that call on the input.
    for (bool ok = reader.firstEntry(); ok; ok = reader.nextEntry())
    {
        names.push_back(reader.getEntryName());
        reader.getEntrySize();
    }
    // At most 64 names are checked and inflated, which bounds the work a package with many entries
    // costs per run.
    for (std::size_t i = 0; i < names.size() && i < 64; ++i)
    {
        reader.hasEntry(names[i]);
        if (reader.seekEntry(names[i]))
            reader.takeEntryData();
    }
    reader.getPackageHash();
    reader.close();

    // The source takes ownership of its reader, so a fresh reader opens the same file after the
    // first one was closed.
    auto sourceReader = std::make_unique<PackageReader>();
    if (!sourceReader->open(file.getPath()))
        return 0;
    res::PackageSource source(std::move(sourceReader));
    const std::vector<std::string> files = source.list("", res::FILES | res::RECURSIVE | res::SORTED);
    const std::vector<std::string> directories = source.list("", res::DIRECTORIES | res::RECURSIVE);
    std::vector<char> out;
    for (std::size_t i = 0; i < files.size() && i < 64; ++i)
    {
        source.exists(files[i]);
        source.load(files[i], out);
    }
    // At most 16 of the found directories are listed in turn, with full paths asked for.
    for (std::size_t i = 0; i < directories.size() && i < 16; ++i)
        source.list(directories[i], res::FILES | res::DIRECTORIES | res::FULL_PATH);
    // Fixed names are probed whether or not the package holds them, so lookups that miss run too.
    for (const char* name : {"main.lua", "package.id", "main", "a/b", "$packageHash"})
    {
        source.exists(name);
        source.load(name, out);
    }
    return 0;
}
