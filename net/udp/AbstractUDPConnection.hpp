#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <SFML/Network/IpAddress.hpp>
#include <SFML/Network/UdpSocket.hpp>
#include <SFML/System/Time.hpp>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/Clock.hpp"
#include "core/Logger.hpp"
#include "net/Event.hpp"
#include "net/Packet.hpp"
#include "net/PingTracker.hpp"

namespace kvn::net
{

// Timing of the UDP protocol.
namespace udp
{
    // Silence after which an end gives its connection up.
    inline const sf::Time DefaultTimeout = sf::microseconds(30'000'000);
    // Period of pings, and of connect requests while connecting.
    inline const sf::Time PingInterval = sf::milliseconds(500);
    inline const sf::Time ConnectInterval = sf::milliseconds(500);
    // How long a receive thread waits for a datagram before it looks at its timers.
    inline const sf::Time SelectorWait = sf::milliseconds(100);
    // The receive buffer both ends ask for: a burst from many clients at once (or a server's
    // burst to one client) waits there while the receive thread catches up, and nothing of the
    // protocol resends what the buffer cannot hold. Granted whole, it holds about 10,000 small
    // datagrams; it is a limit, not an allocation, so an idle socket costs nothing for it.
    constexpr int ReceiveBufferSize = 4 * 1024 * 1024;
    // At most this many datagrams are taken per wake-up before a receive thread looks at its
    // timers again.
    constexpr int MaxDrain = 32;
    constexpr std::size_t MaxIdentityLength = 255;
    constexpr std::size_t MaxClients = 250;
    // The longest message: the socket sends no datagram over 65507 bytes (the most an IPv4 UDP
    // datagram carries), and a message packet puts 7 bytes in front of the message.
    constexpr std::size_t MaxMessageSize = 65500;

    // Throws unless a message of `size` bytes fits one datagram: over 65535 bytes (more than a
    // message packet can state) DataStream::ListSizeException, as the packet encoder does;
    // over MaxMessageSize MessageTooLongException. Called before anything is encoded or sent.
    void checkMessageSize(std::size_t size);
} // namespace udp

// A UDP socket whose receive thread waits in the receive call itself (with a time-out) rather
// than in a selector first, and takes whatever is queued behind the first datagram in the same
// call: one system call for a lone datagram, one per batch of a burst.
//
// While datagrams keep coming close together, a receive first polls the socket without
// blocking for a short while before it sleeps: a thread put to sleep and woken again for each
// datagram of a steady stream costs the sender a wake-up every time (a hypercall on a
// virtual machine), more than the polling does. How close together is judged from the recent
// gaps between arrivals, so a quiet connection never polls and costs nothing.
class ReceivingUdpSocket : public sf::UdpSocket
{
public:
    // A receive polls only while the recent gaps between arrivals average under PollGapNs, and
    // for at most PollWindowNs before it sleeps. The gap admits a request answered at once over
    // loopback (a round trip of a few tens of microseconds), whose reply then finds its receiver
    // awake; pings and anything slower sleep at once.
    static constexpr std::int64_t PollGapNs = 100'000;
    static constexpr std::int64_t PollWindowNs = 50'000;

    // After a successful bind: receives wait at most `wait`.
    void setReceiveWait(sf::Time wait);
    // After a successful bind: asks for a receive buffer of `bytes` unless the socket already
    // has one at least that big. The system may grant less (without privileges Linux caps the
    // request at net.core.rmem_max); answers the size the socket reports afterwards, which on
    // Linux is twice the room granted (the kernel counts its bookkeeping against the buffer).
    int growReceiveBuffer(int bytes);
    // Ends every receive on this socket at once, the one in progress on another thread
    // included, and every later one without waiting; sending still works. For a receive thread
    // that is to stop: it need not sit out its receive wait.
    void stopReceiving();

    // Room for the datagrams one receiveBatch() call takes, each slot big enough for the
    // largest datagram. The storage is left uninitialised, so only the pages a datagram
    // touches are ever made resident.
    class Batch
    {
    public:
        static constexpr int Slots = udp::MaxDrain;
        Batch();
        Batch(const Batch&) = delete; // the headers point into the object
        Batch& operator=(const Batch&) = delete;
        const char* data(int i) const { return storage.get() + static_cast<std::size_t>(i) * MaxDatagramSize; }
        std::size_t size(int i) const { return sizes[i]; }
        const sf::IpAddress& sender(int i) const { return senders[i]; }
        std::uint16_t senderPort(int i) const { return ports[i]; }

    private:
        friend class ReceivingUdpSocket;
        std::unique_ptr<char[]> storage;
        mmsghdr headers[Slots]{};
        iovec vectors[Slots]{};
        sockaddr_in from[Slots]{};
        std::size_t sizes[Slots]{};
        sf::IpAddress senders[Slots];
        std::uint16_t ports[Slots]{};
    };
    // Waits for the first datagram (at most the receive wait), then takes every one already
    // queued behind it (up to the batch's slots) in the same system call. The number taken,
    // datagrams from anything but an IPv4 sender left out; 0 when none arrived within the wait,
    // receiving failed or was stopped.
    int receiveBatch(Batch& batch);

private:
    // Calls receive(flags) (a recv-style call answering -1 with errno when nothing was taken):
    // first without blocking for up to the poll window while arrivals are frequent, then
    // blocking. Only the receive thread calls it.
    template <typename Receive>
    long receiveAdaptively(Receive receive);
    void noteArrival(std::int64_t now);

    // Nanoseconds on the steady clock; the average is smoothed over about eight arrivals and
    // starts high, so that a new socket sleeps until a stream shows up.
    std::int64_t lastArrival = 0;
    std::int64_t averageGap = PollGapNs * 4;
};

// One end of one connection of the UDP protocol: state, packet handling, disconnect rules,
// pings and the silence deadline. The ends decide how a packet reaches the peer and where an
// event is queued.
//
// The state and latency are atomics read by the game thread without a lock. The state only
// ever moves with atomic exchanges, so of a local disconnect racing a time-out or the peer's
// notice exactly one caller leaves the connection and queues the one disconnect event.
class AbstractUDPConnection
{
public:
    // `timeout` is the silence deadline (30 seconds in the protocol; tests shorten it).
    explicit AbstractUDPConnection(sf::Time timeout = udp::DefaultTimeout);
    virtual ~AbstractUDPConnection();

    AbstractUDPConnection(const AbstractUDPConnection&) = delete;
    AbstractUDPConnection& operator=(const AbstractUDPConnection&) = delete;

    // The round-trip time of the last answered ping; zero until one was answered.
    virtual sf::Time getLatency() const;
    // Encodes the packet and sends it to the peer as one datagram.
    virtual void sendPacket(const Packet& packet) = 0;
    // Queues an event for the game.
    virtual void pushEvent(Event&& event) = 0;
    virtual bool isServerSide() const { return false; }

    int getState() const { return state.load(); }
    void setState(int newState) { state.store(newState); }

    bool hasTimedOut() const { return receiveDeadline.isExpired(); }
    // Deadline := now + the time-out.
    void restartTimeout() { receiveDeadline.restart(timeout); }
    sf::Time getTimeout() const { return timeout; }

    void sendPing();
    // Sends a message packet; the ends encode it straight into their datagram buffer.
    virtual void sendMessage(std::vector<char> bytes);
    // Handles one packet received from the peer; every packet restarts the deadline. The
    // second form moves a message's bytes into its event instead of copying them.
    void handlePacket(const Packet& packet) { handlePacket(Packet(packet)); }
    void handlePacket(Packet&& packet);
    // Handles a received message packet's bytes, as handlePacket() does.
    void handleMessage(std::vector<char>&& bytes);
    // Ends the connection with a DisconnectType. Only a local request (1) on a connected end
    // sends the peer a notice; a second call does nothing.
    void disconnect(int reason);

protected:
    // Sends the disconnect notice of a local request. Called after the state became
    // Disconnected, so an end whose sendPacket() only works while connected overrides it.
    virtual void sendDisconnectNotice() { sendPacket(DisconnectPacket{}); }

    Logger logger;

private:
    void receiveMessage(std::vector<char>&& bytes);

    std::atomic<std::int32_t> state{Connecting};
    std::atomic<std::int32_t> latency{0}; // microseconds
    PingTracker pingTracker;
    sf::Time timeout;
    Timeout receiveDeadline;
};

} // namespace kvn::net
