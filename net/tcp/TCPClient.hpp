#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "net/AbstractClient.hpp"

namespace kvn::net
{

namespace tcp
{
// Frames on the stream: a 32-bit big-endian payload length, then the payload. A frame of length
// 0 is the disconnect notice (empty messages are never sent).
constexpr std::size_t HeaderSize = 4;
} // namespace tcp

// kvn::net::AbstractClient over TCP with plain non-blocking POSIX sockets. Nothing blocks and
// there is no thread: all work happens in update(), called once per tick on the game thread.
//
// A connecting client issues one non-blocking connect() on its first update and then polls the
// socket for writability and SO_ERROR on each later update; the attempt lasts until the system
// reports success or failure. Frames are read as their bytes arrive: the length a peer announces
// is never allocated up front.
class TCPClient final : public AbstractClient
{
public:
    // A client that connects to the address and port; no network activity until the first
    // update(). An invalid address (a host that did not resolve) makes the first update() queue
    // one disconnect event with reason 4 and no connect event.
    TCPClient(sf::IpAddress address, std::uint16_t port);
    // Disconnects as a local request: a connected client sends the notice, then closes.
    ~TCPClient() override;

    TCPClient(const TCPClient&) = delete;
    TCPClient& operator=(const TCPClient&) = delete;

    // Takes over a socket a listener accepted (non-blocking already or not); its first update()
    // reports the connect event.
    static std::unique_ptr<TCPClient> fromAccepted(int socketFd, sf::IpAddress peerAddress, std::uint16_t peerPort);

    // Connect step, receive step, flush step.
    void update() override;
    bool poll(Event& event) override;
    // Disconnected and nothing left to poll.
    bool isFinished() override;
    // An empty message sends nothing; a message sent while not connected is dropped. Frames never
    // overtake each other; a frame the system cannot take at once waits, with its send position,
    // for the next update. The mode is not looked at.
    void send(std::vector<char> message, int mode) override;
    // Reason 1 on a connected client sends the notice (unless a frame is half sent, where the
    // notice would land inside its payload; the close still ends the peer's side with reason 2).
    // Queues the disconnect event, closes the socket, state 2. Nothing in state 2.
    void disconnect(int reason) override;
    int getState() override { return state; }
    sf::Time getLatency() override { return sf::Time::Zero; }
    bool isMessageModeSupported(int mode) override { return mode != 4; }

    // The peer's address and port as "a.b.c.d:port" (as accepted, or as connected to).
    std::string getPeerText() const;
    // Bytes of frames still waiting in the outgoing queue.
    std::size_t getPendingBytes() const;
    // What the reader holds allocated for the frame being read.
    std::size_t getReceiveCapacity() const { return frame.capacity(); }

private:
    struct OutgoingFrame
    {
        unsigned char header[tcp::HeaderSize];
        std::vector<char> payload;
        std::size_t sent = 0; // header and payload bytes handed to the system so far
    };

    enum class SendResult
    {
        Done,
        Partial, // some or none went out; try again later
        Failed
    };

    TCPClient(int socketFd, sf::IpAddress peerAddress, std::uint16_t peerPort);

    void connectStep();
    void receiveStep();
    void flushStep();
    // Consumes received bytes; false when a notice ended the connection.
    bool consume(const char* data, std::size_t size);
    SendResult sendFrame(OutgoingFrame& frame);
    void pushEvent(int type, int disconnectType = 0, std::vector<char> message = {});
    void closeSocket();

    int state = 0;
    int socketFd = -1;
    bool accepted = false;
    bool connectIssued = false;
    sf::IpAddress remoteAddress;
    std::uint16_t remotePort = 0;
    std::deque<Event> events;
    std::deque<OutgoingFrame> outgoing;

    // The frame being read: header bytes first, then the payload as it arrives.
    unsigned char header[tcp::HeaderSize] = {};
    std::size_t headerRead = 0;
    std::uint32_t frameLength = 0;
    std::vector<char> frame;
};

} // namespace kvn::net
