#pragma once

#include <map>
#include <stdexcept>
#include <string>

#include "core/cfg/Config.hpp"

// A source over a plain map that counts how often it is asked, so tests can see whether a read
// was answered by a Config's cache or reached the source.
class FakeSource : public cfg::ConfigSource
{
public:
    cfg::Value get(const std::string& name) override
    {
        ++gets[name];
        if (throwOnGet)
            throw std::runtime_error("source failed");
        auto it = values.find(name);
        return it == values.end() ? cfg::Value() : it->second;
    }

    void set(const std::string& name, cfg::Value value) override { values[name] = std::move(value); }

    int getCount(const std::string& name) const
    {
        auto it = gets.find(name);
        return it == gets.end() ? 0 : it->second;
    }

    std::map<std::string, cfg::Value> values;
    std::map<std::string, int> gets;
    bool throwOnGet = false;
};
