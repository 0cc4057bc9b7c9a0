#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <SFML/Network/IpAddress.hpp>
#include <unordered_map>

#include <SFML/Network/UdpSocket.hpp>

#include "core/Clock.hpp"
#include "core/DataStream.hpp"
#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"
#include "net/udp/AbstractUDPConnection.hpp"

namespace kvn::net
{

class UDPServer;

// The server's end of one client's connection, driven by the server's receive thread under the
// server's mutex. Connected from the start.
class UDPServerConnection final : public AbstractUDPConnection
{
public:
    UDPServerConnection(UDPServer& server, std::int32_t clientID, sf::IpAddress clientAddress,
                        std::uint16_t clientPort, std::string identity, sf::Time timeout);

    // Send only while connected.
    void sendPacket(const Packet& packet) override;
    void sendMessage(std::vector<char> bytes) override;
    void pushEvent(Event&& event) override;
    bool isServerSide() const override { return true; }

    std::int32_t getClientID() const { return clientID; }
    sf::IpAddress getClientAddress() const { return clientAddress; }
    std::uint16_t getClientPort() const { return clientPort; }
    const std::string& getIdentity() const { return identity; }
    // True once per ping period (due at once when the connection is made).
    bool isPingDue() { return pingTimer.poll(); }

protected:
    void sendDisconnectNotice() override;

private:
    UDPServer& server;
    std::int32_t clientID;
    sf::IpAddress clientAddress;
    std::uint16_t clientPort;
    IntervalTimer pingTimer;
    std::string identity;
};

// kvn::net::AbstractServer over the UDP protocol: one socket, one receive thread that accepts
// clients (at most 250), hands every datagram to its sender's connection, pings every client,
// times silent ones out and removes ended connections.
class UDPServer final : public AbstractServer
{
public:
    // Binds the port (0: the system chooses) on the address; throws Error
    // "Failed to open server on UDP port <port>" when that fails. `timeout` is the silence
    // deadline of every connection (30 seconds in the protocol; tests shorten it).
    UDPServer(std::uint16_t port, sf::IpAddress address = sf::IpAddress::Any,
              sf::Time timeout = udp::DefaultTimeout);
    // Disconnects every client as a local request (each gets a notice), wakes the receive
    // thread from its wait and joins it; nothing received, even before, is handled once the
    // clients are told.
    ~UDPServer() override;

    void update() override {}
    bool poll(Event& event) override;
    std::uint16_t getPort() override;
    // Dropped unless the client is held and connected; the mode is not looked at. A message
    // over 65500 bytes to a connected client throws (udp::checkMessageSize) and nothing is sent.
    void send(int clientID, std::vector<char> message, int mode) override;
    std::vector<int> getClientIDs() override;
    bool isClientConnected(int clientID) override;
    sf::Time getClientLatency(int clientID) override;
    void disconnectClient(int clientID) override;
    std::string getClientIdentity(int clientID) override;
    int reserveClientID() override;
    bool isMessageModeSupported(int clientID, int mode) override { return mode == 0; }

    // Used by the connections: queue an event under the client's ID; send a packet to a
    // connected client. A message is sent after the mutex is released; one too long for a
    // datagram throws as udp::checkMessageSize does.
    void pushEvent(std::int32_t clientID, Event&& event);
    void sendPacket(std::int32_t clientID, const Packet& packet);
    void sendMessage(std::int32_t clientID, const std::vector<char>& bytes);
    // Sends a packet to an address without looking at any connection.
    void sendPacketTo(const sf::IpAddress& address, std::uint16_t port, const Packet& packet);

private:
    void receiveLoop();
    // True when the datagram made a new connection.
    bool handleDatagram(const char* data, std::size_t size, const sf::IpAddress& sender, std::uint16_t senderPort);
    Packet readDatagram(const char* data, std::size_t size);
    // Time-outs, pings and pruning of ended connections.
    void runTimers();

    std::atomic<bool> running{false};
    std::map<std::int32_t, std::unique_ptr<UDPServerConnection>> clients;
    // Every held connection by its address and port (one each: a datagram from a held address
    // never makes another connection), so that a datagram finds its sender without a walk.
    std::unordered_map<std::uint64_t, std::int32_t> clientsByAddress;
    std::int32_t nextClientId = 0;
    std::deque<Event> events;
    std::thread receiveThread;
    std::recursive_mutex mutex;
    ReceivingUdpSocket socket;
    // Encodes every outgoing packet but messages, under the mutex; reused so that a send
    // allocates nothing.
    DataStream sendStream;
    // Decodes every incoming datagram, on the receive thread only.
    DataStream receiveStream;
    Logger logger;
    sf::Time timeout;
};

} // namespace kvn::net
