/*
 * Implements the empty NullConfig source and the layered ConfigAggregator. The aggregator keeps
 * its layers sorted by ascending priority after each addition or priority change, and reads ask
 * them front to back. Writes go only to a raw, non-owning writable pointer, which always names a
 * current layer and is cleared when that layer leaves.
 */
#include "core/cfg/ConfigSource.hpp"

#include <algorithm>

namespace cfg
{

ConfigSource::~ConfigSource() = default;

Value NullConfig::get(const std::string&)
{
    // A Config reading this gets "" and does not run its fallback, which answers only Undefined.
    return Value(Value::Empty, std::string());
}

void NullConfig::set(const std::string&, Value) {}

ConfigAggregator::ConfigAggregator() = default;

ConfigAggregator::~ConfigAggregator() = default;

void ConfigAggregator::addSource(std::shared_ptr<ConfigSource> source, std::int32_t priority)
{
    // Duplicates are found by pointer, so re-adding a source keeps its first priority.
    if (!source || hasSource(source.get()))
        return;
    layers.push_back(Layer{std::move(source), priority});
    // Stable sorting keeps addition order among equal priorities: A(0), B(5), C(0) are asked A, C,
    // B.
    sortLayers();
}

void ConfigAggregator::setWritableSource(ConfigSource* source)
{
    if (!source)
        writable = nullptr;
    else if (hasSource(source))
        writable = source;
}

ConfigSource* ConfigAggregator::getWritableSource() const
{
    return writable;
}

void ConfigAggregator::removeSource(const ConfigSource* source)
{
    auto it = std::find_if(layers.begin(), layers.end(), [&](const Layer& l) { return l.source.get() == source; });
    if (it == layers.end())
        return;
    // Cleared before the erase, because the layer's shared_ptr may be the last owner, and erasing
    // it would leave writable pointing at a destroyed source.
    if (writable == source)
        writable = nullptr;
    layers.erase(it);
}

void ConfigAggregator::setPriority(const ConfigSource* source, std::int32_t priority)
{
    for (auto& layer : layers)
    {
        if (layer.source.get() == source)
        {
            layer.priority = priority;
            sortLayers();
            return;
        }
    }
}

std::int32_t ConfigAggregator::getPriority(const ConfigSource* source) const
{
    for (const auto& layer : layers)
        if (layer.source.get() == source)
            return layer.priority;
    return 0;
}

bool ConfigAggregator::hasSource(const ConfigSource* source) const
{
    // indexOf answers the layer count for a miss, so any smaller index means the source is found.
    return indexOf(source) < layers.size();
}

std::size_t ConfigAggregator::indexOf(const ConfigSource* source) const
{
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].source.get() == source)
            return i;
    return layers.size();
}

void ConfigAggregator::clear()
{
    layers.clear();
    writable = nullptr;
}

Value ConfigAggregator::get(const std::string& name)
{
    for (const auto& layer : layers)
    {
        Value value = layer.source->get(name);
        if (value.type != Value::Undefined)
            return value;
    }
    // No layer answered, so the result is Undefined, which lets the owning Config's fallback run.
    return Value();
}

void ConfigAggregator::set(const std::string& name, Value value)
{
    if (writable)
        writable->set(name, std::move(value));
}

void ConfigAggregator::sortLayers()
{
    std::stable_sort(layers.begin(), layers.end(),
                     [](const Layer& a, const Layer& b) { return a.priority < b.priority; });
}

} // namespace cfg
