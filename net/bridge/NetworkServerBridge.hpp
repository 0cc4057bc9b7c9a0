#pragma once

#include <memory>

#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
class NetworkServerManager;
}

namespace lua
{

// The `network.server` table: host UDP, TCP and multi-servers and talk to their clients, naming
// servers by the handles of the game's server table.
class NetworkServerBridge : public AbstractBridge
{
public:
    explicit NetworkServerBridge(kvn::NetworkServerManager* servers);

    void registerFunctions(StateHandle& state) override;

private:
    // Adds a new server to the table; -1 (after logging the error) when it cannot be built.
    template <class Make> int host(Make make);
    // The server under the handle, or null.
    kvn::net::AbstractServer* find(int handle) const;

    kvn::NetworkServerManager* servers;
    Logger logger{"NetworkServerBridge"};
};

} // namespace lua
