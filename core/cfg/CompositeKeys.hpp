#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/cfg/Key.hpp"

namespace cfg
{

class Config;

// A colour setting stored as a JSON array [r, g, b] or [r, g, b, a]; read with
// Config::getColor.
class ColorKey
{
public:
    explicit ColorKey(const std::string& name);

    TypedKey<std::uint64_t> length; // name + "[length]"
    TypedKey<std::uint64_t> red;    // name + "[0]"
    TypedKey<std::uint64_t> green;  // name + "[1]"
    TypedKey<std::uint64_t> blue;   // name + "[2]"
    TypedKey<std::uint64_t> alpha;  // name + "[3]"
};

// A two-number setting stored as a JSON array [x, y]; read with Config::getVector2f, which
// gives (0, 0) unless the array has exactly two elements.
class Vector2fKey
{
public:
    explicit Vector2fKey(std::string name);

    Key length;             // name + "[length]"
    TypedKey<double> x;     // name + "[0]"
    TypedKey<double> y;     // name + "[1]"
};

// A list setting stored as a JSON array: its length under name + "[length]", entry i under
// name + "[i]", and for lists of records each field under name + "[i]." + field. The per-index
// keys are made on first use and kept (their ids are process-wide anyway). Safe to share between
// threads: the key store is locked.
class ListKey
{
public:
    explicit ListKey(std::string name);
    ListKey(const ListKey&) = delete;
    ListKey& operator=(const ListKey&) = delete;

    const std::string& getName() const { return name; }
    const TypedKey<std::uint64_t>& getLengthKey() const { return lengthKey; }

    // The key of entry i (name + "[i]"); the reference stays valid as long as this object.
    const Key& getElementKey(std::size_t index) const;
    // The key of field `field` of entry i (name + "[i]." + field).
    const Key& getFieldKey(std::size_t index, const std::string& field) const;

    // The list's length (getUInt64 of the length key).
    std::uint64_t getLength(const Config& config) const;
    // Every entry read as text, in order.
    std::vector<std::string> getStrings(const Config& config) const;

private:
    std::string name;
    TypedKey<std::uint64_t> lengthKey;
    mutable std::mutex mutex;
    mutable std::deque<Key> elementKeys;
    mutable std::map<std::pair<std::size_t, std::string>, Key> fieldKeys;
};

} // namespace cfg
