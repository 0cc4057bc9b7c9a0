#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace res
{

// Listing shared by the sources that read a flat table of entry names (packages, zip archives):
// they keep every file's normalised name, sorted, and every folder above those files.

// Adds every folder above the normalised file name ("a/b/c" adds "a" and "a/b").
void addParentDirectories(const std::string& name, std::set<std::string>& directories);

// Answers AbstractSource::list over those two name lists: folders first, then files, each in
// the order of its list. "gfx" and "gfx/" name the same directory.
std::vector<std::string> listArchiveNames(const std::vector<std::string>& directories,
                                          const std::vector<std::string>& files, std::string path,
                                          std::uint32_t flags);

} // namespace res
