#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/Logger.hpp"
#include "platform/steam/CallbackHandle.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::net::steam
{

class RelayLobbyConnection;

// A listen socket (on a virtual port, or an IP listen socket made elsewhere) that offers each
// incoming connection request to its accept handlers in registration order, until one accepts.
// A request nobody accepts is closed. Reports about other sockets' connections are ignored; a
// listener whose socket could not be made (handle 0) takes no report as its own.
class RelayListener
{
public:
    class PendingConnection
    {
    public:
        PendingConnection(kvn::steam::SteamAPI* core, std::uint32_t connectionHandle, std::uint64_t remoteSteamID)
            : core(core), connectionHandle(connectionHandle), remoteSteamID(remoteSteamID)
        {
        }
        // Takes the connection over (call it at most once): a relay connection to virtual port 1
        // that has accepted the request.
        std::unique_ptr<RelayLobbyConnection> accept();
        // 0 when the requester is not known by a SteamID.
        std::uint64_t getRemoteSteamID() const { return remoteSteamID; }
        // 0 once a handler took the connection.
        std::uint32_t getConnectionHandle() const { return connectionHandle; }

    private:
        kvn::steam::SteamAPI* core;
        std::uint32_t connectionHandle;
        std::uint64_t remoteSteamID;
    };

    using AcceptHandler = std::function<void(PendingConnection&)>;

    // Listens on the virtual port.
    RelayListener(kvn::steam::SteamAPI* core, int virtualPort);
    // Answers for a listen socket made elsewhere (closed by this listener's destruction).
    RelayListener(kvn::steam::SteamAPI* core, std::uint32_t listenSocket);
    virtual ~RelayListener();
    RelayListener(const RelayListener&) = delete;
    RelayListener& operator=(const RelayListener&) = delete;

    // Dropping the last owner of the handle removes the handler.
    kvn::steam::priv::CallbackHandlePtr addHandler(AcceptHandler handler);
    std::uint32_t getListenSocket() const { return listenSocket; }

private:
    void onStatusChanged(const void* data);

    kvn::steam::SteamAPI* core;
    int nextHandlerID = 0;
    std::map<int, AcceptHandler> handlers;
    kvn::steam::priv::CallbackHandlePtr statusHandle;
    std::uint32_t listenSocket = 0;
    // Handles outliving the listener find it gone.
    std::shared_ptr<RelayListener*> self;
    Logger logger;
};

} // namespace kvn::net::steam
