#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/Logger.hpp"
#include "res/observer/DirectoryObserver.hpp"
#include "script/lua/Reference.hpp"

class ArrayContext;

namespace res
{
    class AbstractSource;
    class SourceAggregator;
    class SourcePrefixer;
}

namespace kvn
{

// The game's mounter of named sources in the application's root aggregator. Every mount is
// wrapped in a prefixer with the prefix the script chose and added to the root under its name
// and priority; mounting a name again replaces the earlier source. Mounting, replacing and
// removing fire no event.
//
// Order of use by a game: construct over the root, setArrayContext, setExternalAssetPath; the
// application pushes coalescence settings whenever it applies its settings; before every script
// reset and at shutdown the game calls removeAllSources, so that no Lua-served source outlives
// the state its handler belongs to.
//
// Main thread only; nothing is locked.
class ResourceLoader
{
public:
    // The root must outlive the loader.
    explicit ResourceLoader(res::SourceAggregator* root);
    // As removeAllSources.
    virtual ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    // A directory; with relative, the path is appended to the external asset path with '/'
    // (without an external asset path it stays relative to the working directory, as storage
    // location 6 does then).
    // The directory gets watching as asked and the stored coalescence settings.
    void addDirectorySource(std::string name, std::string prefix, std::int32_t priority, std::string path,
                            bool relative, bool watch);
    // A Lua-served source on the stored array context and the handler.
    void addLuaSource(std::string name, std::string prefix, std::int32_t priority, lua::ProtectedFunction handler);
    // An asset package; a file that is not a readable package still mounts (an empty source).
    void addPackageSource(std::string name, std::string prefix, std::int32_t priority, std::string path);
    // A zip archive; a bad archive still mounts (the zip source reports it).
    void addZipSource(std::string name, std::string prefix, std::int32_t priority, std::string path);

    // Removes the first root entry of that name, whoever mounted it (the game's own sources bear
    // the empty name).
    void removeSource(std::string name);
    // Leaves the root holding only the game's own entry (the empty name), at priority 0.
    void clearSources();
    // Removes from the root every source this loader mounted; other entries stay.
    void removeAllSources();

    // The first root entry of that name is re-sorted at the priority; an unknown name does nothing.
    void setSourceOrder(std::string name, std::int32_t priority);
    // 0 for an unknown name.
    std::int32_t getSourcePriority(std::string name) const;
    bool hasSource(std::string name) const;

    // The root, as a plain source.
    res::AbstractSource* getSource() const;

    void setArrayContext(ArrayContext* context);
    ArrayContext* getArrayContext() const;

    void setExternalAssetPath(std::string path);
    const std::string& getExternalAssetPath() const;

    // Stores the settings and gives them to every directory source of the tree, also those
    // nested in aggregators and prefixers; directories mounted later start with them.
    void setCoalescenceSettings(const fs::DirectoryObserver::CoalescenceSettings& settings);
    fs::DirectoryObserver::CoalescenceSettings getCoalescenceSettings() const;

private:
    void mountSource(std::string name, std::string prefix, std::int32_t priority,
                     std::shared_ptr<res::AbstractSource> source);
    void applyCoalescenceSettings(res::AbstractSource* source);

    res::SourceAggregator* root;
    ArrayContext* arrayContext = nullptr;
    std::string externalAssetPath;
    std::unordered_map<std::string, std::shared_ptr<res::SourcePrefixer>> mountedSources;
    fs::DirectoryObserver::CoalescenceSettings coalescenceSettings;
    Logger logger{"ResourceLoader"};
};

} // namespace kvn
