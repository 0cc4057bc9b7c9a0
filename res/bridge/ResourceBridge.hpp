#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/CallbackManager.hpp"
#include "core/Logger.hpp"
#include "core/res/ResourcePath.hpp"
#include "script/lua/AbstractBridge.hpp"

class ThreadPool;

namespace kvn
{
    class ResourceLoader;
    class AsyncPackageCompiler;
}

namespace lua
{

// The `res` script table: reading, hashing, listing and mounting of resources, and the change
// notices of the resource tree for hot reload. From construction on it listens to the root
// source and merges the kinds of every change per path until a script takes them with
// res.pollChanges; the notices survive script resets.
class ResourceBridge : public AbstractBridge
{
public:
    // Without a package compiler or thread pool: no res.compiler table.
    explicit ResourceBridge(kvn::ResourceLoader& loader);
    ResourceBridge(kvn::ResourceLoader& loader, kvn::AsyncPackageCompiler* compiler, ThreadPool* threadPool);
    ~ResourceBridge() override;
    ResourceBridge(const ResourceBridge&) = delete;
    ResourceBridge& operator=(const ResourceBridge&) = delete;

    void registerFunctions(StateHandle& state) override;

    kvn::ResourceLoader& getLoader() const { return *loader; }
    kvn::AsyncPackageCompiler* getCompiler() const { return compiler; }
    ThreadPool* getThreadPool() const { return threadPool; }

private:
    // res.pollChanges to res.clearSources.
    void registerResourceFunctions(StateHandle& state);
    // res.readAbsolutePathFileToString.
    void registerAbsolutePathFunctions(StateHandle& state);

    void onResourceEvent(const res::ResourceEvent& event);

    // Path -> OR of the event kinds seen since a script last took it.
    std::unordered_map<std::string, std::int32_t> pendingChanges;
    CallbackManager<res::ResourceEvent>::ScopedSubscription subscription;
    kvn::ResourceLoader* loader;
    kvn::AsyncPackageCompiler* compiler = nullptr;
    ThreadPool* threadPool = nullptr;
    Logger logger{"ResourceBridge"};
};

} // namespace lua
