#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kvn
{
    class GraphicsManager;
}

// The process-wide table through which the exported graphics functions find a game's manager:
// 256 slots, the slot number being the context index scripts pass first. Binding and unbinding
// take the mutex; lookups only read the slot, since a game's own scripts never run while their
// slot changes.
class GraphicsContextRegistry
{
public:
    static constexpr std::int32_t SLOTS = 256;

    // Stores the manager in the lowest free slot and answers its index; throws
    // std::runtime_error "Failed to bind graphics context" when every slot is taken.
    static std::int32_t bind(kvn::GraphicsManager* manager);
    // The slot's manager; null for an empty slot or an index outside 0..255.
    static kvn::GraphicsManager* get(std::int32_t index) noexcept;
    static void unbind(std::int32_t index);

private:
    static std::mutex mutex;
    static std::array<std::atomic<kvn::GraphicsManager*>, SLOTS> slots;
};
