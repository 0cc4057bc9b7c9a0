#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/cfg/Value.hpp"

namespace cfg
{

// Answers reads of named settings and accepts writes by name.
class ConfigSource
{
public:
    virtual ~ConfigSource();
    virtual Value get(const std::string& name) = 0;
    virtual void set(const std::string& name, Value value) = 0;
};

// Holds nothing: every read answers Empty (which ends a search), every write is dropped.
class NullConfig : public ConfigSource
{
public:
    Value get(const std::string& name) override;
    void set(const std::string& name, Value value) override;
};

// Stacks layers by ascending priority (equal priorities in order of addition). A read answers the
// first layer's answer that is not Undefined; a write goes to the one writable layer, or is lost
// when there is none. No locks: used on the thread of the Config that owns it.
class ConfigAggregator : public ConfigSource
{
public:
    ConfigAggregator();
    ~ConfigAggregator() override;

    // A null source, or one that already is a layer, changes nothing.
    void addSource(std::shared_ptr<ConfigSource> source, std::int32_t priority);
    // Null clears the choice; a source that is not a layer is ignored.
    void setWritableSource(ConfigSource* source);
    ConfigSource* getWritableSource() const;

    // Removes the layer (and the writable choice when it was that layer).
    void removeSource(const ConfigSource* source);
    // Changes a layer's priority and sorts again (stable).
    void setPriority(const ConfigSource* source, std::int32_t priority);
    // 0 for a source that is not a layer.
    std::int32_t getPriority(const ConfigSource* source) const;
    bool hasSource(const ConfigSource* source) const;
    // Position in the asking order; the number of layers for a source that is not a layer.
    std::size_t indexOf(const ConfigSource* source) const;
    // Removes every layer and the writable choice.
    void clear();

    Value get(const std::string& name) override;
    void set(const std::string& name, Value value) override;

private:
    struct Layer
    {
        std::shared_ptr<ConfigSource> source;
        std::int32_t priority;
    };
    void sortLayers();

    std::vector<Layer> layers;
    ConfigSource* writable = nullptr;
};

} // namespace cfg
