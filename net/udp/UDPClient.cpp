#include "net/udp/UDPClient.hpp"

#include <memory>
#include <vector>

#include "core/DataStream.hpp"
#include "core/Error.hpp"

namespace kvn::net
{

UDPClientConnection::UDPClientConnection(sf::IpAddress serverAddress, std::uint16_t serverPort, std::string identity,
                                         sf::Time timeout)
    : AbstractUDPConnection(timeout), serverAddress(serverAddress), serverPort(serverPort),
      clientLogger("UDPClientConnection")
{
    sendStream.openMemory(nullptr, 0);
    if (identity.size() > udp::MaxIdentityLength)
    {
        clientLogger.warn("Identity exceeds maximum allowed length ({} > {} bytes)", identity.size(),
                          udp::MaxIdentityLength);
        identity.resize(udp::MaxIdentityLength);
    }
    this->identity = std::move(identity);
    setState(Connecting);

    if (serverAddress != sf::IpAddress::None)
    {
        if (socket.bind(sf::Socket::AnyPort, sf::IpAddress::Any) != sf::Socket::Done)
            throw Error("Failed to bind UDP socket");
        socket.setReceiveWait(udp::SelectorWait);
        const int bufferSize = socket.growReceiveBuffer(udp::ReceiveBufferSize);
        clientLogger.trace("Bound UDP socket to port {}", socket.getLocalPort());
        clientLogger.debug("Receive buffer of {} bytes (asked for {})", bufferSize, udp::ReceiveBufferSize);
        receiveThread = std::thread(&UDPClientConnection::receiveLoop, this);
    }
    else
    {
        clientLogger.warn("Client connection opened on invalid IP address");
        disconnect(ConnectionError);
    }
}

UDPClientConnection::~UDPClientConnection()
{
    disconnect(LocalRequest);
    setState(Disconnected);
    if (receiveThread.joinable())
    {
        // The thread may be waiting for a datagram; it sees the state as soon as that ends.
        socket.stopReceiving();
        receiveThread.join();
    }
}

void UDPClientConnection::sendPacket(const Packet& packet)
{
    std::lock_guard lock(mutex);
    sendStream.clear();
    writePacket(sendStream, packet);
    sendDatagram(sendStream.getData(), sendStream.getSize(), packet.index());
}

void UDPClientConnection::sendMessage(std::vector<char> bytes)
{
    udp::checkMessageSize(bytes.size());
    std::lock_guard lock(mutex);
    encodeMessagePacket(sendBuffer, bytes.data(), bytes.size());
    sendDatagram(sendBuffer.data(), sendBuffer.size(), PacketMessage);
}

void UDPClientConnection::sendDatagram(const char* data, std::size_t size, std::size_t type)
{
    if (clientLogger.get()->should_log(spdlog::level::trace))
        clientLogger.trace("Sending packet type {} with {} bytes of data to {}:{}", type, size, serverAddress.toString(),
                           serverPort);
    // Without a resolved server there is nowhere to send to (and no bound socket).
    if (serverAddress == sf::IpAddress::None)
        return;
    sf::Socket::Status status = socket.send(data, size, serverAddress, serverPort);
    if (status != sf::Socket::Done)
        clientLogger.trace("Socket returned status code {}", static_cast<int>(status));
}

void UDPClientConnection::pushEvent(Event&& event)
{
    std::lock_guard lock(mutex);
    events.push_back(std::move(event));
}

bool UDPClientConnection::poll(Event& event)
{
    std::lock_guard lock(mutex);
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

bool UDPClientConnection::isFinished()
{
    if (getState() != Disconnected)
        return false;
    std::lock_guard lock(mutex);
    return events.empty();
}

void UDPClientConnection::receiveLoop()
{
    restartTimeout();
    pingTimer.setInterval(udp::PingInterval);
    pingTimer.makeDue();
    connectTimer.setInterval(udp::ConnectInterval);
    connectTimer.makeDue();

    // One set of receive buffers for the life of the thread; each message gets a copy of exactly
    // the bytes received.
    auto batch = std::make_unique<ReceivingUdpSocket::Batch>();

    if (getState() == Disconnected)
        return;
    while (true)
    {
        if (getState() == Connecting && connectTimer.poll())
        {
            clientLogger.trace("Sending connect packet...");
            sendPacket(ConnectPacket{identity});
        }

        {
            // One call waits for a datagram and takes those already queued behind it (a burst)
            // before the timers are looked at again: a lone datagram costs one system call. Each
            // is handled under a lock of its own, so that the game thread's polls and sends are
            // not held up for the whole burst. Nothing is handled after a datagram that ended the
            // connection.
            const int count = socket.receiveBatch(*batch);
            for (int i = 0; i < count && getState() != Disconnected; ++i)
                handleDatagram(batch->data(i), batch->size(i), batch->sender(i), batch->senderPort(i));
        }

        if (getState() == Connected && pingTimer.poll())
            sendPing();

        {
            // Under the mutex, so that the game thread never sees the state ended before the
            // disconnect event is queued (isFinished would answer true too early).
            std::lock_guard lock(mutex);
            if (getState() != Disconnected && hasTimedOut())
            {
                clientLogger.debug("Connection timed out after {} seconds", getTimeout().asSeconds());
                disconnect(TimedOut);
            }
        }

        if (getState() == Disconnected)
            return;
    }
}

void UDPClientConnection::handleDatagram(const char* data, std::size_t size, const sf::IpAddress& sender,
                                         std::uint16_t senderPort)
{
    std::lock_guard lock(mutex);
    if (sender == serverAddress && senderPort == serverPort)
    {
        clientLogger.trace("Packet arrived from server");
        // Messages, most of the traffic, skip the stream and the packet variant.
        std::vector<char> bytes;
        if (decodeMessagePacket(data, size, bytes))
            handleMessage(std::move(bytes));
        else
        {
            DataStream stream;
            stream.openMemory(data, size);
            Packet packet;
            readPacket(stream, packet);
            handlePacket(std::move(packet));
        }
    }
    else if (clientLogger.get()->should_log(spdlog::level::trace))
        clientLogger.trace("Packet arrived from unknown source ({}:{})", sender.toString(), senderPort);
}

UDPClient::UDPClient(sf::IpAddress serverAddress, std::uint16_t serverPort, std::string identity, sf::Time timeout)
    : connection(serverAddress, serverPort, std::move(identity), timeout)
{
}

UDPClient::~UDPClient() = default;

void UDPClient::send(std::vector<char> message, int mode)
{
    connection.sendMessage(std::move(message));
}

std::unique_ptr<AbstractClient> UDPClient::split()
{
    std::uint64_t n = splitCounter++;
    return std::make_unique<UDPClient>(connection.getServerAddress(), connection.getServerPort(),
                                       connection.getIdentity() + std::to_string(n), connection.getTimeout());
}

} // namespace kvn::net
