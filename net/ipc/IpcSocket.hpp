#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SFML/Network/UdpSocket.hpp>

#include "core/Logger.hpp"

namespace cfg
{
class Config;
}

namespace kvn::net
{

// A local UDP socket on which other programs on this machine send the game datagrams. It binds
// once, on request, to the configured address and port and then stays bound for its whole life;
// only datagrams whose sender is 127.0.0.1 are answered.
//
// Settings: "kvn.game.ipc.enabled" (nothing is bound unless true), "kvn.game.ipc.ip" (dotted
// decimal or a host name), "kvn.game.ipc.port" (its low 16 bits; 0 lets the system choose).
class IpcSocket
{
public:
    IpcSocket();
    ~IpcSocket();

    IpcSocket(const IpcSocket&) = delete;
    IpcSocket& operator=(const IpcSocket&) = delete;

    // False while the setting is off. Binds on the first call that can; true once bound. A failed
    // bind logs "Failed to listen for IPC on port {}" and is tried again on the next call.
    bool init(const cfg::Config& config);
    // The next datagram from 127.0.0.1, or "" (none waiting, not bound, a failed receive, an
    // empty datagram or one from another address, which is consumed and dropped). Never waits.
    std::string poll();

    bool isBound() const { return bound; }
    // The bound port; 0 when unbound.
    std::uint16_t getPort() const;

private:
    sf::UdpSocket socket;
    std::vector<char> buffer; // one datagram; allocated when the socket binds
    bool bound = false;
    Logger logger{"IPCBridge"};
};

} // namespace kvn::net
