#pragma once

#include <memory>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "net/Event.hpp"

namespace kvn::net
{

// One connection to a host, driven from the game thread. Everything the transport has to report
// is queued as an Event and fetched with poll(); a transport never calls back into the game.
class AbstractClient
{
public:
    virtual ~AbstractClient() = default;

    // Per-tick pump, called before isFinished().
    virtual void update() = 0;
    // Hands over at once whatever the transport holds back for sending.
    virtual void flush() {}
    // Moves the oldest queued event into `event`; false (event untouched) when none is queued.
    virtual bool poll(Event& event) = 0;
    // True once disconnected and every queued event has been polled.
    virtual bool isFinished() = 0;
    virtual void send(std::vector<char> message, int mode) = 0;
    // Ends the connection with a DisconnectType; a disconnect event follows in the queue.
    virtual void disconnect(int reason) = 0;
    // A new, independent client connected to the same host; empty when the transport cannot.
    virtual std::unique_ptr<AbstractClient> split() { return nullptr; }
    // A ConnectionState.
    virtual int getState() = 0;
    // Round-trip time of the last answered ping; zero until one was answered.
    virtual sf::Time getLatency() = 0;
    virtual bool isMessageModeSupported(int mode) = 0;
    virtual std::string getDebugInfo(int kind) { return {}; }
};

} // namespace kvn::net
