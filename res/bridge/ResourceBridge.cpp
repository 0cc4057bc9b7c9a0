/*
 * Exposes the resource loader's root source to scripts as functions registered under res.*, and
 * queues change notices from that source for scripts to poll. Construction subscribes a lambda on
 * the root source; each event ORs its kind into pendingChanges under its path, and res.pollChanges
 * drains one entry per call. Reading, hashing and listing go through loader->getSource(), while
 * mounting and unmounting go through the loader itself. registerFunctions adds the res part, then
 * the storage, file chooser and absolute-path functions, and the compiler functions only when a
 * compiler was given. The destructor releases the subscription.
 */
#include "res/bridge/ResourceBridge.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/Blake2s.hpp"
#include "core/FileUtils.hpp"
#include "core/res/AbstractSource.hpp"
#include "res/ResourceLoader.hpp"
#include "res/bridge/StorageFunctions.hpp"

namespace lua
{

namespace
{

// BLAKE2s-256 of everything the stream holds; nothing when a read comes back empty before the
// end (a digest of part of the bytes would pass for the resource's own).
std::optional<std::string> hashStream(sf::InputStream& stream)
{
    kvn::Blake2s hash;
    if (!hash.valid())
        return std::nullopt;
    // Rewinds first so the digest covers the whole resource even if the stream was already read
    // from; a size of zero or below skips the loop and yields the digest of no bytes.
    stream.seek(0);
    const sf::Int64 size = stream.getSize();
    if (size > 0)
    {
        // The buffer is capped at 64 KiB but is never larger than the resource: a 100-byte file
        // gets a 100-byte buffer.
        const sf::Int64 chunkSize = std::min<sf::Int64>(size, 65536);
        std::vector<char> chunk(static_cast<std::size_t>(chunkSize));
        for (sf::Int64 done = 0; done < size;)
        {
            // Each read asks for at most what is left, so for 150000 bytes the requests are 65536,
            // 65536 and 18928.
            const sf::Int64 n = stream.read(chunk.data(), std::min(chunkSize, size - done));
            if (n <= 0)
                return std::nullopt;
            hash.update(chunk.data(), static_cast<std::size_t>(n));
            done += n;
        }
    }
    // The digest is returned as DigestSize raw bytes, not hex text; util.stringToHex can turn it
    // into text.
    std::string digest(kvn::Blake2s::DigestSize, '\0');
    if (!hash.finish(digest.data()))
        return std::nullopt;
    return digest;
}

} // namespace

ResourceBridge::ResourceBridge(kvn::ResourceLoader& loader) : loader(&loader)
{
    // The callback captures this, which is why the destructor drops the subscription explicitly.
    subscription = loader.getSource()->addListener([this](res::ResourceEvent event) { onResourceEvent(event); },
                                                   0x7FFFFFFF, 0);
}

// Delegates so the listener is set up the same way; either pointer may be null, and a null
// compiler leaves out the res.compiler functions.
ResourceBridge::ResourceBridge(kvn::ResourceLoader& loader, kvn::AsyncPackageCompiler* compiler, ThreadPool* threadPool)
    : ResourceBridge(loader)
{
    this->compiler = compiler;
    this->threadPool = threadPool;
}

ResourceBridge::~ResourceBridge()
{
    // Releasing in the body ends the subscription before any member is destroyed, so no event can
    // reach onResourceEvent on a half-destroyed bridge.
    subscription = CallbackManager<res::ResourceEvent>::ScopedSubscription();
}

void ResourceBridge::onResourceEvent(const res::ResourceEvent& event)
{
    logger.trace("Resource '{}' changed.", event.path);
    // operator[] starts a new path at 0, so kinds accumulate as a bit union: kinds 1 then 4 for
    // the same path leave 5 until a script polls it.
    pendingChanges[event.path] |= event.kind;
}

void ResourceBridge::registerFunctions(StateHandle& state)
{
    registerResourceFunctions(state);
    registerStorageFunctions(state, threadPool);
    registerFileChooserType(state);
    registerFileChooserFunctions(state);
    registerAbsolutePathFunctions(state);
    if (compiler)
        registerCompilerFunctions(state, *compiler);
}

void ResourceBridge::registerResourceFunctions(StateHandle& state)
{
    registerFunction(state, "res.pollChanges", [this]() -> std::optional<std::pair<std::string, int>> {
        if (pendingChanges.empty())
            return std::nullopt;
        // One entry per call, and unordered_map keeps no arrival order, so a script should loop
        // until nil rather than expect changes in sequence.
        auto it = pendingChanges.begin();
        std::pair<std::string, int> change{it->first, it->second};
        pendingChanges.erase(it);
        return change;
    });

    registerFunction(state, "res.readFileToString", [this](std::string path, std::optional<int> maxBytesArgument) -> std::optional<std::string> {
        const int maxBytes = maxBytesArgument.value_or(0);
        res::AbstractSource* root = loader->getSource();
        std::vector<char> bytes;
        bool found;
        // Unsigned wraparound selects the range 1 to 65536 in one test: 0 becomes the largest
        // unsigned value and -1 one below it, so both fail, as does 65537; inside the range the
        // buffer is sized to the limit before loadPartial.
        if (static_cast<unsigned>(maxBytes) - 1u < 65536u)
        {
            bytes.resize(static_cast<std::size_t>(maxBytes));
            found = root->loadPartial(path, bytes);
        }
        else if (maxBytes == 0)
            found = root->loadPartial(path, bytes);
        else
        {
            // Negative limits and limits above 65536 load the whole resource, and a positive limit
            // then trims it, so 100000 keeps the first 100000 bytes and -1 keeps them all.
            found = root->load(path, bytes);
            if (found && maxBytes > 0 && static_cast<std::size_t>(maxBytes) < bytes.size())
                bytes.resize(static_cast<std::size_t>(maxBytes));
        }
        if (!found)
            return std::nullopt;
        // Copied byte for byte, so embedded NUL characters survive.
        return std::string(bytes.begin(), bytes.end());
    });

    registerFunction(state, "res.getHash", [this](std::string path) -> std::optional<std::string> {
        // A path the root source cannot open gives nil rather than an error.
        std::unique_ptr<sf::InputStream> stream = loader->getSource()->open(path);
        if (!stream)
            return std::nullopt;
        return hashStream(*stream);
    });

    registerFunction(state, "res.resourceExists",
                     [this](std::string path) -> bool { return loader->getSource()->exists(path); });

    registerFunction(state, "res.fireEvent", [this](std::string path, int kind) {
        loader->getSource()->fireEvent(res::ResourceEvent(kind, std::move(path)));
    });

    registerFunction(state, "res.listResources", [this](std::string path, int flags) -> std::vector<std::string> {
        // flags is a bitwise OR of the values res.getListFlags reports.
        return loader->getSource()->list(std::move(path), static_cast<std::uint32_t>(flags));
    });

    registerFunction(state, "res.getListFlags", []() -> std::map<std::string, int> {
        return {{"FILES", res::FILES},
                {"DIRECTORIES", res::DIRECTORIES},
                {"RECURSIVE", res::RECURSIVE},
                {"SORTED", res::SORTED},
                {"FULL_PATH", res::FULL_PATH}};
    });

    registerFunction(state, "res.addDirectorySource",
                     [this](std::string name, std::string prefix, int priority, std::string path, bool relative,
                            bool watch) {
                         loader->addDirectorySource(std::move(name), std::move(prefix), priority, std::move(path),
                                                    relative, watch);
                     });

    // The signature is read from the file system path itself, not through the mounted sources.
    registerFunction(state, "res.addPackageSource",
                     [this](std::string name, std::string prefix, int priority, std::string path) {
                         // Zip archives go by their local-header signature, whatever their name.
                         if (fs::readFile(path, 4) == std::string("PK\x03\x04", 4))
                             loader->addZipSource(std::move(name), std::move(prefix), priority, std::move(path));
                         else
                             loader->addPackageSource(std::move(name), std::move(prefix), priority, std::move(path));
                     });

    // res.addFunctionSource and res.addMemorySource are the same function under two names.
    auto addLuaSource = [this](std::string name, std::string prefix, int priority, ProtectedFunction function) {
        loader->addLuaSource(std::move(name), std::move(prefix), priority, std::move(function));
    };
    registerFunction(state, "res.addFunctionSource", addLuaSource);
    registerFunction(state, "res.addMemorySource", addLuaSource);

    registerFunction(state, "res.removeSource", [this](std::string name) { loader->removeSource(std::move(name)); });

    registerFunction(state, "res.setSourceOrder", [this](std::string name, int priority) {
        loader->setSourceOrder(std::move(name), priority);
    });

    registerFunction(state, "res.clearSources", [this]() { loader->clearSources(); });
}

void ResourceBridge::registerAbsolutePathFunctions(StateHandle& state)
{
    registerFunction(state, "res.readAbsolutePathFileToString", [](std::string path, std::optional<int> maxBytesArgument) -> std::string {
        const int maxBytes = maxBytesArgument.value_or(0);
        // Reads the file system directly, bypassing every source; a negative limit becomes the
        // largest 64-bit value, while the default 0 is passed on as 0.
        return fs::readFile(path, maxBytes < 0 ? std::numeric_limits<std::uint64_t>::max()
                                               : static_cast<std::uint64_t>(maxBytes));
    });
}

} // namespace lua
