#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

namespace kvn::net
{

enum EventType : std::int32_t
{
    None = 0,
    Connect = 1,
    Disconnect = 2,
    Message = 3
};

// Why a connection ended; also the argument of every disconnect operation.
enum DisconnectType : std::int32_t
{
    LocalRequest = 1, // this side ended it; where the protocol has one, a notice goes to the peer
    PeerDisconnected = 2,
    TimedOut = 3,
    ConnectionError = 4
};

enum ConnectionState : std::int32_t
{
    Connecting = 0,
    Connected = 1,
    Disconnected = 2
};

// The integer handed with every send. Mode 0 is accepted by every transport; where a transport
// tells reliable from unreliable delivery, 0 is unreliable and 1 to 3 reliable; 4 asks for
// delivery to every peer.
using MessageMode = int;

// Thrown out of a send when the transport cannot carry a message that long; nothing is sent and
// the connection goes on. The text names the transport, the message's size and the limit.
class MessageTooLongException : public std::exception
{
public:
    MessageTooLongException(const char* transport, std::size_t size, std::size_t limit);
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};

// One thing a transport has to report to the game. Transports queue these and the game polls
// them; the message bytes are moved, never copied, on the way.
struct Event
{
    // {0, -1, 0, process time now, no bytes}
    Event();

    std::int32_t type = None;
    std::int32_t clientID = -1;
    std::int32_t disconnectType = 0;
    sf::Time timestamp;
    std::vector<char> message;
};

} // namespace kvn::net
