#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "net/Event.hpp"

namespace kvn::net
{

// A host that accepts many clients, driven from the game thread. Every event carries the ID of
// the client it concerns; a client ID of -1 means no client.
class AbstractServer
{
public:
    virtual ~AbstractServer() = default;

    virtual void update() = 0;
    virtual void flush(int clientID) {}
    virtual bool poll(Event& event) = 0;
    // The local port the server listens on.
    virtual std::uint16_t getPort() { return 0; }
    // Sends one message to one client; an ID the server does not hold is ignored.
    virtual void send(int clientID, std::vector<char> message, int mode) = 0;
    virtual std::vector<int> getClientIDs() = 0;
    virtual bool isClientConnected(int clientID) = 0;
    // Zero for an ID the server does not hold.
    virtual sf::Time getClientLatency(int clientID) = 0;
    // Ends one client's connection as a local request.
    virtual void disconnectClient(int clientID) = 0;
    virtual std::string getClientName(int clientID) { return {}; }
    virtual std::string getClientIdentity(int clientID) { return {}; }
    // Takes the next value of the server's client ID counter, so no client ever gets it.
    virtual int reserveClientID() = 0;
    virtual bool isMessageModeSupported(int clientID, int mode) = 0;
    virtual std::string getDebugInfo(int clientID, int kind) { return {}; }
};

} // namespace kvn::net
