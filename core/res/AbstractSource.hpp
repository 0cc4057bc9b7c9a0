#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/System/InputStream.hpp>

#include "core/CallbackManager.hpp"
#include "core/res/ResourcePath.hpp"

namespace res
{

// Flags of AbstractSource::list.
enum ListFlags : std::uint32_t
{
    FILES = 1,       // include resources (files)
    DIRECTORIES = 2, // include directories
    RECURSIVE = 4,   // every level below the path, relative to it, joined with '/'
    SORTED = 8,      // byte order (how much is sorted is up to each source)
    FULL_PATH = 16   // the listed path joined in front, normalised
};

// A node of the resource tree: a directory, package, zip archive, Lua-served resources, or an
// aggregator/prefixer over other sources. Sources are made with std::make_shared and never
// copied. Nothing here locks: sources are used from the thread that owns their application.
class AbstractSource
{
public:
    using EventManager = CallbackManager<ResourceEvent>;
    using Listener = std::function<void(ResourceEvent)>;

    AbstractSource();
    virtual ~AbstractSource();
    AbstractSource(const AbstractSource&) = delete;
    AbstractSource& operator=(const AbstractSource&) = delete;

    // Replaces out with the resource's bytes; false when the source does not have it or cannot
    // read it (out is then unspecified).
    virtual bool load(const std::string& path, std::vector<char>& out) = 0;
    // load() for a prefix: out's size on entry is the number of leading bytes wanted. The base
    // loads everything and cuts it.
    virtual bool loadPartial(const std::string& path, std::vector<char>& out);
    // A readable, seekable stream over the resource, or null. The base loads the resource into
    // an OwningMemoryStream.
    virtual std::unique_ptr<sf::InputStream> open(const std::string& path);
    virtual bool exists(const std::string& path) = 0;
    // Resource paths below path, chosen and shaped by ListFlags; a path that names nothing
    // gives an empty list.
    virtual std::vector<std::string> list(std::string path, std::uint32_t flags) = 0;
    // The file-system path that holds the resource, or empty (the base's answer).
    virtual std::string getSystemPath(const std::string& path);
    // Fires the changes noticed since the last poll (the base notices none).
    virtual void poll();

    // Registers a listener for the event kinds in mask. Dropping the returned value leaves the
    // listener registered; keep it in a ScopedSubscription to tie the listener to an owner.
    EventManager::Subscription addListener(Listener callback, std::uint32_t mask, std::int32_t priority);
    // Calls every listener whose mask shares a bit with the event's kind, each with its own copy.
    // A listener's exception propagates to the caller.
    void fireEvent(ResourceEvent event);

private:
    EventManager listeners;
};

} // namespace res
