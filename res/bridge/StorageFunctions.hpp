#pragma once

#include <string>
#include <utility>

#include "script/lua/Reference.hpp"

class ThreadPool;

namespace kvn
{
class AsyncPackageCompiler;
}

namespace fs
{
class LocalStorage;
}

// The res.storage, res.fileChooser and res.compiler parts of the res script table, registered by
// lua::ResourceBridge at their places in its order.
namespace lua
{

// A storage path argument: a table (or an indexable userdata) {location, path}, where a location
// that is no number means -1 and a path that is no string means ""; a string means location 3
// and that path; anything else location 3 and the empty path. Indexes outside 0 to 6 reach
// location 3 through fs::LocalStorage::get.
std::pair<int, std::string> readStoragePath(const Object& value);

// res.storage.resolve to res.storage.peekPackageFile. Without a pool, writeFileAsync answers false.
void registerStorageFunctions(StateHandle& state, ThreadPool* threadPool);
// The global script type "FileChooser".
void registerFileChooserType(StateHandle& state);
// res.fileChooser.new.
void registerFileChooserFunctions(StateHandle& state);
// res.compiler.createPackage to res.compiler.release.
void registerCompilerFunctions(StateHandle& state, kvn::AsyncPackageCompiler& compiler);

// The bytes of one entry of the zip archive or asset package at a file path, or nothing.
bool peekPackageFile(const std::string& file, const std::string& entry, std::string& out);

} // namespace lua
