/*
 * Implements the res.storage, res.fileChooser and res.compiler script functions as free functions
 * that lua::ResourceBridge registers. Every storage function first turns its script argument into
 * a location and path with readStoragePath, then looks up fs::LocalStorage::get(location) and
 * forwards the call, so one argument shape serves them all. peekPackageFile tells a zip archive
 * from an asset package by its first four bytes and reads a single entry from either. The file
 * chooser is a script usertype whose methods forward to FileChooser. The compiler functions keep a
 * raw pointer to the compiler given at registration.
 */
#include "res/bridge/StorageFunctions.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/DataStream.hpp"
#include "core/FileUtils.hpp"
#include "core/Logger.hpp"
#include "core/Strings.hpp"
#include "res/FileChooser.hpp"
#include "res/package/AsyncPackageCompiler.hpp"
#include "res/package/PackageReader.hpp"
#include "res/storage/LocalStorage.hpp"
#include "res/zip/ZipSource.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace lua
{

namespace
{

constexpr int DefaultLocation = 3;

// A userdata can be indexed when its metatable has "__index".
bool hasIndex(lua_State* L, int index)
{
    // lua_getmetatable pushes nothing when there is no metatable, so only the other path has to
    // pop.
    if (!lua_getmetatable(L, index))
        return false;
    lua_getfield(L, -1, "__index");
    const bool present = !lua_isnil(L, -1);
    // Pops the __index value and the metatable, leaving the stack as it was.
    lua_pop(L, 2);
    return present;
}

// The location of element 1: numbers and numeric strings cut toward zero, anything else -1.
int readLocation(lua_State* L, int index)
{
    if (!lua_isnumber(L, index))
        return -1;
    const lua_Number number = lua_tonumber(L, index);
    // The negated range test also rejects NaN; inside the range the cast truncates, so 3.7 gives
    // 3, -2.5 gives -2 and 1e10 gives -1.
    if (!(number > -2147483649.0 && number < 2147483648.0))
        return -1;
    return static_cast<int>(number);
}

std::string readString(lua_State* L, int index)
{
    std::size_t size = 0;
    // Taking the length keeps embedded NUL characters that a plain C string would cut off.
    const char* text = lua_tolstring(L, index, &size);
    return std::string(text, size);
}

std::uint64_t byteLimit(int maxBytes)
{
    // Negative means unlimited; 0 stays 0.
    return maxBytes < 0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(maxBytes);
}

} // namespace

std::pair<int, std::string> readStoragePath(const Object& value)
{
    lua_State* L = value.getThread();
    // A value bound to no thread cannot be pushed, so it reads as the default location and the
    // empty path.
    if (!L)
        return {DefaultLocation, std::string()};
    detail::StackGuard guard(L);
    value.push(L);
    const int at = lua_gettop(L);
    const int type = lua_type(L, at);
    if (type == LUA_TSTRING)
        return guard.finish(std::pair<int, std::string>{DefaultLocation, readString(L, at)});
    // A userdata without __index is treated like a number or boolean: default location and empty
    // path.
    if (type != LUA_TTABLE && !(type == LUA_TUSERDATA && hasIndex(L, at)))
        return guard.finish(std::pair<int, std::string>{DefaultLocation, std::string()});

    lua_pushinteger(L, 1);
    // lua_gettable honours __index, so a proxy table or a userdata can supply the two elements.
    lua_gettable(L, at);
    // For {1, "saves/a.txt"} the result is (1, "saves/a.txt"); for {"2", "a"} the numeric string
    // gives location 2; for {"x", 5} it is (-1, "") because "x" is no number and 5 is no string.
    const int location = readLocation(L, -1);
    lua_pop(L, 1);
    lua_pushinteger(L, 2);
    lua_gettable(L, at);
    std::string path = lua_type(L, -1) == LUA_TSTRING ? readString(L, -1) : std::string();
    return guard.finish(std::pair<int, std::string>{location, std::move(path)});
}

bool peekPackageFile(const std::string& file, const std::string& entry, std::string& out)
{
    // Same signature test as res.addPackageSource, read straight from the file system.
    if (fs::readFile(file, 4) == std::string("PK\x03\x04", 4))
    {
        res::ZipSource zip(file);
        std::vector<char> bytes;
        // A missing entry gives false and leaves out untouched.
        if (!zip.load(entry, bytes))
            return false;
        out.assign(bytes.begin(), bytes.end());
        return true;
    }
    PackageReader reader;
    // Anything else is opened as an asset package; failing to open it or to find the entry gives
    // false with out untouched.
    if (!reader.open(file) || !reader.seekEntry(entry))
        return false;
    // The entry data belongs to reader, so it is copied into out before reader goes out of scope.
    const std::vector<char>& bytes = reader.getEntryData();
    out.assign(bytes.begin(), bytes.end());
    return true;
}

void registerStorageFunctions(StateHandle& state, ThreadPool* threadPool)
{
    using fs::LocalStorage;

    AbstractBridge::registerFunction(state, "res.storage.resolve", [](Object storagePath) -> std::string {
        auto [location, path] = readStoragePath(storagePath);
        // Lets a script learn the real file path, for example to pass it to res.addPackageSource
        // or res.readAbsolutePathFileToString.
        return LocalStorage::get(location).resolvePath(std::move(path));
    });

    AbstractBridge::registerFunction(
        state, "res.storage.readFile", [](Object storagePath, std::optional<int> maxBytesArgument) -> std::optional<std::string> {
            // Without a limit argument, byteLimit(0) passes 0; only a negative argument lifts the
            // limit.
            const int maxBytes = maxBytesArgument.value_or(0);
            auto [location, path] = readStoragePath(storagePath);
            DataStream stream = LocalStorage::get(location).openFile(std::move(path));
            // A file that will not open and a failed read both give nil.
            if (!stream.isOpen())
                return std::nullopt;
            std::string bytes;
            if (!stream.readAll(bytes, byteLimit(maxBytes)))
                return std::nullopt;
            return bytes;
        });

    // Through a temporary file renamed over the target, and false unless every byte arrived.
    AbstractBridge::registerFunction(state, "res.storage.writeFile", [](Object storagePath, std::string data) -> bool {
        auto [location, path] = readStoragePath(storagePath);
        return LocalStorage::get(location).writeFile(std::move(path), data);
    });

    // The pool pointer is captured by value at registration, so it must outlive the script state's
    // use of this function.
    AbstractBridge::registerFunction(state, "res.storage.writeFileAsync",
                                     [threadPool](Object storagePath, std::string data) -> bool {
                                         if (!threadPool)
                                             return false;
                                         auto [location, path] = readStoragePath(storagePath);
                                         return LocalStorage::get(location).writeFileAsync(
                                             std::move(path), std::move(data), threadPool);
                                     });

    AbstractBridge::registerFunction(state, "res.storage.createDirectory",
                                     [](Object storagePath, bool recursive) -> bool {
                                         auto [location, path] = readStoragePath(storagePath);
                                         return LocalStorage::get(location).createDirectory(std::move(path), recursive);
                                     });

    AbstractBridge::registerFunction(state, "res.storage.delete", [](Object storagePath, bool recursive) -> bool {
        auto [location, path] = readStoragePath(storagePath);
        LocalStorage& storage = LocalStorage::get(location);
        // A recursive removal counts a missing path as gone; here it is a failure.
        if (!storage.exists(path))
            return false;
        // Files are removed whatever recursive says; only directories honour it.
        if (storage.isFile(path))
            return storage.removeFile(std::move(path));
        return storage.removeDirectory(std::move(path), recursive);
    });

    AbstractBridge::registerFunction(state, "res.storage.move", [](Object storagePath, std::string newPath) -> bool {
        auto [location, path] = readStoragePath(storagePath);
        // newPath is a plain string, not a {location, path} value; where it lands is up to
        // LocalStorage::move.
        return LocalStorage::get(location).move(std::move(path), std::move(newPath));
    });

    AbstractBridge::registerFunction(state, "res.storage.getInfo",
                                     [](ThisState L, Object storagePath, int flags) -> Object {
                                         auto [location, path] = readStoragePath(storagePath);
                                         LocalStorage& storage = LocalStorage::get(location);
                                         // A missing path gives nil rather than an empty table.
                                         if (!storage.exists(path))
                                             return Object();
                                         Table info = Table::create(L);
                                         // A path that exists but is neither a file nor a
                                         // directory gets an empty table.
                                         if (storage.isFile(path))
                                             info.rawSet("file", true);
                                         else if (storage.isDirectory(path))
                                         {
                                             info.rawSet("directory", true);
                                             // Only directories carry contents, listed with the
                                             // script's flags passed through as unsigned bits.
                                             info.rawSet("contents",
                                                         storage.list(path, static_cast<std::uint32_t>(flags)));
                                         }
                                         return info;
                                     });

    AbstractBridge::registerFunction(state, "res.storage.peekPackageFile",
                                     [](Object storagePath, std::string entry) -> std::optional<std::string> {
                                         auto [location, path] = readStoragePath(storagePath);
                                         std::string bytes;
                                         // The storage path is resolved to a real file path first,
                                         // because peekPackageFile opens files by path.
                                         if (!peekPackageFile(LocalStorage::get(location).resolvePath(std::move(path)),
                                                              entry, bytes))
                                             return std::nullopt;
                                         return bytes;
                                     });
}

void registerFileChooserType(StateHandle& state)
{
    // Objects of this type come from the usertype constructor or from res.fileChooser.new.
    Usertype<FileChooser>(state, "FileChooser")
        .method("setTitle", [](FileChooser& self, std::string text) { self.setTitle(std::move(text)); })
        .method("setDefaultPath", [](FileChooser& self, std::string text) { self.setDefaultPath(std::move(text)); })
        .method("setFilterDescription",
                [](FileChooser& self, std::string text) { self.setFilterDescription(std::move(text)); })
        // One script string carries several patterns separated by NUL characters.
        .method("setFilterPatterns",
                [](FileChooser& self, std::string text) { self.setFilterPatterns(split(text, std::string(1, '\0'), true)); })
        .method("setMultiSelectAllowed", [](FileChooser& self, bool allowed) { self.setMultiSelectAllowed(allowed); })
        .method("setAutoSetDefault", [](FileChooser& self, bool enabled) { self.setAutoSetDefault(enabled); })
        .method("isOpen", [](FileChooser& self) -> bool { return self.isOpen(); })
        .method("isDone", [](FileChooser& self) -> bool { return self.isDone(); })
        .method("isCancelled", [](FileChooser& self) -> bool { return self.isCancelled(); })
        .method("clear", [](FileChooser& self) { self.clear(); })
        .method("getSelectedFile",
                [](FileChooser& self, int index) -> std::string {
                    // Indexes start at 0; any out-of-range index, negative ones included, gives ""
                    // rather than an error.
                    const std::vector<std::string>& files = self.getSelectedFiles();
                    if (index < 0 || static_cast<std::size_t>(index) >= files.size())
                        return std::string();
                    return files[static_cast<std::size_t>(index)];
                })
        .method("getSelectedFileCount",
                [](FileChooser& self) -> int { return static_cast<int>(self.getSelectedFiles().size()); })
        .method("showDialog",
                [](FileChooser& self, int type) -> bool {
                    // The script's number is cast straight to FileChooser::DialogType.
                    return self.showDialog(static_cast<FileChooser::DialogType>(type));
                })
        .constructor<>();
}

void registerFileChooserFunctions(StateHandle& state)
{
    // Handed out as a shared pointer, so ownership is shared with the script value.
    AbstractBridge::registerFunction(state, "res.fileChooser.new",
                                     []() -> std::shared_ptr<FileChooser> { return std::make_shared<FileChooser>(); });
}

void registerCompilerFunctions(StateHandle& state, kvn::AsyncPackageCompiler& compiler)
{
    // Every lambda keeps this raw pointer, so the compiler must outlive the script functions
    // registered here.
    kvn::AsyncPackageCompiler* target = &compiler;

    AbstractBridge::registerFunction(
        state, "res.compiler.createPackage",
        [target](std::string source, std::string package, std::vector<std::string> files) -> bool {
            // The argument order changes: the script passes source, package, files, but
            // createPackage takes source, files, package.
            return target->createPackage(source, std::move(files), package);
        });

    AbstractBridge::registerFunction(state, "res.compiler.getStatus",
                                     [target](std::string package) -> int { return target->getStatus(package); });

    AbstractBridge::registerFunction(state, "res.compiler.getProgress",
                                     [target](std::string package) -> double { return target->getProgress(package); });

    AbstractBridge::registerFunction(
        state, "res.compiler.pollLogOutput",
        [target](std::string package) -> std::optional<std::pair<std::string, std::string>> {
            int level = 0;
            std::string message;
            // nil whenever pollLogOutput reports nothing for that package.
            if (!target->pollLogOutput(package, level, message))
                return std::nullopt;
            // The numeric level is turned into its name, so the script receives (level name,
            // message).
            return std::pair<std::string, std::string>{Logger::getLevelName(level), std::move(message)};
        });

    AbstractBridge::registerFunction(state, "res.compiler.release",
                                     [target](std::string package) { target->release(package); });
}

} // namespace lua
