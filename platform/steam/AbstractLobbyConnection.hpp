#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "net/Event.hpp"

namespace kvn::steam
{
class SteamAPI;
}

namespace kvn::net::steam
{

// How a lobby client reaches the lobby owner; the lobby server takes a bit mask of the same
// numbers.
enum ConnectionMethod : std::int32_t
{
    MethodPeerToPeer = 1,   // legacy peer-to-peer packets
    MethodRelay = 2,        // relayed connection to virtual port 1
    MethodLoopback = 4,     // relayed connection to virtual port 1 of the user's own SteamID: ::1 port 41305
    MethodRelayMultiJoin = 8 // relayed connection to virtual port 3
};

// Virtual ports of relayed connections.
inline constexpr int LobbyVirtualPort = 1;
inline constexpr int PeeringVirtualPort = 2;
inline constexpr int MultiJoinVirtualPort = 3;

// One link between this process and one remote Steam user. Owners construct it, call connect()
// on the initiating side, then once per frame update() followed by poll() until it answers
// false; send() and flush() at any time. Every event carries client id -1; the connection
// reaches state 2 once, queuing its disconnected event then, and stays pollable until its owner
// destroys it (isFinished() tells when nothing is left). Game thread only.
class AbstractLobbyConnection
{
public:
    AbstractLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID);
    virtual ~AbstractLobbyConnection();
    AbstractLobbyConnection(const AbstractLobbyConnection&) = delete;
    AbstractLobbyConnection& operator=(const AbstractLobbyConnection&) = delete;

    virtual void connect() = 0;
    virtual std::uint64_t getRemoteSteamID() const { return remoteSteamID; }
    // Mode 0 goes unreliably, every other mode reliably. The state is not consulted.
    virtual void send(std::vector<char> bytes, MessageMode mode) = 0;
    // Ends the connection with a DisconnectType; repeated calls are harmless.
    virtual void disconnect(std::int32_t reason) = 0;
    virtual void update() = 0;
    virtual void flush() {}
    // False with `event` untouched when nothing is queued; else moves the oldest event out.
    virtual bool poll(Event& event);
    virtual bool hasEvents() const { return !events.empty(); }
    // A ConnectionState: 0 connecting, 1 connected, 2 disconnected.
    virtual std::int32_t getState() const = 0;
    virtual sf::Time getLatency() const = 0;
    // Disconnected and every event polled.
    virtual bool isFinished() const;
    virtual std::string getMethodName() const = 0;
    virtual bool isMessageModeSupported(MessageMode mode) const = 0;
    virtual std::string getDebugInfo(int level) const;

protected:
    void pushEvent(Event&& event) { events.push_back(std::move(event)); }
    // Queues an event of the type (connected or disconnected) stamped now.
    void pushStateEvent(EventType type, std::int32_t disconnectType = 0);

    kvn::steam::SteamAPI* core;
    std::uint64_t remoteSteamID;

private:
    std::deque<Event> events;
};

} // namespace kvn::net::steam
