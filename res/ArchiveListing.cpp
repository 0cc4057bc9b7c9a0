/*
 * Builds the name listings of sources that keep flat tables of normalised entry names.
 * addParentDirectories derives the folder table from file names, and listArchiveNames filters both
 * tables by a folder prefix and the RECURSIVE, FULL_PATH, DIRECTORIES and FILES flags.
 */
#include "res/ArchiveListing.hpp"

#include "core/res/AbstractSource.hpp"

namespace res
{

void addParentDirectories(const std::string& name, std::set<std::string>& directories)
{
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        directories.insert(name.substr(0, slash));
}

std::vector<std::string> listArchiveNames(const std::vector<std::string>& directories,
                                          const std::vector<std::string>& files, std::string path,
                                          std::uint32_t flags)
{
    std::vector<std::string> result;
    std::string prefix = normalizePath(std::move(path));
    while (!prefix.empty() && prefix.back() == '/')
        prefix.pop_back();
    if (!prefix.empty())
        prefix += '/';
    auto collect = [&](const std::vector<std::string>& names) {
        for (const std::string& name : names)
        {
            // Only names strictly below the prefix pass: under "gfx", "gfx/a.png" passes but "gfx"
            // and "gfxa" do not. Without RECURSIVE, "gfx/ui/a.png" is dropped.
            if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
                continue;
            if (!(flags & RECURSIVE) && name.find('/', prefix.size()) != std::string::npos)
                continue;
            result.push_back((flags & FULL_PATH) ? name : name.substr(prefix.size()));
        }
    };
    if (flags & DIRECTORIES)
        collect(directories);
    if (flags & FILES)
        collect(files);
    return result;
}

} // namespace res
