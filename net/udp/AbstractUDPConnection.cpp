#include "net/udp/AbstractUDPConnection.hpp"

namespace kvn::net
{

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

void AbstractUDPConnection::handlePacket(const Packet& packet)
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
    {
        const auto& bytes = std::get<MessagePacket>(packet).bytes;
        logger.trace("Message packet received (size = {})", bytes.size());
        Event event;
        event.type = EventType::Message;
        event.message = bytes;
        pushEvent(std::move(event));
        break;
    }
    default:
        logger.debug("Unknown packet type received: {}", packet.index());
        break;
    }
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
