#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <tsl/robin_map.h>

#include "core/Logger.hpp"
#include "ffi/kvn_array.h" // ArrayInfo and the exported kvnC_array_ functions

// One game's store of zero-filled byte arrays, addressed by 32-bit ids, through which scripts
// and engine components exchange bulk bytes without copies. Every live context occupies one of
// 256 slots of a process-wide table; the slot number is its id, which scripts pass to the
// kvnC_array_ functions.
//
// A context and its arrays belong to their game's thread and have no lock. The table is shared:
// claims and releases take its mutex, and lookups read the slot atomically, so any thread may
// look up a context while other games come and go.
struct ArrayEntry
{
    struct FreeBytes
    {
        void operator()(std::uint8_t* bytes) const noexcept { std::free(bytes); }
    };

    std::unique_ptr<std::uint8_t[], FreeBytes> data; // never moves while the entry exists
    std::int32_t size = 0;
    bool owned = false; // kept for scripts; the engine never reads it
};

class ArrayContext
{
public:
    static constexpr int MaxContexts = 256;

    // Claims the first free slot; throws std::runtime_error "Failed to create array context"
    // when all 256 are taken.
    ArrayContext();
    ~ArrayContext();
    ArrayContext(const ArrayContext&) = delete;
    ArrayContext& operator=(const ArrayContext&) = delete;

    // The live context of the slot; throws Error "Attempt to access invalid array context <id>".
    static ArrayContext& get(std::int32_t id);
    // The same without throwing: null for an id naming no live context.
    static ArrayContext* find(std::int32_t id) noexcept;

    std::int32_t getId() const { return id; }

    // A new zero-filled array of the given size; its id. Ids start at 1, rise by one per array
    // and wrap from 2147483647 to 0, after which ids in use are skipped. Throws Error for a
    // negative size (no id is used up) and std::bad_alloc when the bytes cannot be had (that id
    // is skipped).
    std::int32_t createArray(std::int32_t size);
    // {data, size}, or {null, 0} when the context holds no such array.
    ArrayInfo getArray(std::int32_t arrayId) const;
    // Removes the array, or logs (trace) that there is none.
    void deleteArray(std::int32_t arrayId);
    bool isOwned(std::int32_t arrayId) const;
    void setOwnership(std::int32_t arrayId, bool owned);
    // The sum of the sizes of all arrays, in bytes.
    std::int64_t getTotalSize() const { return totalSize; }
    // Removes every array; ids start again at 1.
    void clear();

private:
    friend struct ArrayContextTestAccess;

    std::int32_t id = -1;
    std::int32_t lastId = 0;
    bool wrapped = false;
    tsl::robin_map<std::int32_t, ArrayEntry> arrays;
    std::int64_t totalSize = 0;
    Logger logger{"ArrayContext"};
};
