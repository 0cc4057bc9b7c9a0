#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <SFML/System/Vector2.hpp>

// Local file system and path text. All paths are UTF-8. The file-system functions keep no
// state and never throw for a bad path: they answer false (or empty) instead.
namespace fs
{

bool exists(const std::string& path);
// An existing entry that is not a directory.
bool isFile(const std::string& path);
// An existing directory; a symbolic link to a directory counts.
bool isDirectory(const std::string& path);
// With recursive set, every missing parent after the first path component is created first.
// An existing directory is success; anything else at the path is failure.
bool createDirectory(const std::string& path, bool recursive);
// Recursive: removes everything below (links are removed, never followed) and answers whether
// the path is gone. Not recursive: removes an empty directory only.
bool removeDirectory(const std::string& path, bool recursive);
bool removeFile(const std::string& path);
// Moves or renames; when `to` is an existing directory, `from` moves into it under its own name.
bool move(const std::string& from, const std::string& to);

// Appends the files (or the directories) below path, as names relative to it joined with '/'.
// Recursive listings walk depth first in pre-order and never enter a directory symlink (the
// link itself is still listed by listDirectories). With sort, only the appended block is
// sorted, byte-wise. False, out untouched, when path is not a directory.
bool listFiles(const std::string& path, std::vector<std::string>& out, bool recursive, bool sort);
bool listDirectories(const std::string& path, std::vector<std::string>& out, bool recursive, bool sort);

// The first min(file size, maxBytes) bytes; empty when the file cannot be opened.
std::string readFile(const std::string& path, std::uint64_t maxBytes = std::numeric_limits<std::uint64_t>::max());
// Writes content to a temporary file beside path and renames it over path, so a failed write
// never leaves a half-written file behind. True only when every byte reached the file. Writers
// of one path (threads or processes) never touch each other's temporary file, and temporary
// files of writers that were killed are removed by the next write of the same path.
bool writeFile(const std::string& path, const std::string& content);

// a + "/" + b when a is non-empty and does not end in '/', and b is non-empty and does not
// begin with '/'; otherwise a + b.
std::string joinPath(const std::string& a, const std::string& b);
// Text before the last '/' or '\'; empty when there is none.
std::string getParentPath(const std::string& path);
// Text after the last '/' or '\'; the whole path when there is none.
std::string getFileName(const std::string& path);
// From the last '.' to the end; empty when there is no '.' or a separator follows it.
std::string getExtension(const std::string& path);
// Text before the last '.'; the path unchanged when there is no '.' or a separator follows it.
std::string removeExtension(const std::string& path);
// ASCII-only case-insensitive equality (bytes of 0x80 and above compare exactly).
bool equalsIgnoreCase(const std::string& a, const std::string& b);

// The current local time as the C library's "%X" gives it.
std::string getTimeString();
// Duration display text: "850us", "12.35ms", "3.20s", "2:05.50", "1:02:03".
std::string formatDuration(std::uint64_t microseconds);
// Fills text on the left with fill up to width bytes.
std::string padLeft(const std::string& text, std::size_t width, char fill);
// Even-odd test of a point against a closed polygon.
bool isPointInPolygon(sf::Vector2f point, const std::vector<sf::Vector2f>& polygon);

} // namespace fs

// Byte count as short display text in powers of 1000 with one decimal: "999 B", "1.0 KB",
// "12.3 KB", "2.5 MB", "1.2 GB".
std::string formatByteSize(std::uint64_t bytes);
