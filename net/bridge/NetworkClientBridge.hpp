#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
class NetworkClientManager;
}

namespace lua
{

// The `network.client` table: connect to servers over UDP or TCP, send, poll and disconnect,
// naming clients by the handles of the game's client table.
class NetworkClientBridge : public AbstractBridge
{
public:
    explicit NetworkClientBridge(kvn::NetworkClientManager* clients);

    void registerFunctions(StateHandle& state) override;

private:
    kvn::NetworkClientManager* clients;
    Logger logger{"NetworkClientBridge"};
};

} // namespace lua
