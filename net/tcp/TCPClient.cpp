/*
 * Drives one TCP connection from the game thread through update(), which runs a connect step, a
 * receive step and a flush step in that order, each only while the state allows it. Received bytes
 * are cut into length-prefixed frames and, like connects and disconnects, become events queued for
 * poll(). send() writes a frame at once when nothing is queued ahead of it, and otherwise appends
 * it to the outgoing queue that the flush step drains. disconnect() is the single path into
 * Disconnected: it queues the event, closes the descriptor and drops unsent frames, and
 * isFinished() then waits for the event queue to empty.
 */
#include "net/tcp/TCPClient.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace kvn::net
{

namespace
{
// Errors after which the peer is gone rather than the socket broken (reported as reason 2).
bool isPeerGone(int error)
{
    switch (error)
    {
    case ECONNABORTED:
    case ECONNRESET:
    case ETIMEDOUT:
    case ENETRESET:
    case ENOTCONN:
    case EPIPE:
        return true;
    default:
        return false;
    }
}

// Turns off Nagle batching so small frames leave without waiting; a failing setsockopt is ignored
// and the socket works as before.
void setNoDelay(int fd)
{
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

void writeLength(unsigned char* header, std::uint32_t length)
{
    // Big-endian: a length of 300 (0x0000012C) is written as the bytes 0, 0, 1, 44.
    header[0] = static_cast<unsigned char>(length >> 24);
    header[1] = static_cast<unsigned char>(length >> 16);
    header[2] = static_cast<unsigned char>(length >> 8);
    header[3] = static_cast<unsigned char>(length);
}

constexpr std::size_t ReceiveChunk = 65536;
} // namespace

TCPClient::TCPClient(sf::IpAddress address, std::uint16_t port) : remoteAddress(address), remotePort(port)
{
}

TCPClient::TCPClient(int socketFd, sf::IpAddress peerAddress, std::uint16_t peerPort)
    : socketFd(socketFd), accepted(true), remoteAddress(peerAddress), remotePort(peerPort)
{
    // The accepted descriptor may be blocking, and then a recv in receiveStep would stall the game
    // thread; a failed F_GETFL leaves the flags untouched.
    int flags = ::fcntl(socketFd, F_GETFL, 0);
    if (flags >= 0)
        ::fcntl(socketFd, F_SETFL, flags | O_NONBLOCK);
    setNoDelay(socketFd);
}

// A factory because the adopting constructor is private; the returned client closes the descriptor
// when it disconnects or is destroyed.
std::unique_ptr<TCPClient> TCPClient::fromAccepted(int socketFd, sf::IpAddress peerAddress, std::uint16_t peerPort)
{
    return std::unique_ptr<TCPClient>(new TCPClient(socketFd, peerAddress, peerPort));
}

TCPClient::~TCPClient()
{
    disconnect(LocalRequest);
    closeSocket();
}

void TCPClient::update()
{
    // The steps run one after another within one call, so a connect that completes here is read
    // from and flushed in the same update; each check rereads state because the step before may
    // have disconnected.
    if (state == Connecting)
        connectStep();
    if (state == Connected)
        receiveStep();
    if (state == Connected)
        flushStep();
}

void TCPClient::connectStep()
{
    if (accepted)
    {
        // An accepted socket is already connected; its first update only reports it.
        state = Connected;
        pushEvent(Connect);
        return;
    }
    // A host that did not resolve: a plain failure, never a connect event first.
    if (remoteAddress == sf::IpAddress::None)
    {
        disconnect(ConnectionError);
        return;
    }
    if (!connectIssued)
    {
        // The socket is created on the first update, so a client that is never updated holds no
        // descriptor.
        socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socketFd < 0)
        {
            disconnect(ConnectionError);
            return;
        }
        setNoDelay(socketFd);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(remotePort);
        target.sin_addr.s_addr = htonl(remoteAddress.toInteger());
        // Set before connect() so that, on EINPROGRESS, later updates take the polling branch
        // below instead of opening a second socket.
        connectIssued = true;
        if (::connect(socketFd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0)
        {
            state = Connected;
            pushEvent(Connect);
        }
        else if (errno != EINPROGRESS && errno != EINTR)
            disconnect(ConnectionError);
        return;
    }
    // One attempt in flight: done once the socket is writable; SO_ERROR tells how it ended.
    pollfd entry{socketFd, POLLOUT, 0};
    // A timeout of 0 only checks and never waits; a socket that is not ready yet leaves the
    // attempt in flight for the next update.
    int ready = ::poll(&entry, 1, 0);
    if (ready <= 0 || (entry.revents & (POLLOUT | POLLERR | POLLHUP)) == 0)
        return;
    int error = 0;
    socklen_t length = sizeof(error);
    // SO_ERROR holds the attempt's outcome, for example ECONNREFUSED when nothing listens; if
    // getsockopt itself fails, errno is used instead.
    if (::getsockopt(socketFd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    // POLLERR or POLLHUP with no error code still ends in ConnectionError.
    if (error == 0 && (entry.revents & POLLOUT) != 0)
    {
        state = Connected;
        pushEvent(Connect);
    }
    else
        disconnect(ConnectionError);
}

void TCPClient::receiveStep()
{
    // Each recv reads at most ReceiveChunk bytes into this stack buffer; the loop below repeats
    // until the socket is drained.
    char chunk[ReceiveChunk];
    // Reads until the socket would block, so one update takes everything the system holds; it also
    // stops once a notice or an error has left state Connected.
    while (state == Connected)
    {
        ssize_t received = ::recv(socketFd, chunk, sizeof(chunk), 0);
        if (received > 0)
        {
            // False means a disconnect notice arrived; any bytes after it in this chunk are
            // ignored.
            if (!consume(chunk, static_cast<std::size_t>(received)))
                return;
            continue;
        }
        if (received == 0)
        {
            disconnect(PeerDisconnected);
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        disconnect(isPeerGone(errno) ? PeerDisconnected : ConnectionError);
        return;
    }
}

bool TCPClient::consume(const char* data, std::size_t size)
{
    while (size > 0)
    {
        // headerRead counts header bytes from 0 to 4; at 4, bytes go to the payload until frame
        // holds frameLength of them, then both reset for the next frame.
        if (headerRead < tcp::HeaderSize)
        {
            std::size_t take = std::min(tcp::HeaderSize - headerRead, size);
            std::memcpy(header + headerRead, data, take);
            headerRead += take;
            data += take;
            size -= take;
            // A header split across reads waits for the rest: with 2 header bytes in hand,
            // headerRead stays 2 until the next chunk.
            if (headerRead < tcp::HeaderSize)
                break;
            frameLength = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                          (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
            // Length 0 is the peer's disconnect notice.
            if (frameLength == 0)
            {
                headerRead = 0;
                disconnect(PeerDisconnected);
                return false;
            }
            continue;
        }
        // The payload grows only by what has arrived, whatever length was announced.
        std::size_t take = std::min<std::size_t>(frameLength - frame.size(), size);
        frame.insert(frame.end(), data, data + take);
        data += take;
        size -= take;
        if (frame.size() == frameLength)
        {
            pushEvent(Message, 0, std::move(frame));
            // A moved-from vector is valid but unspecified, so it is reassigned to give the next
            // frame an empty start.
            frame = std::vector<char>();
            headerRead = 0;
        }
    }
    return true;
}

void TCPClient::flushStep()
{
    while (!outgoing.empty())
    {
        // Only the front frame is ever sent, so frames leave in order; a Partial result leaves it
        // at the front with its sent count for the next update.
        SendResult result = sendFrame(outgoing.front());
        if (result == SendResult::Partial)
            return;
        // Sent, or refused by a broken connection (the receive step reports that).
        outgoing.pop_front();
    }
}

TCPClient::SendResult TCPClient::sendFrame(OutgoingFrame& frame)
{
    // Header and payload count as one byte range: sent values 0 to 3 lie in the header, 4 and up
    // in the payload.
    const std::size_t total = tcp::HeaderSize + frame.payload.size();
    while (frame.sent < total)
    {
        iovec parts[2];
        int count = 0;
        if (frame.sent < tcp::HeaderSize)
        {
            // While header bytes remain, both pieces go out in one sendmsg call: with sent 2 and a
            // 10-byte payload, it offers 2 header bytes and 10 payload bytes.
            parts[count++] = {frame.header + frame.sent, tcp::HeaderSize - frame.sent};
            parts[count++] = {frame.payload.data(), frame.payload.size()};
        }
        else
        {
            std::size_t offset = frame.sent - tcp::HeaderSize;
            parts[count++] = {frame.payload.data() + offset, frame.payload.size() - offset};
        }
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
        // MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE, whose default
        // action ends the process.
        ssize_t written = ::sendmsg(socketFd, &message, MSG_NOSIGNAL);
        if (written >= 0)
        {
            frame.sent += static_cast<std::size_t>(written);
            continue;
        }
        if (errno == EINTR)
            continue;
        // Partial even when some bytes went out; frame.sent keeps that progress for the next try.
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return SendResult::Partial;
        return SendResult::Failed;
    }
    return SendResult::Done;
}

bool TCPClient::poll(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

bool TCPClient::isFinished()
{
    // Waiting for an empty queue lets the owner still read the Disconnect event, and any messages
    // before it, before discarding the client.
    return state == Disconnected && events.empty();
}

void TCPClient::send(std::vector<char> message, int)
{
    // A length the frame header cannot carry is dropped like a message the socket refuses.
    if (message.empty() || message.size() > 0xFFFFFFFFu)
        return;
    // Before the connection stands (and after it ended) there is no stream to send on.
    if (state != Connected)
        return;
    // The header is filled once here; sendFrame offsets into it by frame.sent.
    OutgoingFrame frame;
    writeLength(frame.header, static_cast<std::uint32_t>(message.size()));
    frame.payload = std::move(message);
    // Something is already waiting, so this frame queues behind it to keep the order.
    if (!outgoing.empty())
    {
        outgoing.push_back(std::move(frame));
        return;
    }
    // Only a Partial frame is kept; after Done or Failed nothing is left to queue.
    if (sendFrame(frame) == SendResult::Partial)
        outgoing.push_back(std::move(frame));
}

void TCPClient::disconnect(int reason)
{
    // Repeated calls do nothing, so a client queues at most one Disconnect event.
    if (state == Disconnected)
        return;
    // The notice goes out only at a frame boundary: inside a half-sent frame it would be read as
    // payload. Closing still ends the peer's side.
    if (state == Connected && reason == LocalRequest && socketFd >= 0 &&
        (outgoing.empty() || outgoing.front().sent == 0))
    {
        // Four zero bytes: a frame header announcing length 0.
        unsigned char notice[tcp::HeaderSize] = {0, 0, 0, 0};
        (void)::send(socketFd, notice, sizeof(notice), MSG_NOSIGNAL);
    }
    // The event is queued before the descriptor closes; isFinished() stays false until it has been
    // polled.
    pushEvent(Disconnect, reason);
    closeSocket();
    // Unsent frames are discarded, so getPendingBytes() reads 0 afterward.
    outgoing.clear();
    state = Disconnected;
}

std::string TCPClient::getPeerText() const
{
    return remoteAddress.toString() + ":" + std::to_string(remotePort);
}

std::size_t TCPClient::getPendingBytes() const
{
    std::size_t total = 0;
    for (const OutgoingFrame& frame : outgoing)
        total += tcp::HeaderSize + frame.payload.size() - frame.sent;
    return total;
}

void TCPClient::pushEvent(int type, int disconnectType, std::vector<char> message)
{
    Event event;
    event.type = type;
    event.disconnectType = disconnectType;
    event.message = std::move(message);
    events.push_back(std::move(event));
}

void TCPClient::closeSocket()
{
    if (socketFd >= 0)
    {
        ::close(socketFd);
        // Reset to -1 so a later call, such as the destructor's after disconnect(), closes nothing
        // twice.
        socketFd = -1;
    }
}

} // namespace kvn::net
