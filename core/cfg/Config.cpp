/*
 * Reads go from a typed getter through cachedRead to fetch, which asks the source and then the
 * fallback; the text is converted and stored per key id in the matching cache. Writes go to the
 * source and drop or refresh the cached values of the same id, so later reads see them. Because a
 * NullConfig stands in for a missing source, source is never null once constructed.
 */
#include "core/cfg/Config.hpp"

namespace cfg
{

Config::Config()
{
    setSource(nullptr);
    fallback = [](const std::string&) { return Value(); };
}

Config::~Config() = default;

void Config::setSource(std::shared_ptr<ConfigSource> newSource)
{
    hasSource = newSource != nullptr;
    source = hasSource ? std::move(newSource) : std::make_shared<NullConfig>();
}

std::shared_ptr<ConfigSource> Config::getSource() const
{
    return hasSource ? source : nullptr;
}

void Config::setFallback(Fallback newFallback)
{
    fallback = std::move(newFallback);
}

Config::Fallback Config::getFallback() const
{
    return fallback;
}

Value Config::fetch(const std::string& name) const
{
    Value value = source->get(name);
    // A fallback set to an empty function fails the bool test and is skipped; an Empty answer,
    // unlike Undefined, never reaches the fallback.
    if (value.type == Value::Undefined && fallback)
        value = fallback(name);
    return value;
}

template <typename T, typename Convert>
T Config::cachedRead(ValueCache<T>& cache, const Key& key, Convert convert) const
{
    {
        auto& entry = cache.entry(key.getId());
        // A valid entry answers without asking the source, even after setSource; only invalidate,
        // clearCache or a write drops it.
        if (entry.valid)
            return entry.value;
    }
    // The entry is looked up again after asking the source: a map entry reference does not
    // survive insertions, and a source that throws leaves the entry not valid.
    T value = convert(fetch(key.getName()).text);
    auto& entry = cache.entry(key.getId());
    entry.value = value;
    entry.valid = true;
    return value;
}

std::string Config::getString(const Key& key) const
{
    return cachedRead(stringCache, key, [](const std::string& text) { return text; });
}

bool Config::getBool(const Key& key) const
{
    return cachedRead(boolCache, key, textToBool);
}

std::uint64_t Config::getUInt64(const Key& key) const
{
    return cachedRead(uint64Cache, key, textToUInt64);
}

double Config::getDouble(const Key& key) const
{
    return cachedRead(doubleCache, key, textToDouble);
}

std::string Config::getString(const std::string& name) const
{
    return fetch(name).text;
}

bool Config::getBool(const std::string& name) const
{
    return textToBool(fetch(name).text);
}

std::uint64_t Config::getUInt64(const std::string& name) const
{
    return textToUInt64(fetch(name).text);
}

double Config::getDouble(const std::string& name) const
{
    return textToDouble(fetch(name).text);
}

sf::Color Config::getColor(const ColorKey& key) const
{
    // Only the low 8 bits count: 300 (0x12C) gives 44.
    auto component = [&](const Key& k) { return sf::Uint8(getUInt64(k) & 0xFF); };
    // The length itself goes through the uint64 cache; a length of 2 or 5 gives opaque black.
    switch (getUInt64(key.length))
    {
    case 4:
        return sf::Color(component(key.red), component(key.green), component(key.blue), component(key.alpha));
    case 3:
        return sf::Color(component(key.red), component(key.green), component(key.blue), 255);
    default:
        return sf::Color(0, 0, 0, 255);
    }
}

sf::Vector2f Config::getVector2f(const Vector2fKey& key) const
{
    if (getUInt64(key.length) != 2)
        return sf::Vector2f(0.f, 0.f);
    return sf::Vector2f(float(getDouble(key.x)), float(getDouble(key.y)));
}

void Config::setString(const Key& key, const std::string& text)
{
    // Dropping all four caches first means the bool and number entries cannot keep the old value;
    // the string entry is then filled with the new text before the source write.
    invalidate(key.getId());
    auto& entry = stringCache.entry(key.getId());
    entry.value = text;
    entry.valid = true;
    source->set(key.getName(), Value(text));
}

void Config::setString(const std::string& name, const std::string& text)
{
    // When the name has no key, KeyRegistry::find is expected to give NoKeyId, and invalidate then
    // drops nothing.
    invalidate(KeyRegistry::find(name));
    source->set(name, Value(text));
}

void Config::setBool(const std::string& name, bool value)
{
    invalidate(KeyRegistry::find(name));
    source->set(name, Value(value));
}

void Config::setInt(const std::string& name, std::int32_t value)
{
    invalidate(KeyRegistry::find(name));
    source->set(name, Value(value));
}

void Config::setDouble(const std::string& name, double value)
{
    invalidate(KeyRegistry::find(name));
    source->set(name, Value(value));
}

void Config::unset(const std::string& name)
{
    invalidate(KeyRegistry::find(name));
    source->set(name, Value());
}

void Config::invalidate(std::uint32_t id)
{
    if (id == NoKeyId)
        return;
    stringCache.invalidate(id);
    boolCache.invalidate(id);
    uint64Cache.invalidate(id);
    doubleCache.invalidate(id);
}

void Config::clearCache()
{
    stringCache.clear();
    boolCache.clear();
    uint64Cache.clear();
    doubleCache.clear();
}

void Config::setDenseMode(bool dense)
{
    stringCache.setDenseMode(dense);
    boolCache.setDenseMode(dense);
    uint64Cache.setDenseMode(dense);
    doubleCache.setDenseMode(dense);
}

} // namespace cfg
