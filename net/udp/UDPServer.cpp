#include "net/udp/UDPServer.hpp"

#include <memory>
#include <vector>

#include "core/DataStream.hpp"
#include "core/Error.hpp"

namespace kvn::net
{

namespace
{
    std::uint64_t addressKey(const sf::IpAddress& address, std::uint16_t port)
    {
        return (std::uint64_t(address.toInteger()) << 16) | port;
    }

    // While datagrams keep arriving, time-outs and pings are looked at this often rather than
    // after every one; an idle socket looks at them after every receive wait.
    const sf::Time TimerPeriod = sf::milliseconds(5);
}

UDPServerConnection::UDPServerConnection(UDPServer& server, std::int32_t clientID, sf::IpAddress clientAddress,
                                         std::uint16_t clientPort, std::string identity, sf::Time timeout)
    : AbstractUDPConnection(timeout), server(server), clientID(clientID), clientAddress(clientAddress),
      clientPort(clientPort), pingTimer(udp::PingInterval), identity(std::move(identity))
{
    setState(Connected);
    pingTimer.makeDue();
}

void UDPServerConnection::sendPacket(const Packet& packet)
{
    server.sendPacket(clientID, packet);
}

void UDPServerConnection::sendMessage(std::vector<char> bytes)
{
    server.sendMessage(clientID, bytes);
}

void UDPServerConnection::pushEvent(Event&& event)
{
    server.pushEvent(clientID, std::move(event));
}

void UDPServerConnection::sendDisconnectNotice()
{
    // The state is already Disconnected here, which sendPacket() refuses.
    server.sendPacketTo(clientAddress, clientPort, DisconnectPacket{});
}

UDPServer::UDPServer(std::uint16_t port, sf::IpAddress address, sf::Time timeout)
    : logger("UDPServer"), timeout(timeout)
{
    sendStream.openMemory(nullptr, 0);
    receiveStream.openMemory(nullptr, 0);
    if (socket.bind(port, address) != sf::Socket::Done)
        throw Error("Failed to open server on UDP port " + std::to_string(port));
    socket.setReceiveWait(udp::SelectorWait);
    const int bufferSize = socket.growReceiveBuffer(udp::ReceiveBufferSize);
    logger.info("Hosting server on UDP port {}", port);
    logger.debug("Receive buffer of {} bytes (asked for {})", bufferSize, udp::ReceiveBufferSize);
    running = true;
    receiveThread = std::thread(&UDPServer::receiveLoop, this);
}

UDPServer::~UDPServer()
{
    logger.debug("Shutting down server...");
    {
        // The receive thread handles every datagram under the mutex and looks at the flag first,
        // so nothing it took before the close (a connect request above all, which would make a
        // connection nobody tells of the close) is handled once the clients are told.
        std::lock_guard lock(mutex);
        running = false;
        for (auto& [id, connection] : clients)
        {
            logger.debug("Disconnecting client {}...", id);
            connection->disconnect(LocalRequest);
        }
    }
    logger.debug("Awaiting thread join...");
    if (receiveThread.joinable())
    {
        // The thread may be waiting for a datagram; it sees the flag as soon as that ends. The
        // notices are already out (sending still works after this anyway).
        socket.stopReceiving();
        receiveThread.join();
    }
    logger.debug("Server shutdown complete.");
}

void UDPServer::pushEvent(std::int32_t clientID, Event&& event)
{
    std::lock_guard lock(mutex);
    event.clientID = clientID;
    events.push_back(std::move(event));
}

void UDPServer::sendPacket(std::int32_t clientID, const Packet& packet)
{
    std::lock_guard lock(mutex);
    auto it = clients.find(clientID);
    if (it == clients.end() || it->second->getState() != Connected)
        return;
    sendPacketTo(it->second->getClientAddress(), it->second->getClientPort(), packet);
}

void UDPServer::sendMessage(std::int32_t clientID, const std::vector<char>& bytes)
{
    sf::IpAddress address;
    std::uint16_t port = 0;
    {
        std::lock_guard lock(mutex);
        auto it = clients.find(clientID);
        if (it == clients.end() || it->second->getState() != Connected)
            return;
        address = it->second->getClientAddress();
        port = it->second->getClientPort();
    }
    // Encoded and sent without the lock: a game thread answering a burst message by message
    // would otherwise hold it for most of the time, and the receive thread, which needs it for
    // every datagram it takes, would fall behind while the burst fills the socket's buffer.
    // The message counts as sent when its client was found connected and it fits a datagram
    // (checked only then, so a send to a client that is gone stays silent whatever its size).
    udp::checkMessageSize(bytes.size());
    thread_local std::vector<char> datagram;
    encodeMessagePacket(datagram, bytes.data(), bytes.size());
    socket.send(datagram.data(), datagram.size(), address, port);
}

void UDPServer::sendPacketTo(const sf::IpAddress& address, std::uint16_t port, const Packet& packet)
{
    std::lock_guard lock(mutex);
    sendStream.clear();
    writePacket(sendStream, packet);
    socket.send(sendStream.getData(), sendStream.getSize(), address, port);
}

bool UDPServer::poll(Event& event)
{
    std::lock_guard lock(mutex);
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

std::uint16_t UDPServer::getPort()
{
    return socket.getLocalPort();
}

void UDPServer::send(int clientID, std::vector<char> message, int mode)
{
    sendMessage(clientID, message);
}

std::vector<int> UDPServer::getClientIDs()
{
    std::lock_guard lock(mutex);
    std::vector<int> ids;
    ids.reserve(clients.size());
    for (const auto& entry : clients)
        ids.push_back(entry.first);
    return ids;
}

bool UDPServer::isClientConnected(int clientID)
{
    std::lock_guard lock(mutex);
    auto it = clients.find(clientID);
    return it != clients.end() && it->second->getState() != Disconnected;
}

sf::Time UDPServer::getClientLatency(int clientID)
{
    std::lock_guard lock(mutex);
    auto it = clients.find(clientID);
    return it != clients.end() ? it->second->getLatency() : sf::Time::Zero;
}

void UDPServer::disconnectClient(int clientID)
{
    std::lock_guard lock(mutex);
    auto it = clients.find(clientID);
    if (it != clients.end() && it->second->getState() == Connected)
        it->second->disconnect(LocalRequest);
}

std::string UDPServer::getClientIdentity(int clientID)
{
    std::lock_guard lock(mutex);
    auto it = clients.find(clientID);
    return it != clients.end() ? it->second->getIdentity() : std::string();
}

int UDPServer::reserveClientID()
{
    std::lock_guard lock(mutex);
    return nextClientId++;
}

bool UDPServer::handleDatagram(const char* data, std::size_t size, const sf::IpAddress& sender,
                               std::uint16_t senderPort)
{
    const bool tracing = logger.get()->should_log(spdlog::level::trace);
    auto known = clientsByAddress.find(addressKey(sender, senderPort));
    if (known != clientsByAddress.end())
    {
        auto it = clients.find(known->second);
        if (it != clients.end())
        {
            if (tracing)
                logger.trace("Received packet from client {}", it->first);
            // Messages, most of the traffic, skip the stream and the packet variant. Either way
            // the connection's time-out restarts.
            std::vector<char> bytes;
            if (decodeMessagePacket(data, size, bytes))
                it->second->handleMessage(std::move(bytes));
            else
                it->second->handlePacket(readDatagram(data, size));
            return false;
        }
    }

    Packet packet = readDatagram(data, size);

    auto* request = std::get_if<ConnectPacket>(&packet);
    if (!request)
        return false;

    if (tracing)
        logger.trace("Packet arrived from unknown source ({}:{})", sender.toString(), senderPort);
    if (clients.size() >= udp::MaxClients)
    {
        logger.trace("Ignoring connection attempt (connection limit reached)");
        return false;
    }
    logger.trace("Connecting new client");
    std::int32_t id = nextClientId++;
    auto& connection = clients[id] =
        std::make_unique<UDPServerConnection>(*this, id, sender, senderPort, std::move(request->identity), timeout);
    clientsByAddress[addressKey(sender, senderPort)] = id;
    connection->sendPacket(ConnectPacket{});
    Event event;
    event.type = EventType::Connect;
    pushEvent(id, std::move(event));
    return true;
}

Packet UDPServer::readDatagram(const char* data, std::size_t size)
{
    receiveStream.clear();
    receiveStream.write(data, size);
    receiveStream.seek(0);
    Packet packet;
    readPacket(receiveStream, packet);
    return packet;
}

void UDPServer::runTimers()
{
    for (auto it = clients.begin(); it != clients.end();)
    {
        UDPServerConnection& connection = *it->second;
        if (connection.getState() != Disconnected && connection.hasTimedOut())
        {
            logger.trace("Client {} timed out, disconnecting", it->first);
            connection.disconnect(TimedOut);
        }
        if (connection.isPingDue())
            connection.sendPing();
        if (connection.getState() == Disconnected)
        {
            logger.trace("Pruning disconnected client {}", it->first);
            clientsByAddress.erase(addressKey(connection.getClientAddress(), connection.getClientPort()));
            it = clients.erase(it);
        }
        else
            ++it;
    }
}

void UDPServer::receiveLoop()
{
    // One set of receive buffers for the life of the thread; each datagram's stream gets a copy
    // of exactly the bytes received.
    auto batch = std::make_unique<ReceivingUdpSocket::Batch>();
    sf::Clock timerClock;

    if (!running)
        return;
    while (true)
    {
        // A burst is taken in one system call. Each datagram is handled under a lock of its
        // own, so that the game thread's polls and sends are not held up for a whole burst.
        // A datagram is handled only while the server is running, looked at under the same lock.
        const int count = socket.receiveBatch(*batch);
        bool due = count == 0;
        for (int i = 0; i < count; ++i)
        {
            std::lock_guard lock(mutex);
            if (!running)
                return;
            // A new connection gets its first ping at once.
            if (handleDatagram(batch->data(i), batch->size(i), batch->sender(i), batch->senderPort(i)))
                due = true;
        }
        if (due || timerClock.getElapsedTime() >= TimerPeriod)
        {
            timerClock.restart();
            std::lock_guard lock(mutex);
            if (!running)
                return;
            runTimers();
        }

        if (!running)
            return;
    }
}

} // namespace kvn::net
