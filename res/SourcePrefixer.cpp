/*
 * Maps paths between the outer tree and one inner source mounted under a prefix. resolve
 * normalises a request path, rejects it unless it starts with the prefix, and strips the prefix
 * before the inner call; list also produces the directory levels leading down to the mount when
 * the listed directory lies above it. Inner events are re-fired with the prefix in front through a
 * listener watching a weak pointer to self.
 */
#include "res/SourcePrefixer.hpp"

#include <algorithm>
#include <utility>

#include "core/Strings.hpp"
#include "core/res/ResourcePath.hpp"

namespace res
{

SourcePrefixer::SourcePrefixer(std::shared_ptr<AbstractSource> inner, std::string newPrefix)
    : self(std::make_shared<SourcePrefixer*>(this))
{
    setPrefix(std::move(newPrefix));
    setSource(std::move(inner));
}

SourcePrefixer::~SourcePrefixer()
{
    self.reset();
    subscription.reset();
}

void SourcePrefixer::setPrefix(std::string newPrefix)
{
    // The trailing slash keeps a prefix "mods" from matching "modsextra/a".
    prefix = newPrefix.empty() ? std::string() : normalizePath(std::move(newPrefix) + "/");
}

void SourcePrefixer::setSource(std::shared_ptr<AbstractSource> inner)
{
    EventManager::ScopedSubscription next;
    if (inner)
    {
        std::weak_ptr<SourcePrefixer*> weak = self;
        next = inner->addListener(
            [weak](ResourceEvent event) {
                if (auto prefixer = weak.lock())
                    (*prefixer)->fireEvent(ResourceEvent(event.kind, (*prefixer)->prefix + event.path));
            },
            0x7FFFFFFF, 0);
    }
    // The new listener stands before the old one goes.
    subscription = std::move(next);
    source = std::move(inner);
}

std::string SourcePrefixer::stripPrefix(const std::string& path) const
{
    // min keeps substr in range: a path shorter than the prefix gives an empty string instead of
    // throwing.
    return path.substr(std::min(prefix.size(), path.size()));
}

bool SourcePrefixer::containsPath(const std::string& path) const
{
    return prefix.empty() || startsWith(path, prefix);
}

bool SourcePrefixer::isBelowPath(const std::string& path) const
{
    return startsWith(prefix, path);
}

bool SourcePrefixer::resolve(const std::string& path, std::string& inner) const
{
    if (!source)
        return false;
    inner = normalizePath(path);
    if (!containsPath(inner))
        return false;
    // "mods/a.png" under prefix "mods/" reaches the inner source as "a.png"; an empty prefix
    // erases nothing.
    inner.erase(0, prefix.size());
    return true;
}

bool SourcePrefixer::load(const std::string& path, std::vector<char>& out)
{
    std::string inner;
    return resolve(path, inner) && source->load(inner, out);
}

bool SourcePrefixer::loadPartial(const std::string& path, std::vector<char>& out)
{
    std::string inner;
    return resolve(path, inner) && source->loadPartial(inner, out);
}

std::unique_ptr<sf::InputStream> SourcePrefixer::open(const std::string& path)
{
    std::string inner;
    return resolve(path, inner) ? source->open(inner) : nullptr;
}

bool SourcePrefixer::exists(const std::string& path)
{
    std::string inner;
    return resolve(path, inner) && source->exists(inner);
}

std::string SourcePrefixer::getSystemPath(const std::string& path)
{
    std::string inner;
    return resolve(path, inner) ? source->getSystemPath(inner) : std::string();
}

std::vector<std::string> SourcePrefixer::list(std::string path, std::uint32_t flags)
{
    std::vector<std::string> result;
    if (!source)
        return result;
    const std::string dir = normalizePath(std::move(path) + "/");
    const bool fullPath = (flags & FULL_PATH) != 0;

    if (containsPath(dir))
    {
        // The listed directory lies inside the mount.
        result = source->list(dir.substr(prefix.size()), flags & ~std::uint32_t(FULL_PATH));
        if (fullPath)
            for (std::string& entry : result)
                entry.insert(0, dir);
        return result;
    }
    if (!isBelowPath(dir))
        return result;

    // The mount lies below the listed directory: its levels between the two are directories.
    const std::string below = prefix.substr(dir.size());
    if (flags & DIRECTORIES)
    {
        // Prefix "a/b/c/" listed at "a/" gives below "b/c/": DIRECTORIES yields "b", and with
        // RECURSIVE also "b/c".
        for (std::size_t slash = below.find('/'); slash != std::string::npos; slash = below.find('/', slash + 1))
        {
            const std::string level = below.substr(0, slash);
            result.push_back(fullPath ? dir + level : level);
            if (!(flags & RECURSIVE))
                break;
        }
    }
    if (flags & RECURSIVE)
    {
        // The whole inner tree is listed from its root and placed under the mount, relative to dir
        // unless FULL_PATH.
        const std::string& lead = fullPath ? prefix : below;
        for (std::string& entry : source->list("", flags))
            result.push_back(lead + entry);
    }
    return result;
}

void SourcePrefixer::poll()
{
    if (source)
        source->poll();
}

} // namespace res
