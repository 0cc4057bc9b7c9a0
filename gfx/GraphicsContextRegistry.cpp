/*
 * Keeps the shared table of managers. bind fills the lowest empty slot under the mutex and returns
 * its index, get reads a slot without locking, and unbind empties a slot under the mutex so a
 * later bind can reuse it.
 */
#include "gfx/GraphicsContextRegistry.hpp"

#include <stdexcept>

std::mutex GraphicsContextRegistry::mutex;
std::array<std::atomic<kvn::GraphicsManager*>, GraphicsContextRegistry::SLOTS> GraphicsContextRegistry::slots{};

std::int32_t GraphicsContextRegistry::bind(kvn::GraphicsManager* manager)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (std::int32_t i = 0; i < SLOTS; ++i)
    {
        // The mutex already orders writers, so a relaxed read suffices here; the release store
        // pairs with get's acquire load.
        if (slots[i].load(std::memory_order_relaxed) == nullptr)
        {
            slots[i].store(manager, std::memory_order_release);
            return i;
        }
    }
    throw std::runtime_error("Failed to bind graphics context");
}

kvn::GraphicsManager* GraphicsContextRegistry::get(std::int32_t index) noexcept
{
    if (index < 0 || index >= SLOTS)
        return nullptr;
    return slots[index].load(std::memory_order_acquire);
}

void GraphicsContextRegistry::unbind(std::int32_t index)
{
    if (index < 0 || index >= SLOTS)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    slots[index].store(nullptr, std::memory_order_release);
}
