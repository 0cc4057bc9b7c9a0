/*
 * Builds the keys of composite settings by appending bracketed suffixes to one base name, and
 * declares each base name's type to the key registry. ListKey makes its element and field keys
 * lazily under its mutex and keeps them, so the references it hands out stay valid.
 */
#include "core/cfg/CompositeKeys.hpp"

#include "core/cfg/Config.hpp"

namespace cfg
{

ColorKey::ColorKey(const std::string& name)
    : length(name + "[length]"), red(name + "[0]"), green(name + "[1]"), blue(name + "[2]"), alpha(name + "[3]")
{
    KeyRegistry::declareType(name, "colour");
}

Vector2fKey::Vector2fKey(std::string name) : length(name + "[length]"), x(name + "[0]"), y(name + "[1]")
{
    KeyRegistry::declareType(name, "[x, y]");
}

ListKey::ListKey(std::string name) : name(std::move(name)), lengthKey(this->name + "[length]")
{
    KeyRegistry::declareType(this->name, "list");
}

const Key& ListKey::getElementKey(std::size_t index) const
{
    std::lock_guard lock(mutex);
    // Growing a deque at its end leaves earlier elements in place, so references returned before
    // stay valid; asking for index 3 on an empty store makes keys [0] through [3].
    while (elementKeys.size() <= index)
        elementKeys.emplace_back(name + "[" + std::to_string(elementKeys.size()) + "]");
    return elementKeys[index];
}

const Key& ListKey::getFieldKey(std::size_t index, const std::string& field) const
{
    std::lock_guard lock(mutex);
    // Map nodes do not move either; index 2 with field "name" gives the name plus "[2].name".
    auto it = fieldKeys.find({index, field});
    if (it == fieldKeys.end())
        it = fieldKeys.try_emplace({index, field}, name + "[" + std::to_string(index) + "]." + field).first;
    return it->second;
}

std::uint64_t ListKey::getLength(const Config& config) const
{
    return config.getUInt64(lengthKey);
}

std::vector<std::string> ListKey::getStrings(const Config& config) const
{
    std::uint64_t length = getLength(config);
    std::vector<std::string> result;
    for (std::uint64_t i = 0; i < length; ++i)
        result.push_back(config.getString(getElementKey(std::size_t(i))));
    return result;
}

} // namespace cfg
