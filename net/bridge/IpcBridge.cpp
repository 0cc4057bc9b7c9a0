#include "net/bridge/IpcBridge.hpp"

#include "core/AbstractGame.hpp"

namespace lua
{

IPCBridge::IPCBridge(kvn::AbstractGame* game) : game(game) {}

void IPCBridge::registerFunctions(StateHandle& state)
{
    registerFunction(state, "ipc.init", [this]() { return socket.init(*game->getConfig()); });
    registerFunction(state, "ipc.poll", [this]() { return socket.poll(); });
}

} // namespace lua
