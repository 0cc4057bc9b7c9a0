#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <SFML/System/Time.hpp>

#include "net/Event.hpp"
#include "net/Packet.hpp"

namespace kvn::test
{

// Generous: the tests wait for things that happen within milliseconds, on loaded machines.
inline const sf::Time WaitLimit = sf::seconds(10);

// Polls `condition` every millisecond until it holds or `limit` passes; answers its last value.
bool waitUntil(const std::function<bool()>& condition, sf::Time limit = WaitLimit);

// Polls events from a client or server until `count` arrived or `limit` passed.
template <typename Source>
std::vector<net::Event> collectEvents(Source& source, std::size_t count, sf::Time limit = WaitLimit)
{
    std::vector<net::Event> events;
    waitUntil(
        [&] {
            net::Event event;
            while (events.size() < count && source.poll(event))
                events.push_back(std::move(event));
            return events.size() >= count;
        },
        limit);
    return events;
}

// The next event, if one arrives in time.
template <typename Source> std::optional<net::Event> nextEvent(Source& source, sf::Time limit = WaitLimit)
{
    auto events = collectEvents(source, 1, limit);
    if (events.empty())
        return std::nullopt;
    return std::move(events.front());
}

std::vector<char> bytes(const std::string& text);
std::string text(const std::vector<char>& bytes);

// A peer on 127.0.0.1 that speaks the wire format directly, for playing a client or server
// that misbehaves.
class RawPeer
{
public:
    RawPeer();

    std::uint16_t getPort() const { return socket.getLocalPort(); }
    void send(const net::Packet& packet, std::uint16_t port);
    void sendBytes(const std::vector<char>& datagram, std::uint16_t port);
    // The next datagram decoded, with its sender port; nothing when none arrives in time.
    std::optional<net::Packet> receive(sf::Time limit = WaitLimit, std::uint16_t* senderPort = nullptr);
    // Skips other packets until one of the given type arrives.
    std::optional<net::Packet> receiveType(int type, sf::Time limit = WaitLimit, std::uint16_t* senderPort = nullptr);

private:
    sf::UdpSocket socket;
};

} // namespace kvn::test
