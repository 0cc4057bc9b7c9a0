#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <SFML/System/Time.hpp>

#include "core/DataStream.hpp"
#include "core/Logger.hpp"
#include "net/Packet.hpp"
#include "net/PingTracker.hpp"
#include "platform/steam/AbstractLobbyConnection.hpp"
#include "platform/steam/CallbackHandle.hpp"

struct ISteamNetworking;

namespace kvn::steam
{
class P2PMessageDispatcher;
}

namespace kvn::net::steam
{

// A lobby connection that carries the engine's UDP protocol (handshake, pings, silence
// deadline, messages) over Steam's legacy peer-to-peer packets on channel 0. Each side sends one
// connect packet in its life, reliably; the initiating side counts as connected when the peer's
// connect packet arrives, the accepting side also on a first message. Until the peer has answered
// its connect packet, the initiating side takes messages and disconnect packets as an earlier
// connection's; an ended connection takes no more messages. Pings go every 500 ms while
// connected; 30 s without any packet from the peer ends the connection as timed out. Packets
// arrive through the process's P2PMessageDispatcher, registered under the remote SteamID, where
// the connection counts as live until it ends.
class P2PLobbyConnection : public AbstractLobbyConnection
{
public:
    using TimeSource = std::function<sf::Time()>;
    // Opens the user's next connection on the accepting side, or answers null when refused.
    using Successor = std::function<P2PLobbyConnection*(std::uint64_t remoteSteamID)>;

    static inline const sf::Time Timeout = sf::seconds(30);
    static inline const sf::Time PingInterval = sf::milliseconds(500);

    // Registers with the core's dispatcher; sends nothing. `now` is the clock of the timeout and
    // the pings (the process clock unless a test steps its own).
    P2PLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID, TimeSource now = {});
    // A local disconnect (a connected side tells the peer), then the handler is unregistered.
    ~P2PLobbyConnection() override;

    // Sends the connect packet unless one was sent already.
    void connect() override;
    void send(std::vector<char> bytes, MessageMode mode) override;
    void disconnect(std::int32_t reason) override;
    void update() override;
    std::int32_t getState() const override { return state; }
    sf::Time getLatency() const override { return pings.getLastRoundTripTime(); }
    std::string getMethodName() const override { return "P2P"; }
    bool isMessageModeSupported(MessageMode) const override { return true; }

    // On the accepting side: a connect packet that reaches this connection once it has ended is
    // the user's next connection, which the session still open with the user did not announce
    // as a request. It is handed to the connection the successor opens, once.
    void setSuccessor(Successor next) { successor = std::move(next); }

private:
    void sendPacket(const Packet& packet, bool reliable);
    void receive(const char* data, std::size_t size);
    void receiveMessage(std::vector<char>&& bytes, sf::Time current);
    void markConnected();
    // The arrival time of the packet being handled, also restarting the silence deadline: packets
    // handed over in one dispatcher poll arrive together and share one clock reading.
    sf::Time arrivalTime();

    // The time source is the process clock: one clock read serves the deadline and the event.
    bool onProcessClock;
    TimeSource now;
    ISteamNetworking* networking;
    // Only used while it hands this connection a packet.
    kvn::steam::P2PMessageDispatcher* dispatcher;
    std::uint64_t arrivalPoll = 0;
    sf::Time arrival;
    std::int32_t state = Connecting;
    kvn::steam::priv::CallbackHandlePtr registration;
    PingTracker pings;
    sf::Time nextPing;
    sf::Time deadline;
    bool connectSent = false;
    Successor successor;
    // Reused by every send and every receive, so neither allocates once grown.
    DataStream sendStream;
    std::vector<char> sendBuffer;
    DataStream receiveStream;

    Logger logger;
};

} // namespace kvn::net::steam
