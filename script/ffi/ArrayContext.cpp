/*
 * Keeps per-game stores of zero-filled byte arrays, plus the exported C functions that reach them
 * by integer ids. A context claims a slot in a fixed table of 256 atomic pointers when built and
 * empties it when destroyed. Lookups read the slot with an acquire load and take no lock. Each
 * exported function resolves its context through findForScript, which gives null for a bad id and
 * limits how often that is reported. The functions that can throw run inside guarded. Array bytes
 * come from calloc and are freed by the entry's deleter when the entry leaves the map.
 */
#include "script/ffi/ArrayContext.hpp"

#include <array>
#include <atomic>
#include <limits>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>

#include "core/Error.hpp"
#include "script/ffi/FFIGuard.hpp"

namespace
{
    // The process-wide table. Slots are written under the mutex and read without it.
    std::mutex tableMutex;
    std::array<std::atomic<ArrayContext*>, ArrayContext::MaxContexts> slots{};

    std::string invalidContextMessage(std::int32_t id)
    {
        return "Attempt to access invalid array context " + std::to_string(id);
    }

    // The context named by a script, or a report and null. Scripts that loop over a bad id call
    // this millions of times: the last few (function, id) pairs this thread reported are
    // remembered, so a repeat costs no text and no lock.
    ArrayContext* findForScript(const char* function, std::int32_t id) noexcept
    {
        ArrayContext* context = ArrayContext::find(id);
        if (context != nullptr)
            return context;
        struct Reported
        {
            const char* function = nullptr;
            std::int32_t id = 0;
        };
        // The ring is per thread, so it needs no lock. The function name is compared by pointer,
        // not by text.
        thread_local std::array<Reported, 8> recent{};
        thread_local std::size_t next = 0;
        for (const Reported& r : recent)
            if (r.function == function && r.id == id)
                return nullptr;
        recent[next] = Reported{function, id};
        next = (next + 1) % recent.size();
        // Building the message can throw std::bad_alloc before reportOnce is entered, and this
        // function is noexcept, so the failure is swallowed here.
        try
        {
            kvn::ffi::reportOnce(function, invalidContextMessage(id));
        }
        catch (...)
        {
        }
        return nullptr;
    }
}

ArrayContext::ArrayContext()
{
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        for (int slot = 0; slot < MaxContexts; ++slot)
        {
            // A relaxed load is enough here because every writer of a slot holds the mutex.
            if (slots[slot].load(std::memory_order_relaxed) == nullptr)
            {
                id = slot;
                // The release store pairs with the acquire load in find, so a thread that finds
                // this pointer also sees the id written above.
                slots[slot].store(this, std::memory_order_release);
                break;
            }
        }
    }
    // id is still -1 only when the loop found no free slot.
    if (id < 0)
        throw std::runtime_error("Failed to create array context");
    logger.trace("ArrayContext created: id = {}", id);
}

ArrayContext::~ArrayContext()
{
    std::lock_guard<std::mutex> lock(tableMutex);
    slots[id].store(nullptr, std::memory_order_release);
    logger.trace("ArrayContext deleted: id = {}", id);
}

ArrayContext* ArrayContext::find(std::int32_t id) noexcept
{
    // A negative id turns into a value of at least 2147483648, so one comparison rejects it along
    // with 256 and above. For example, -1 becomes 4294967295.
    const auto slot = static_cast<std::uint32_t>(id);
    if (slot >= static_cast<std::uint32_t>(MaxContexts))
        return nullptr;
    return slots[slot].load(std::memory_order_acquire);
}

ArrayContext& ArrayContext::get(std::int32_t id)
{
    ArrayContext* context = find(id);
    if (context == nullptr)
        throw Error(invalidContextMessage(id));
    return *context;
}

std::int32_t ArrayContext::createArray(std::int32_t size)
{
    if (size < 0)
        throw Error("Invalid array size " + std::to_string(size));

    // Example: lastId 2147483647 makes the next id 0 and sets wrapped. From then on each call
    // steps past ids still present, so with 0 and 1 held the call returns 2.
    const std::int32_t old = lastId;
    if (old == std::numeric_limits<std::int32_t>::max())
    {
        lastId = 0;
        wrapped = true;
    }
    else
    {
        lastId = old + 1;
    }
    if (wrapped)
    {
        while (arrays.find(lastId) != arrays.end())
            lastId = lastId == std::numeric_limits<std::int32_t>::max() ? 0 : lastId + 1;
    }

    // calloc hands out fresh pages already zeroed, so large arrays cost no fill. One byte at
    // least, so that an empty array still has a non-null pointer.
    auto* bytes = static_cast<std::uint8_t*>(std::calloc(size > 0 ? static_cast<std::size_t>(size) : 1, 1));
    if (bytes == nullptr)
        throw std::bad_alloc();
    // The map may move entries when it grows, but only the pointer moves. The bytes stay where
    // calloc put them, so pointers handed out by getArray stay valid.
    ArrayEntry entry;
    entry.data.reset(bytes);
    entry.size = size;
    arrays.emplace(lastId, std::move(entry));
    totalSize += size;
    logger.trace("Array created: ctx = {}, id = {}, size = {}, count = {}", id, lastId, size, arrays.size());
    return lastId;
}

ArrayInfo ArrayContext::getArray(std::int32_t arrayId) const
{
    auto it = arrays.find(arrayId);
    if (it == arrays.end())
        return ArrayInfo{nullptr, 0};
    return ArrayInfo{it->second.data.get(), it->second.size};
}

void ArrayContext::deleteArray(std::int32_t arrayId)
{
    auto it = arrays.find(arrayId);
    if (it == arrays.end())
    {
        logger.trace("Tried to delete non-existing array: ctx = {}, id = {}", id, arrayId);
        return;
    }
    totalSize -= it->second.size;
    arrays.erase(it);
    logger.trace("Array deleted: ctx = {}, id = {}, count = {}", id, arrayId, arrays.size());
}

bool ArrayContext::isOwned(std::int32_t arrayId) const
{
    auto it = arrays.find(arrayId);
    return it != arrays.end() && it->second.owned;
}

void ArrayContext::setOwnership(std::int32_t arrayId, bool owned)
{
    auto it = arrays.find(arrayId);
    // robin_map iterators give const access through ->second, and value() is the mutable
    // reference.
    if (it != arrays.end())
        it.value().owned = owned;
}

void ArrayContext::clear()
{
    // Erasing the entries frees every array's bytes through FreeBytes.
    arrays.clear();
    lastId = 0;
    wrapped = false;
    totalSize = 0;
}

// ---- exported functions ----

extern "C" KVNC_API std::int32_t kvnC_array_new(std::int32_t context, std::int32_t size)
{
    // Returns -1 for an unknown context, a negative size or a failed allocation; guarded reports
    // the last two.
    return kvn::ffi::guarded("kvnC_array_new", std::int32_t{-1}, [&]() -> std::int32_t {
        ArrayContext* ctx = findForScript("kvnC_array_new", context);
        if (ctx == nullptr)
            return -1;
        return ctx->createArray(size);
    });
}

extern "C" KVNC_API ArrayInfo kvnC_array_getArrayInfo(std::int32_t context, std::int32_t array)
{
    // Nothing below throws: a hash lookup by integer.
    ArrayContext* ctx = findForScript("kvnC_array_getArrayInfo", context);
    if (ctx == nullptr)
        return ArrayInfo{nullptr, 0};
    return ctx->getArray(array);
}

extern "C" KVNC_API bool kvnC_array_isOwned(std::int32_t context, std::int32_t array)
{
    ArrayContext* ctx = findForScript("kvnC_array_isOwned", context);
    return ctx != nullptr && ctx->isOwned(array);
}

extern "C" KVNC_API void kvnC_array_setOwnership(std::int32_t context, std::int32_t array, bool owned)
{
    if (ArrayContext* ctx = findForScript("kvnC_array_setOwnership", context))
        ctx->setOwnership(array, owned);
}

extern "C" KVNC_API void kvnC_array_delete(std::uint64_t handle)
{
    kvn::ffi::guardedVoid("kvnC_array_delete", [&]() {
        // The low 32 bits name the context and the high 32 bits the array. For example, handle
        // 0x0000000500000003 gives context 3 and array 5.
        const auto context = static_cast<std::int32_t>(static_cast<std::uint32_t>(handle & 0xFFFFFFFFu));
        const auto array = static_cast<std::int32_t>(static_cast<std::uint32_t>(handle >> 32));
        if (ArrayContext* ctx = findForScript("kvnC_array_delete", context))
            ctx->deleteArray(array);
    });
}
