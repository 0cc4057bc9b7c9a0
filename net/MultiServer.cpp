/*
 * Merges the events of named sub-servers into one queue under client IDs of its own, and routes
 * each per-client call back to the sub-server and sub-ID behind an own ID. update() drains each
 * sub-server in list order. A connect reserves a fresh own ID and records it both in that
 * sub-server's ids map and in the routes table, and a disconnect removes both. Each per-client
 * call goes through findRoute(), so an ID without a route gets a neutral answer: nothing done,
 * zero, empty text, or true for message modes. poll() then hands out the merged queue oldest
 * first.
 */
#include "net/MultiServer.hpp"

#include <algorithm>
#include <utility>

namespace kvn::net
{

MultiServer::MultiServer() = default;

MultiServer::~MultiServer() = default;

void MultiServer::addServer(std::string name, std::shared_ptr<AbstractServer> server)
{
    // Removing first keeps names unique in the list and queues the old sub-server's disconnect
    // events ahead of anything the new one reports.
    removeServer(name);
    servers.push_back(SubServer{std::move(name), std::move(server), {}});
}

void MultiServer::removeServer(std::string name)
{
    auto record = std::find_if(servers.begin(), servers.end(), [&](const SubServer& s) { return s.name == name; });
    if (record == servers.end())
        return;
    // The sub-server itself is not called; each own ID only gets a LocalRequest disconnect event
    // and loses its route.
    for (const auto& [subId, ownId] : record->ids)
    {
        Event event;
        event.type = Disconnect;
        event.clientID = ownId;
        event.disconnectType = LocalRequest;
        events.push_back(std::move(event));
        routes.erase(ownId);
    }
    // Moved out first: the sub-server's destructor runs after the list is consistent again.
    SubServer removed = std::move(*record);
    servers.erase(record);
}

std::shared_ptr<AbstractServer> MultiServer::getServer(std::string name)
{
    for (const SubServer& record : servers)
        if (record.name == name)
            return record.server;
    return nullptr;
}

std::vector<std::string> MultiServer::getServerNames() const
{
    std::vector<std::string> names;
    for (const SubServer& record : servers)
        names.push_back(record.name);
    return names;
}

void MultiServer::update()
{
    for (SubServer& record : servers)
    {
        record.server->update();
        // One Event is reused for the whole drain; each successful poll refills it after the
        // previous one was moved into the queue.
        Event event;
        while (record.server->poll(event))
        {
            const int subId = event.clientID;
            if (event.type == Connect)
            {
                // Example: with nextClientId at 5, a sub-server's client 0 becomes own ID 5, and
                // the next connect from any sub-server gets 6.
                const int ownId = reserveClientID();
                routes[ownId] = ClientRoute{record.server.get(), subId};
                record.ids[subId] = ownId;
                event.clientID = ownId;
            }
            else
            {
                auto known = record.ids.find(subId);
                // A sub-ID the map does not hold goes out with ID -1, the value for no client.
                const int ownId = known == record.ids.end() ? -1 : known->second;
                // Only a disconnect ends the mapping; later events with that sub-ID come out with
                // ID -1.
                if (event.type == Disconnect && known != record.ids.end())
                {
                    record.ids.erase(known);
                    routes.erase(ownId);
                }
                event.clientID = ownId;
            }
            events.push_back(std::move(event));
        }
    }
}

const MultiServer::ClientRoute* MultiServer::findRoute(int clientID) const
{
    auto it = routes.find(clientID);
    // The pointer stays usable until that route's entry is erased.
    return it == routes.end() ? nullptr : &it->second;
}

void MultiServer::flush(int clientID)
{
    if (const ClientRoute* route = findRoute(clientID))
        route->server->flush(route->subId);
}

bool MultiServer::poll(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

void MultiServer::send(int clientID, std::vector<char> message, int mode)
{
    if (const ClientRoute* route = findRoute(clientID))
        route->server->send(route->subId, std::move(message), mode);
}

std::vector<int> MultiServer::getClientIDs()
{
    std::vector<int> ids;
    // The order follows the hash map, not the order in which clients connected.
    ids.reserve(routes.size());
    for (const auto& entry : routes)
        ids.push_back(entry.first);
    return ids;
}

bool MultiServer::isClientConnected(int clientID)
{
    const ClientRoute* route = findRoute(clientID);
    return route && route->server->isClientConnected(route->subId);
}

sf::Time MultiServer::getClientLatency(int clientID)
{
    const ClientRoute* route = findRoute(clientID);
    return route ? route->server->getClientLatency(route->subId) : sf::Time::Zero;
}

void MultiServer::disconnectClient(int clientID)
{
    if (const ClientRoute* route = findRoute(clientID))
        route->server->disconnectClient(route->subId);
}

std::string MultiServer::getClientName(int clientID)
{
    const ClientRoute* route = findRoute(clientID);
    return route ? route->server->getClientName(route->subId) : std::string();
}

std::string MultiServer::getClientIdentity(int clientID)
{
    const ClientRoute* route = findRoute(clientID);
    return route ? route->server->getClientIdentity(route->subId) : std::string();
}

int MultiServer::reserveClientID()
{
    // Connecting clients and explicit reservations draw from this one counter, so an ID reserved
    // here never reaches a client.
    return static_cast<int>(nextClientId++);
}

bool MultiServer::isMessageModeSupported(int clientID, int mode)
{
    const ClientRoute* route = findRoute(clientID);
    return route ? route->server->isMessageModeSupported(route->subId, mode) : true;
}

std::string MultiServer::getDebugInfo(int clientID, int kind)
{
    const ClientRoute* route = findRoute(clientID);
    return route ? route->server->getDebugInfo(route->subId, kind) : std::string();
}

} // namespace kvn::net
