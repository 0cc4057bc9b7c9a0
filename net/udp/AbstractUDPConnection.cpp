#include "net/udp/AbstractUDPConnection.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <SFML/System/Sleep.hpp>
#include <arpa/inet.h>
#include <sched.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "core/DataStream.hpp"

namespace kvn::net
{

void udp::checkMessageSize(std::size_t size)
{
    if (size > 0xFFFF)
        throw DataStream::ListSizeException(size, 0xFFFF);
    if (size > MaxMessageSize)
        throw MessageTooLongException("UDP", size, MaxMessageSize);
}

void ReceivingUdpSocket::setReceiveWait(sf::Time wait)
{
    const sf::Int64 micros = wait.asMicroseconds();
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(micros / 1000000);
    tv.tv_usec = static_cast<suseconds_t>(micros % 1000000);
    ::setsockopt(getHandle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

int ReceivingUdpSocket::growReceiveBuffer(int bytes)
{
    int size = 0;
    socklen_t length = sizeof size;
    // A system whose default is already as big as a full grant would be is left alone: asking
    // would only shrink it.
    if (::getsockopt(getHandle(), SOL_SOCKET, SO_RCVBUF, &size, &length) == 0 && size / 2 >= bytes)
        return size;
    // A failure (or a smaller grant) leaves the socket usable as it was; what it has is read back.
    ::setsockopt(getHandle(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    length = sizeof size;
    if (::getsockopt(getHandle(), SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

void ReceivingUdpSocket::stopReceiving()
{
    // On Linux a read shutdown marks even an unconnected datagram socket (the call itself
    // answers ENOTCONN there) and wakes every thread waiting in a receive on it: the receive
    // returns 0 at once, and so does every later one that would wait, so a stop cannot slip in
    // between a thread's last look at its flags and its next wait.
    ::shutdown(getHandle(), SHUT_RD);
}

namespace
{
    std::int64_t steadyNanoseconds()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // A long silence counts as this gap, so that one idle spell does not keep a busy stream
    // from polling for long.
    constexpr std::int64_t LongestCountedGapNs = 1'000'000;
}

void ReceivingUdpSocket::noteArrival(std::int64_t now)
{
    const std::int64_t gap = std::min(now - lastArrival, LongestCountedGapNs);
    averageGap += (gap - averageGap) / 8;
    lastArrival = now;
}

template <typename Receive>
long ReceivingUdpSocket::receiveAdaptively(Receive receive)
{
    if (averageGap < PollGapNs)
    {
        const std::int64_t deadline = steadyNanoseconds() + PollWindowNs;
        while (true)
        {
            const long n = receive(MSG_DONTWAIT);
            if (n >= 0)
            {
                noteArrival(steadyNanoseconds());
                return n;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return n;
            if (steadyNanoseconds() >= deadline)
                break;
            // Lets a thread that shares this processor (often the game thread the datagrams
            // are for) run in between.
            sched_yield();
        }
    }
    const long n = receive(0);
    if (n >= 0)
        noteArrival(steadyNanoseconds());
    return n;
}

ReceivingUdpSocket::Batch::Batch()
    : storage(std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(Slots) * MaxDatagramSize))
{
    for (int i = 0; i < Slots; ++i)
    {
        vectors[i].iov_base = storage.get() + static_cast<std::size_t>(i) * MaxDatagramSize;
        vectors[i].iov_len = MaxDatagramSize;
        headers[i].msg_hdr.msg_iov = &vectors[i];
        headers[i].msg_hdr.msg_iovlen = 1;
        headers[i].msg_hdr.msg_name = &from[i];
    }
}

int ReceivingUdpSocket::receiveBatch(Batch& batch)
{
    mmsghdr* headers = batch.headers;
    const sockaddr_in* from = batch.from;
    for (int i = 0; i < Batch::Slots; ++i)
        headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    const int n = static_cast<int>(receiveAdaptively([&](int flags) {
        return static_cast<long>(::recvmmsg(getHandle(), headers, Batch::Slots, MSG_WAITFORONE | flags, nullptr));
    }));
    if (n < 0)
    {
        // Anything but the wait running out or a signal is unexpected; do not spin on it.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            sf::sleep(sf::milliseconds(1));
        return 0;
    }
    // Datagrams from anything but an IPv4 sender are dropped; so are the empty entries a receive
    // ended by stopReceiving() leaves, whose address is unfilled.
    int kept = 0;
    for (int i = 0; i < n; ++i)
    {
        if (headers[i].msg_hdr.msg_namelen < sizeof from[i] || from[i].sin_family != AF_INET)
            continue;
        if (kept != i)
            std::memmove(batch.vectors[kept].iov_base, batch.vectors[i].iov_base, headers[i].msg_len);
        batch.sizes[kept] = headers[i].msg_len;
        batch.senders[kept] = sf::IpAddress(ntohl(from[i].sin_addr.s_addr));
        batch.ports[kept] = ntohs(from[i].sin_port);
        ++kept;
    }
    return kept;
}

AbstractUDPConnection::AbstractUDPConnection(sf::Time timeout)
    : logger("Connection"), timeout(timeout), receiveDeadline(timeout)
{
}

AbstractUDPConnection::~AbstractUDPConnection() = default;

sf::Time AbstractUDPConnection::getLatency() const
{
    return sf::microseconds(latency.load());
}

void AbstractUDPConnection::sendPing()
{
    sendPacket(PingPacket{pingTracker.startPing()});
}

void AbstractUDPConnection::sendMessage(std::vector<char> bytes)
{
    sendPacket(MessagePacket{std::move(bytes)});
}

void AbstractUDPConnection::handlePacket(Packet&& packet)
{
    logger.trace("Handling packet...");
    restartTimeout();

    switch (packet.index())
    {
    case PacketConnect:
    {
        std::int32_t expected = Connecting;
        if (state.compare_exchange_strong(expected, Connected))
        {
            logger.trace("First connection packet received.");
            Event event;
            event.type = EventType::Connect;
            pushEvent(std::move(event));
        }
        else if (expected == Connected && isServerSide())
        {
            logger.trace("Extra connection packet received, re-sending acceptance response");
            sendPacket(ConnectPacket{});
        }
        break;
    }
    case PacketDisconnect:
        logger.trace("Disconnect packet received.");
        disconnect(PeerDisconnected);
        break;
    case PacketPing:
        logger.trace("Ping packet received, sending response");
        sendPacket(PingResponsePacket{std::get<PingPacket>(packet).id});
        break;
    case PacketPingResponse:
        if (pingTracker.handleResponse(std::get<PingResponsePacket>(packet).id))
        {
            auto micros = static_cast<std::int32_t>(pingTracker.getLastRoundTripTime().asMicroseconds());
            latency.store(micros);
            logger.trace("Ping response packet received: {} ms", micros / 1000.0);
        }
        else
            logger.trace("Invalid ping response packet received, ignoring");
        break;
    case PacketMessage:
        receiveMessage(std::move(std::get<MessagePacket>(packet).bytes));
        break;
    default:
        logger.debug("Unknown packet type received: {}", packet.index());
        break;
    }
}

void AbstractUDPConnection::handleMessage(std::vector<char>&& bytes)
{
    logger.trace("Handling packet...");
    restartTimeout();
    receiveMessage(std::move(bytes));
}

void AbstractUDPConnection::receiveMessage(std::vector<char>&& bytes)
{
    logger.trace("Message packet received (size = {})", bytes.size());
    Event event;
    event.type = EventType::Message;
    event.message = std::move(bytes);
    pushEvent(std::move(event));
}

void AbstractUDPConnection::disconnect(int reason)
{
    std::int32_t previous = state.exchange(Disconnected);
    if (previous == Disconnected)
    {
        logger.trace("Ignoring disconnect attempt, already disconnected");
        return;
    }
    if (previous == Connected && reason == LocalRequest)
    {
        logger.trace("Sending disconnect packet");
        sendDisconnectNotice();
    }
    else
        logger.trace("Disconnecting silently");

    Event event;
    event.type = EventType::Disconnect;
    event.disconnectType = reason;
    pushEvent(std::move(event));
}

} // namespace kvn::net
