#include "net/ipc/IpcSocket.hpp"

#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "core/cfg/Config.hpp"

namespace kvn::net
{

namespace
{
constexpr std::size_t DatagramLimit = 65536;
}

IpcSocket::IpcSocket() = default;

IpcSocket::~IpcSocket() = default;

bool IpcSocket::init(const cfg::Config& config)
{
    if (!config.getBool("kvn.game.ipc.enabled"))
        return false;
    if (bound)
        return true;
    const std::uint64_t setting = config.getUInt64("kvn.game.ipc.port");
    const sf::IpAddress address(config.getString("kvn.game.ipc.ip"));
    const auto port = static_cast<unsigned short>(setting & 0xFFFF);
    if (address == sf::IpAddress::None || socket.bind(port, address) != sf::Socket::Done)
    {
        logger.warn("Failed to listen for IPC on port {}", setting);
        return false;
    }
    socket.setBlocking(false);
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
