// Zip archives as the zip source reads them: listing, testing, loading whole entries and their
// prefixes, over any bytes.

#include <string>
#include <vector>

#include "core/res/AbstractSource.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "res/zip/ZipSource.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    fuzz::DescriptorCheck descriptors;
    fuzz::MemoryFile file(data, size);
    res::ZipSource source(file.getPath());
    const std::vector<std::string> files = source.list("", res::FILES | res::RECURSIVE | res::SORTED);
    const std::vector<std::string> directories = source.list("", res::DIRECTORIES | res::RECURSIVE);
    std::vector<char> out;
    // Each of the first 64 files is tested and loaded whole, then loaded partially into a buffer
    // reset to 16 zero bytes.
    for (std::size_t i = 0; i < files.size() && i < 64; ++i)
    {
        source.exists(files[i]);
        source.load(files[i], out);
        out.assign(16, 0);
        source.loadPartial(files[i], out);
    }
    // At most 16 directories are listed in turn, asking for both their files and their
    // subdirectories.
    for (std::size_t i = 0; i < directories.size() && i < 16; ++i)
        source.list(directories[i], res::FILES | res::DIRECTORIES);
    // Fixed names that may or may not be in the archive, so lookups that miss run as well.
    for (const char* name : {"main.lua", "a/b.txt", "$packageHash"})
    {
        source.exists(name);
        source.load(name, out);
    }
    return 0;
}
