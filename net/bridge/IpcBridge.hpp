#pragma once

#include "net/ipc/IpcSocket.hpp"
#include "script/lua/AbstractBridge.hpp"

namespace kvn
{
class AbstractGame;
}

namespace lua
{

// The `ipc` table: datagrams from local programs, read one at a time. The socket belongs to the
// bridge, so it stays bound across script resets and closes with the game.
class IPCBridge : public AbstractBridge
{
public:
    explicit IPCBridge(kvn::AbstractGame* game);

    void registerFunctions(StateHandle& state) override;

    kvn::net::IpcSocket& getSocket() { return socket; }

private:
    kvn::AbstractGame* game;
    kvn::net::IpcSocket socket;
};

} // namespace lua
