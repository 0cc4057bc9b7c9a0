#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "net/AbstractClient.hpp"
#include "net/HandleTable.hpp"

namespace kvn
{

// The game's message clients under small integer handles (see HandleTable). The game calls
// update() once per tick and clear() at every script reset.
class NetworkClientManager
{
public:
    NetworkClientManager() = default;
    virtual ~NetworkClientManager();

    NetworkClientManager(const NetworkClientManager&) = delete;
    NetworkClientManager& operator=(const NetworkClientManager&) = delete;

    // Lowest empty slot, else a new one at the end.
    int add(std::unique_ptr<net::AbstractClient> client);
    bool contains(int handle) const { return table.contains(handle); }
    bool contains(int handle, std::uint64_t generation) const { return table.contains(handle, generation); }
    std::uint64_t getGeneration(int handle) const { return table.getGeneration(handle); }
    // No check: callers test contains() first.
    net::AbstractClient* get(int handle) const { return table.get(handle); }
    // Destroys the client and drops empty slots at the end; an invalid handle changes nothing.
    void remove(int handle);
    // Updates every client in slot order; a finished one is destroyed and its slot emptied (the
    // slot count does not shrink here).
    void update();
    // Destroys every client in slot order; no slots remain.
    void clear();

    std::size_t getSlotCount() const { return table.getSlotCount(); }

private:
    HandleTable<net::AbstractClient> table;
};

} // namespace kvn
