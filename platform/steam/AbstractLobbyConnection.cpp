/*
 * Holds the event queue common to lobby connections: subclasses push events and owners drain them
 * oldest first through poll. A connection counts as finished only when it is disconnected and its
 * queue is empty.
 */
#include "platform/steam/AbstractLobbyConnection.hpp"

namespace kvn::net::steam
{

AbstractLobbyConnection::AbstractLobbyConnection(kvn::steam::SteamAPI* core, std::uint64_t remoteSteamID)
    : core(core), remoteSteamID(remoteSteamID)
{
}

AbstractLobbyConnection::~AbstractLobbyConnection() = default;

bool AbstractLobbyConnection::poll(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

bool AbstractLobbyConnection::isFinished() const
{
    // The second check keeps a connection that still holds its disconnected event from counting as
    // finished before that event is polled.
    return getState() == Disconnected && !hasEvents();
}

std::string AbstractLobbyConnection::getDebugInfo(int) const
{
    return std::string();
}

void AbstractLobbyConnection::pushStateEvent(EventType type, std::int32_t disconnectType)
{
    Event event;
    event.type = type;
    event.disconnectType = disconnectType;
    pushEvent(std::move(event));
}

} // namespace kvn::net::steam
