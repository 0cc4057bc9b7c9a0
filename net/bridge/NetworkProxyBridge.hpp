#pragma once

#include "core/Logger.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
class NetworkProxyManager;
}

namespace lua
{

// The `network.proxy` table: open and close the proxies of the game's proxy table.
class NetworkProxyBridge : public AbstractBridge
{
public:
    explicit NetworkProxyBridge(kvn::NetworkProxyManager* proxies);

    void registerFunctions(StateHandle& state) override;

private:
    kvn::NetworkProxyManager* proxies;
    Logger logger{"NetworkProxyBridge"};
};

} // namespace lua
