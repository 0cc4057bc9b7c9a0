/*
 * Mounts named directory, script, package and zip sources into a root aggregator, each wrapped in
 * a SourcePrefixer that places it under a path prefix. Every add first removes the first root
 * entry of the same name, then mountSource records the prefixer in mountedSources and hands it to
 * the root, so removeAllSources knows what to take out again. Lookups and reordering go through
 * the root by name, so they reach entries this loader never mounted too. Coalescence settings are
 * stored here and pushed down the root's tree to its directory sources.
 */
#include "res/ResourceLoader.hpp"

#include <utility>

#include "res/DirectorySource.hpp"
#include "res/LuaSource.hpp"
#include "res/SourceAggregator.hpp"
#include "res/SourcePrefixer.hpp"
#include "res/package/PackageReader.hpp"
#include "res/package/PackageSource.hpp"
#include "res/zip/ZipSource.hpp"

namespace kvn
{

ResourceLoader::ResourceLoader(res::SourceAggregator* root) : root(root)
{
}

ResourceLoader::~ResourceLoader()
{
    removeAllSources();
}

void ResourceLoader::addDirectorySource(std::string name, std::string prefix, std::int32_t priority, std::string path,
                                        bool relative, bool watch)
{
    // Mounting a name again then replaces the earlier entry; the root's addSource alone would not,
    // since it only rejects the identical object.
    removeSource(name);
    // An empty external path must not turn "mods" into "/mods" at the file system's root.
    std::string directory =
        relative && !externalAssetPath.empty() ? externalAssetPath + "/" + path : std::move(path);
    // With relative set and an external path of "assets", a path "mods" becomes "assets/mods".
    auto source = std::make_shared<res::DirectorySource>(std::move(directory));
    source->setWatching(watch);
    source->setCoalescenceSettings(coalescenceSettings);
    mountSource(std::move(name), std::move(prefix), priority, std::move(source));
}

void ResourceLoader::addLuaSource(std::string name, std::string prefix, std::int32_t priority,
                                  lua::ProtectedFunction handler)
{
    removeSource(name);
    // The array context is read now, so a later setArrayContext does not reach this source.
    auto source = std::make_shared<res::LuaSource>(arrayContext, std::move(handler));
    mountSource(std::move(name), std::move(prefix), priority, std::move(source));
}

void ResourceLoader::addPackageSource(std::string name, std::string prefix, std::int32_t priority, std::string path)
{
    removeSource(name);
    auto reader = std::make_unique<PackageReader>();
    reader->open(path); // a failed open still mounts: the source then serves nothing
    auto source = std::make_shared<res::PackageSource>(std::move(reader));
    mountSource(std::move(name), std::move(prefix), priority, std::move(source));
}

void ResourceLoader::addZipSource(std::string name, std::string prefix, std::int32_t priority, std::string path)
{
    removeSource(name);
    auto source = std::make_shared<res::ZipSource>(std::move(path));
    mountSource(std::move(name), std::move(prefix), priority, std::move(source));
}

void ResourceLoader::mountSource(std::string name, std::string prefix, std::int32_t priority,
                                 std::shared_ptr<res::AbstractSource> source)
{
    // The root holds this wrapper, so it orders and removes by the prefixer, not by the inner
    // source.
    auto prefixer = std::make_shared<res::SourcePrefixer>(std::move(source), std::move(prefix));
    // operator[] overwrites the record of an earlier mount under this name.
    mountedSources[name] = prefixer;
    root->addSource(std::move(prefixer), priority, std::move(name));
}

void ResourceLoader::removeSource(std::string name)
{
    if (std::shared_ptr<res::AbstractSource> source = root->findSource(name))
        root->removeSource(source.get());
}

void ResourceLoader::clearSources()
{
    // The game's own entry is the first one with the empty name; holding it across
    // removeAllSources keeps it alive, and it returns at priority 0 whatever its priority was.
    std::shared_ptr<res::AbstractSource> keep = root->findSource("");
    root->removeAllSources();
    mountedSources.clear();
    if (keep)
        root->addSource(std::move(keep), 0, "");
}

void ResourceLoader::removeAllSources()
{
    // Take the map first: releasing a source may run code that reaches the loader again.
    auto sources = std::move(mountedSources);
    // A moved-from map is valid but unspecified; clear makes it empty for certain.
    mountedSources.clear();
    // An entry already taken out of the root by name is not found there, so its removal does
    // nothing.
    for (const auto& [name, source] : sources)
        root->removeSource(source.get());
}

void ResourceLoader::setSourceOrder(std::string name, std::int32_t priority)
{
    if (std::shared_ptr<res::AbstractSource> source = root->findSource(name))
        root->setSourcePriority(source.get(), priority);
}

std::int32_t ResourceLoader::getSourcePriority(std::string name) const
{
    std::shared_ptr<res::AbstractSource> source = root->findSource(name);
    // A known entry at priority 0 and an unknown name both give 0.
    return source ? root->getSourcePriority(source.get()) : 0;
}

bool ResourceLoader::hasSource(std::string name) const
{
    return root->findSource(name) != nullptr;
}

res::AbstractSource* ResourceLoader::getSource() const
{
    return root;
}

void ResourceLoader::setArrayContext(ArrayContext* context)
{
    arrayContext = context;
}

ArrayContext* ResourceLoader::getArrayContext() const
{
    return arrayContext;
}

void ResourceLoader::setExternalAssetPath(std::string path)
{
    externalAssetPath = std::move(path);
}

const std::string& ResourceLoader::getExternalAssetPath() const
{
    return externalAssetPath;
}

void ResourceLoader::setCoalescenceSettings(const fs::DirectoryObserver::CoalescenceSettings& settings)
{
    coalescenceSettings = settings;
    // Starts from the root, so directories mounted by anyone get the settings.
    applyCoalescenceSettings(root);
}

fs::DirectoryObserver::CoalescenceSettings ResourceLoader::getCoalescenceSettings() const
{
    return coalescenceSettings;
}

void ResourceLoader::applyCoalescenceSettings(res::AbstractSource* source)
{
    // Recurses through aggregators and prefixers; any other kind of source is left alone.
    if (auto* directory = dynamic_cast<res::DirectorySource*>(source))
        directory->setCoalescenceSettings(coalescenceSettings);
    else if (auto* aggregator = dynamic_cast<res::SourceAggregator*>(source))
    {
        for (const auto& child : aggregator->getSources())
            applyCoalescenceSettings(child.get());
    }
    else if (auto* prefixer = dynamic_cast<res::SourcePrefixer*>(source))
    {
        if (std::shared_ptr<res::AbstractSource> inner = prefixer->getSource())
            applyCoalescenceSettings(inner.get());
    }
}

} // namespace kvn
