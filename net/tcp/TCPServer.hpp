#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"
#include "net/tcp/TCPClient.hpp"

namespace kvn::net
{

// kvn::net::AbstractServer over TCP: a non-blocking listener and one TCPClient per accepted
// connection, all pumped in update() on the game thread. Client IDs come from the server's own
// counter (0, 1, 2, ... in order of acceptance) and are never reused.
class TCPServer final : public AbstractServer
{
public:
    // Listens on the port (0: the system chooses) of the address. Throws Error
    // "Failed to bind to local socket on TCP port <port>" when it cannot.
    TCPServer(std::uint16_t port, sf::IpAddress address);
    // Closes the listener and destroys every client (connected ones send the notice).
    ~TCPServer() override;

    TCPServer(const TCPServer&) = delete;
    TCPServer& operator=(const TCPServer&) = delete;

    // Accepts every waiting connection, then pumps the clients: finished ones leave the table,
    // the others are updated and their events move to the server's queue with their IDs.
    void update() override;
    bool poll(Event& event) override;
    std::uint16_t getPort() override { return port; }
    void send(int clientID, std::vector<char> message, int mode) override;
    std::vector<int> getClientIDs() override;
    // Held and not in state 2 (a client accepted in this update counts as connected).
    bool isClientConnected(int clientID) override;
    sf::Time getClientLatency(int clientID) override { return sf::Time::Zero; }
    void disconnectClient(int clientID) override;
    // "a.b.c.d:port" of the peer; "" for an ID not held.
    std::string getClientIdentity(int clientID) override;
    int reserveClientID() override;
    bool isMessageModeSupported(int clientID, int mode) override { return mode != 4; }

private:
    TCPClient* find(int clientID);

    std::unordered_map<int, std::unique_ptr<TCPClient>> clients;
    std::uint32_t nextClientId = 0;
    std::deque<Event> events;
    int listenerFd = -1;
    std::uint16_t port = 0;
    Logger logger{"TCPServer"};
};

} // namespace kvn::net
