#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include <tsl/robin_map.h>

namespace cfg
{

// Per-type cache of converted setting values, indexed by key id: a hash map (the default) or,
// in dense mode, a vector indexed by id. An entry that is not valid holds the zero value.
template <typename T> class ValueCache
{
public:
    struct Entry
    {
        bool valid = false;
        T value{};
    };

    bool isDenseMode() const { return dense; }

    // Moves the entries into the storage of the chosen mode.
    void setDenseMode(bool enable)
    {
        if (enable == dense)
            return;
        if (enable)
        {
            for (auto& [id, entry] : map)
            {
                if (vector.size() <= id)
                    vector.resize(std::size_t(id) + 1);
                vector[id] = entry;
            }
            map = {};
        }
        else
        {
            for (std::size_t id = 0; id < vector.size(); ++id)
                if (vector[id].valid)
                    map[std::uint32_t(id)] = std::move(vector[id]);
            std::vector<Entry>().swap(vector);
        }
        dense = enable;
    }

    // The entry for the id, created (not valid) when missing.
    Entry& entry(std::uint32_t id)
    {
        if (dense)
        {
            if (vector.size() <= id)
                vector.resize(std::size_t(id) + 1);
            return vector[id];
        }
        return map[id];
    }

    // The entry for the id when it exists, without creating it.
    const Entry* find(std::uint32_t id) const
    {
        if (dense)
            return id < vector.size() ? &vector[id] : nullptr;
        auto it = map.find(id);
        return it == map.end() ? nullptr : &it->second;
    }

    void invalidate(std::uint32_t id)
    {
        if (dense)
            entry(id) = Entry{};
        else
            map.erase(id);
    }

    // Drops every entry and releases the storage; the mode stays.
    void clear()
    {
        map = {};
        std::vector<Entry>().swap(vector);
    }

    std::size_t size() const { return dense ? vector.size() : map.size(); }

private:
    bool dense = false;
    tsl::robin_map<std::uint32_t, Entry> map;
    std::vector<Entry> vector;
};

} // namespace cfg
