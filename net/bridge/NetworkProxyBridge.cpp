/*
 * Exposes the proxy manager to Lua as three functions that pass proxy IDs through unchanged; only
 * opening can fail loudly, and its failure becomes a logged error and -1 instead of an exception
 * crossing into Lua.
 */
#include "net/bridge/NetworkProxyBridge.hpp"

#include <exception>

#include "net/NetworkProxyManager.hpp"

namespace lua
{

NetworkProxyBridge::NetworkProxyBridge(kvn::NetworkProxyManager* proxies) : proxies(proxies) {}

void NetworkProxyBridge::registerFunctions(StateHandle& state)
{
    registerFunction(state, "network.proxy.open", [this](int clientHandle, int serverHandle) {
        try
        {
            return proxies->open(clientHandle, serverHandle);
        }
        catch (const std::exception& e)
        {
            logger.error("{}", e.what());
            return -1;
        }
    });
    registerFunction(state, "network.proxy.close", [this](int proxyID) { proxies->close(proxyID); });
    registerFunction(state, "network.proxy.isOpen", [this](int proxyID) { return proxies->isOpen(proxyID); });
}

} // namespace lua
