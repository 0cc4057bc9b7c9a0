/*
 * Binds a non-blocking UDP socket to the configured address and port when init() is called with
 * the setting on, then hands out one datagram per poll() call as a string. The bound flag gates
 * both poll() and getPort(), which report nothing until a bind has succeeded, and it stops init()
 * from binding a second time.
 */
#include "net/ipc/IpcSocket.hpp"

#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "core/cfg/Config.hpp"

namespace kvn::net
{

namespace
{
constexpr std::size_t DatagramLimit = 65536;

// Declared like the engine's other settings; read by name (uncached) at every init.
const cfg::TypedKey<bool> ipcEnabledKey("kvn.game.ipc.enabled");
const cfg::TypedKey<std::uint64_t> ipcPortKey("kvn.game.ipc.port");
const cfg::TypedKey<std::string> ipcAddressKey("kvn.game.ipc.ip");
}

IpcSocket::IpcSocket() = default;

IpcSocket::~IpcSocket() = default;

bool IpcSocket::init(const cfg::Config& config)
{
    if (!config.getBool(ipcEnabledKey.getName()))
        return false;
    if (bound)
        return true;
    const std::uint64_t setting = config.getUInt64(ipcPortKey.getName());
    const sf::IpAddress address(config.getString(ipcAddressKey.getName()));
    // Only the low 16 bits are used: a setting of 70000 binds port 4464, while the warning still
    // shows 70000.
    const auto port = static_cast<unsigned short>(setting & 0xFFFF);
    if (address == sf::IpAddress::None || socket.bind(port, address) != sf::Socket::Done)
    {
        logger.warn("Failed to listen for IPC on port {}", setting);
        return false;
    }
    socket.setBlocking(false);
    // Sized to 65536 bytes, which any UDP datagram fits in, so a receive never cuts a datagram
    // short.
    buffer.resize(DatagramLimit);
    logger.info("IPC listening on port {}", socket.getLocalPort());
    bound = true;
    return true;
}

std::string IpcSocket::poll()
{
    if (!bound)
        return {};
    std::size_t received = 0;
    sf::IpAddress sender;
    unsigned short senderPort = 0;
    if (socket.receive(buffer.data(), buffer.size(), received, sender, senderPort) != sf::Socket::Done)
        return {};
    // Only this machine's loopback sender is trusted; anything else is consumed and dropped.
    if (sender != sf::IpAddress::LocalHost)
        return {};
    logger.debug("Received IPC message of length {}", received);
    return std::string(buffer.data(), received);
}

std::uint16_t IpcSocket::getPort() const
{
    return bound ? socket.getLocalPort() : 0;
}

} // namespace kvn::net
