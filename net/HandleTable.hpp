#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

// Objects owned under small integer handles: a handle is a slot index from 0. add() takes the
// lowest empty slot or appends one. Scripts see only the slot index; inside the engine each
// occupied slot also carries a generation, a number taken from a table-wide counter whenever an
// object enters the slot, so a holder of a handle can tell the object it meant from a later one
// that reuses the slot. Generation 0 never names an object. Game thread only.
template <class T> class HandleTable
{
public:
    int add(std::unique_ptr<T> object)
    {
        std::size_t index = 0;
        while (index < slots.size() && slots[index].object)
            ++index;
        if (index == slots.size())
            slots.emplace_back();
        slots[index].object = std::move(object);
        slots[index].generation = ++lastGeneration;
        return static_cast<int>(index);
    }

    bool contains(int handle) const
    {
        return handle >= 0 && static_cast<std::size_t>(handle) < slots.size() && slots[handle].object;
    }

    // True when the handle holds the very object that had this generation.
    bool contains(int handle, std::uint64_t generation) const
    {
        return generation != 0 && contains(handle) && slots[handle].generation == generation;
    }

    // The generation of the object under the handle; 0 when the handle names nothing.
    std::uint64_t getGeneration(int handle) const { return contains(handle) ? slots[handle].generation : 0; }

    // No check: callers test contains() first.
    T* get(int handle) const { return slots[handle].object.get(); }

    // Empties the slot and drops the empty slots at the end; none for an invalid handle.
    std::unique_ptr<T> take(int handle)
    {
        if (!contains(handle))
            return nullptr;
        std::unique_ptr<T> object = std::move(slots[handle].object);
        slots[handle].generation = 0;
        trim();
        return object;
    }

    // Destroys the object; the slot stays (and is not trimmed).
    void destroyInPlace(int handle)
    {
        if (!contains(handle))
            return;
        std::unique_ptr<T> object = std::move(slots[handle].object);
        slots[handle].generation = 0;
        object.reset();
    }

    // Destroys every object in slot order and leaves no slots. The generation counter goes on.
    void clear()
    {
        for (Slot& slot : slots)
        {
            std::unique_ptr<T> object = std::move(slot.object);
            slot.generation = 0;
            object.reset();
        }
        slots.clear();
    }

    std::size_t getSlotCount() const { return slots.size(); }

private:
    struct Slot
    {
        std::unique_ptr<T> object;
        std::uint64_t generation = 0;
    };

    void trim()
    {
        while (!slots.empty() && !slots.back().object)
            slots.pop_back();
    }

    std::vector<Slot> slots;
    std::uint64_t lastGeneration = 0;
};

} // namespace kvn
