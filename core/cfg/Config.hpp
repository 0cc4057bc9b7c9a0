#pragma once

// Everything a component needs to read and write settings: keys, values, sources (layers,
// aggregator, JSON layer) and the front end cfg::Config.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <SFML/Graphics/Color.hpp>
#include <SFML/System/Vector2.hpp>

#include "core/cfg/CompositeKeys.hpp"
#include "core/cfg/ConfigSource.hpp"
#include "core/cfg/JSONConfig.hpp"
#include "core/cfg/Key.hpp"
#include "core/cfg/Value.hpp"
#include "core/cfg/ValueCache.hpp"

namespace cfg
{

// The settings front end: reads a source by name, converts the text to the getter's type and
// caches the result per key id, so a component may read its settings every frame. There are no
// defaults: a setting no layer holds reads as "", false, 0 and 0.0 (and that answer is cached
// too). Not thread-safe: each application object owns its own Config and uses it on its thread.
class Config
{
public:
    using Fallback = std::function<Value(const std::string&)>;

    Config();
    virtual ~Config();
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    // Null installs a NullConfig of the Config's own (and getSource answers null again).
    // The caches are left as they are.
    void setSource(std::shared_ptr<ConfigSource> source);
    std::shared_ptr<ConfigSource> getSource() const;

    // Asked when the source answers Undefined; the default answers Undefined.
    void setFallback(Fallback fallback);
    Fallback getFallback() const;

    // Cached reads by key. Exceptions of the source (malformed names) pass through and leave the
    // entry not valid.
    std::string getString(const Key& key) const;
    bool getBool(const Key& key) const;
    std::uint64_t getUInt64(const Key& key) const;
    double getDouble(const Key& key) const;

    // Uncached reads by name (the script side).
    std::string getString(const std::string& name) const;
    bool getBool(const std::string& name) const;
    std::uint64_t getUInt64(const std::string& name) const;
    double getDouble(const std::string& name) const;

    // [r, g, b, a] or [r, g, b] (alpha 255), each element's low 8 bits; anything else is opaque
    // black.
    sf::Color getColor(const ColorKey& key) const;
    // (x, y) when the array has exactly two elements, else (0, 0).
    sf::Vector2f getVector2f(const Vector2fKey& key) const;

    // Writes through the source (to its writable layer). The key form also fills the string
    // cache with the text; the name forms only drop the name's cached values.
    void setString(const Key& key, const std::string& text);
    void setString(const std::string& name, const std::string& text);
    void setBool(const std::string& name, bool value);
    void setInt(const std::string& name, std::int32_t value);
    void setDouble(const std::string& name, double value);
    // Writes Undefined (JSON null), so reads fall through to the next layer.
    void unset(const std::string& name);

    // Drops the cached values of the id from all four caches (NoKeyId is ignored).
    void invalidate(std::uint32_t id);
    // Drops every cached value; the caches keep their modes.
    void clearCache();

    ValueCache<std::string>& getStringCache() { return stringCache; }
    ValueCache<bool>& getBoolCache() { return boolCache; }
    ValueCache<std::uint64_t>& getUInt64Cache() { return uint64Cache; }
    ValueCache<double>& getDoubleCache() { return doubleCache; }
    // Switches all four caches at once.
    void setDenseMode(bool dense);

private:
    Value fetch(const std::string& name) const;
    template <typename T, typename Convert>
    T cachedRead(ValueCache<T>& cache, const Key& key, Convert convert) const;

    bool hasSource = false;
    std::shared_ptr<ConfigSource> source;
    Fallback fallback;
    mutable ValueCache<std::string> stringCache;
    mutable ValueCache<bool> boolCache;
    mutable ValueCache<std::uint64_t> uint64Cache;
    mutable ValueCache<double> doubleCache;
};

} // namespace cfg
