#include "platform/steam/P2PLobbyConnection.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "core/Clock.hpp"
#include "core/DataStream.hpp"
#include "platform/steam/P2PMessageDispatcher.hpp"
#include "platform/steam/SteamAPI.hpp"
#include "platform/steam/sdk/SteamSdk.hpp"

namespace kvn::net::steam
{

namespace
{

// Copied instead of default-constructed where the timestamp is set right after: the default
// constructor reads the clock.
const Event& blankEvent()
{
    static const Event event;
    return event;
}

} // namespace

P2PLobbyConnection::P2PLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID, TimeSource now)
    : AbstractLobbyConnection(core, remoteSteamID),
      onProcessClock(!now),
      now(now ? std::move(now) : TimeSource(&getProcessTime)),
      networking(SteamAPI_SteamNetworking()),
      dispatcher(&core->getP2PMessageDispatcher()),
      pings(this->now),
      logger("P2PLobbyConnection")
{
    registration = dispatcher->addHandler(
        remoteSteamID, [this](const char* data, std::size_t size) { receive(data, size); });
    dispatcher->addLiveConnection(remoteSteamID);
    deadline = this->now() + Timeout;
}

P2PLobbyConnection::~P2PLobbyConnection()
{
    disconnect(LocalRequest);
    registration.reset();
}

void P2PLobbyConnection::sendPacket(const Packet& packet, bool reliable)
{
    sendStream.clear();
    writePacket(sendStream, packet);
    const auto size = static_cast<std::uint32_t>(sendStream.getSize());
    SteamAPI_ISteamNetworking_SendP2PPacket(networking, remoteSteamID, sendStream.getData(), size,
                                            reliable ? P2PSendReliable : P2PSendUnreliable, 0);
    logger.trace("Sending packet with type {} of size {} to {}", getPacketType(packet), size, remoteSteamID);
}

void P2PLobbyConnection::connect()
{
    if (connectSent)
        return;
    connectSent = true;
    sendPacket(ConnectPacket{}, true);
}

void P2PLobbyConnection::send(std::vector<char> bytes, MessageMode mode)
{
    encodeMessagePacket(sendBuffer, bytes.data(), bytes.size());
    const auto size = static_cast<std::uint32_t>(sendBuffer.size());
    SteamAPI_ISteamNetworking_SendP2PPacket(networking, remoteSteamID, sendBuffer.data(), size,
                                            mode != 0 ? P2PSendReliable : P2PSendUnreliable, 0);
    logger.trace("Sending packet with type {} of size {} to {}", static_cast<int>(PacketMessage), size, remoteSteamID);
}

void P2PLobbyConnection::disconnect(std::int32_t reason)
{
    if (state == Disconnected)
    {
        logger.trace("Ignoring disconnect attempt, already disconnected");
        return;
    }
    if (state == Connected && reason == LocalRequest)
    {
        logger.trace("Sending disconnect packet");
        sendPacket(DisconnectPacket{}, false);
    }
    else
    {
        logger.trace("Disconnecting silently");
    }
    state = Disconnected;
    pushStateEvent(Disconnect, reason);
    core->getP2PMessageDispatcher().removeLiveConnection(remoteSteamID);
    core->getP2PMessageDispatcher().closeSession(remoteSteamID);
}

void P2PLobbyConnection::update()
{
    const sf::Time current = now();
    if (state != Disconnected && current >= deadline)
        disconnect(TimedOut);
    if (state == Connected && current - nextPing >= sf::Time::Zero)
    {
        nextPing += PingInterval;
        sendPacket(PingPacket{pings.startPing()}, false);
    }
}

void P2PLobbyConnection::markConnected()
{
    if (state != Connecting)
        return;
    nextPing = now() + PingInterval;
    state = Connected;
    pushStateEvent(Connect);
}

void P2PLobbyConnection::receiveMessage(std::vector<char>&& bytes, sf::Time current)
{
    logger.trace("Message packet received (size = {})", bytes.size());
    // Every connection of this process with the user gets the packet. Once ended, this one's
    // events are over: the message is another connection's.
    if (state == Disconnected)
    {
        logger.trace("Message after the disconnect, ignoring");
        return;
    }
    // The peer answers this side's connect packet before it sends anything: a message that comes
    // first was meant for an earlier connection with the same user (a client that left and
    // joined again at once, with messages still on their way).
    if (state == Connecting && connectSent)
    {
        logger.trace("Message of an earlier connection received, ignoring");
        return;
    }
    markConnected();
    Event event = onProcessClock ? Event(blankEvent()) : Event();
    if (onProcessClock)
        event.timestamp = current;
    event.type = Message;
    event.message = std::move(bytes);
    pushEvent(std::move(event));
}

sf::Time P2PLobbyConnection::arrivalTime()
{
    const std::uint64_t poll = dispatcher->getPollCount();
    if (poll != arrivalPoll)
    {
        arrivalPoll = poll;
        arrival = now();
        deadline = arrival + Timeout;
    }
    return arrival;
}

void P2PLobbyConnection::receive(const char* data, std::size_t size)
{
    // Messages are most of the traffic: they skip the stream and the packet variant.
    std::vector<char> bytes;
    if (decodeMessagePacket(data, size, bytes))
    {
        logger.trace("Handling packet...");
        receiveMessage(std::move(bytes), arrivalTime());
        return;
    }
    receiveStream.setContent(data, size);
    Packet packet;
    readPacket(receiveStream, packet);
    logger.trace("Handling packet...");
    const sf::Time current = arrivalTime();
    switch (packet.index())
    {
    case PacketConnect:
        logger.trace("Connect packet received");
        if (state == Disconnected)
        {
            // The peer's next connection (its client ended and a new one started before this
            // side's close of the session ran): it goes to a connection of its own.
            if (Successor next = std::exchange(successor, nullptr))
                if (P2PLobbyConnection* connection = next(remoteSteamID))
                    connection->receive(data, size);
            break;
        }
        connect();
        markConnected();
        break;
    case PacketDisconnect:
        // The peer sends one only while connected with this side, and it answers this side's
        // connect packet before anything else: one that comes before that answer was meant for
        // an earlier connection with the same user (a client that left and joined again at once).
        if (state == Connecting && connectSent)
        {
            logger.trace("Disconnect packet of an earlier connection received, ignoring");
            break;
        }
        logger.trace("Disconnect packet received");
        disconnect(PeerDisconnected);
        break;
    case PacketPing:
        logger.trace("Ping packet received, sending response");
        sendPacket(PingResponsePacket{std::get<PingPacket>(packet).id}, false);
        break;
    case PacketPingResponse:
        if (pings.handleResponse(std::get<PingResponsePacket>(packet).id))
            logger.trace("Ping response packet received: {} ms", pings.getLastRoundTripTime().asMicroseconds() / 1000.0);
        else
            logger.trace("Invalid ping response packet received, ignoring");
        break;
    case PacketMessage:
        receiveMessage(std::move(std::get<MessagePacket>(packet).bytes), current);
        break;
    default:
        logger.debug("Unknown packet type received: {}", packet.index());
        break;
    }
}

} // namespace kvn::net::steam
