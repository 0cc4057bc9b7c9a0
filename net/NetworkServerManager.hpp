#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/AbstractServer.hpp"
#include "net/HandleTable.hpp"

namespace kvn
{

// The game's message servers under small integer handles (see HandleTable). The game calls
// update() once per tick and clear() at every script reset.
class NetworkServerManager
{
public:
    NetworkServerManager() = default;
    virtual ~NetworkServerManager();

    NetworkServerManager(const NetworkServerManager&) = delete;
    NetworkServerManager& operator=(const NetworkServerManager&) = delete;

    int add(std::unique_ptr<net::AbstractServer> server);
    bool contains(int handle) const { return table.contains(handle); }
    bool contains(int handle, std::uint64_t generation) const { return table.contains(handle, generation); }
    std::uint64_t getGeneration(int handle) const { return table.getGeneration(handle); }
    // No check: callers test contains() first.
    net::AbstractServer* get(int handle) const { return table.get(handle); }
    // Empties the slot (dropping empty slots at the end) and hands the server over; none for an
    // invalid handle.
    std::unique_ptr<net::AbstractServer> take(int handle);
    // Updates every server in slot order; servers are never removed here.
    void update();
    // Destroys every server; no slots remain.
    void clear();

    // Takes the server out of the table and gives it to the multi-server under the handle
    // `multiHandle` under the name, replacing a sub-server of that name. When that handle names
    // no multi-server, the taken server is destroyed. A server handle that names nothing changes
    // nothing.
    void moveIntoMulti(int multiHandle, std::string name, int serverHandle);
    // MultiServer::removeServer on the multi-server under the handle; anything else: nothing.
    void removeFromMulti(int multiHandle, std::string name);

    std::size_t getSlotCount() const { return table.getSlotCount(); }

private:
    HandleTable<net::AbstractServer> table;
};

} // namespace kvn
