#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/UdpSocket.hpp>

#include "core/Clock.hpp"
#include "core/DataStream.hpp"
#include "core/Logger.hpp"
#include "net/AbstractClient.hpp"
#include "net/udp/AbstractUDPConnection.hpp"

namespace kvn::net
{

// The client end of the UDP protocol, with its own socket (a free local port) and its own
// receive thread. The thread sends the connect requests, handles the server's datagrams,
// pings and gives up after the silence time-out; the game thread sends, polls and reads state.
class UDPClientConnection final : public AbstractUDPConnection
{
public:
    // An identity over 255 bytes is cut to its first 255 with a warning. An invalid address
    // (a host that did not resolve) gives a connection that is already disconnected with reason
    // 4 and has no socket or thread. Throws Error when no local port can be bound.
    UDPClientConnection(sf::IpAddress serverAddress, std::uint16_t serverPort, std::string identity,
                        sf::Time timeout = udp::DefaultTimeout);
    // Disconnects as a local request (a connected end sends its notice) and joins the thread.
    // Never destroy the connection from its own receive thread.
    ~UDPClientConnection() override;

    void sendPacket(const Packet& packet) override;
    // Throws as udp::checkMessageSize does for a message too long for one datagram.
    void sendMessage(std::vector<char> bytes) override;
    void pushEvent(Event&& event) override;

    bool poll(Event& event);
    // Disconnected and nothing left to poll.
    bool isFinished();

    std::string getIdentity() const { return identity; }
    sf::IpAddress getServerAddress() const { return serverAddress; }
    std::uint16_t getServerPort() const { return serverPort; }
    // The local port of the socket; 0 when none is bound.
    std::uint16_t getLocalPort() const { return socket.getLocalPort(); }

private:
    void receiveLoop();
    // Handles one received datagram (from the server, or dropped); takes the mutex.
    void handleDatagram(const char* data, std::size_t size, const sf::IpAddress& sender, std::uint16_t senderPort);
    // Sends one encoded packet to the server; under the mutex.
    void sendDatagram(const char* data, std::size_t size, std::size_t type);

    sf::IpAddress serverAddress;
    std::uint16_t serverPort;
    std::string identity;
    std::deque<Event> events;
    std::thread receiveThread;
    std::recursive_mutex mutex;
    ReceivingUdpSocket socket;
    // Encodes every outgoing packet, under the mutex; reused so that a send allocates nothing.
    DataStream sendStream;
    std::vector<char> sendBuffer;
    IntervalTimer pingTimer;
    IntervalTimer connectTimer;
    Logger clientLogger;
};

// kvn::net::AbstractClient over the UDP protocol.
class UDPClient final : public AbstractClient
{
public:
    UDPClient(sf::IpAddress serverAddress, std::uint16_t serverPort, std::string identity,
              sf::Time timeout = udp::DefaultTimeout);
    ~UDPClient() override;

    void update() override {}
    bool poll(Event& event) override { return connection.poll(event); }
    bool isFinished() override { return connection.isFinished(); }
    // Goes out as one message packet in every state; the mode is not looked at. A message over
    // 65500 bytes throws (udp::checkMessageSize) and nothing is sent.
    void send(std::vector<char> message, int mode) override;
    void disconnect(int reason) override { connection.disconnect(reason); }
    // A new client for the same server whose identity is this one's followed by a split counter
    // (0, 1, ...) in decimal.
    std::unique_ptr<AbstractClient> split() override;
    int getState() override { return connection.getState(); }
    sf::Time getLatency() override { return connection.getLatency(); }
    bool isMessageModeSupported(int mode) override { return mode == 0; }

    UDPClientConnection& getConnection() { return connection; }

private:
    UDPClientConnection connection;
    std::uint64_t splitCounter = 0;
};

} // namespace kvn::net
