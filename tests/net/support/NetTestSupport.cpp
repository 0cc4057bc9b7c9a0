/*
 * Implements the polling wait, the byte and string conversions, and RawPeer, a UDP socket on the
 * loopback address. RawPeer encodes outgoing packets with net::writePacket and decodes incoming
 * datagrams with net::readPacket, each over an in-memory DataStream.
 */
#include "net/support/NetTestSupport.hpp"

#include <stdexcept>

#include <SFML/Network/SocketSelector.hpp>
#include <SFML/System/Clock.hpp>
#include <SFML/System/Sleep.hpp>

#include "core/DataStream.hpp"

namespace kvn::test
{

bool waitUntil(const std::function<bool()>& condition, sf::Time limit)
{
    sf::Clock clock;
    while (!condition())
    {
        // Asks condition once more after the limit, so a result reached at the last moment still
        // counts.
        if (clock.getElapsedTime() >= limit)
            return condition();
        sf::sleep(sf::milliseconds(1));
    }
    return true;
}

std::vector<char> bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

std::string text(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

RawPeer::RawPeer()
{
    // AnyPort lets the system choose a free port; a failed bind throws, so the test stops instead
    // of using an unbound socket.
    if (socket.bind(sf::Socket::AnyPort, sf::IpAddress::LocalHost) != sf::Socket::Done)
        throw std::runtime_error("cannot bind a test socket");
}

void RawPeer::send(const net::Packet& packet, std::uint16_t port)
{
    DataStream stream;
    stream.openMemory(nullptr, 0);
    net::writePacket(stream, packet);
    // The whole encoded packet goes out as a single datagram.
    socket.send(stream.getData(), stream.getSize(), sf::IpAddress::LocalHost, port);
}

void RawPeer::sendBytes(const std::vector<char>& datagram, std::uint16_t port)
{
    socket.send(datagram.data(), datagram.size(), sf::IpAddress::LocalHost, port);
}

std::optional<net::Packet> RawPeer::receive(sf::Time limit, std::uint16_t* senderPort)
{
    sf::SocketSelector selector;
    selector.add(socket);
    if (!selector.wait(limit))
        return std::nullopt;
    std::vector<char> buffer(net::MaxDatagramSize);
    std::size_t received = 0;
    sf::IpAddress sender;
    unsigned short port = 0;
    if (socket.receive(buffer.data(), buffer.size(), received, sender, port) != sf::Socket::Done)
        return std::nullopt;
    // senderPort is written only when a datagram was actually received.
    if (senderPort)
        *senderPort = port;
    DataStream stream;
    stream.openMemory(buffer.data(), received);
    net::Packet packet;
    net::readPacket(stream, packet);
    return packet;
}

std::optional<net::Packet> RawPeer::receiveType(int type, sf::Time limit, std::uint16_t* senderPort)
{
    sf::Clock clock;
    while (clock.getElapsedTime() < limit)
    {
        // Each wait uses only the time left, so skipped packets cannot stretch the total wait past
        // limit.
        auto packet = receive(limit - clock.getElapsedTime(), senderPort);
        if (packet && static_cast<int>(packet->index()) == type)
            return packet;
    }
    return std::nullopt;
}

} // namespace kvn::test
