#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Logger.hpp"
#include "net/AbstractServer.hpp"

namespace kvn::net
{

// One logical server over several named sub-servers (TCP, UDP, lobby servers): it pumps them and
// presents all their clients under client IDs of its own, drawn from its own counter in the
// order the sub-servers' connect events are taken, never reused. Game thread only.
class MultiServer final : public AbstractServer
{
public:
    struct SubServer
    {
        std::string name;
        std::shared_ptr<AbstractServer> server;
        // Sub-server client ID -> own ID, for the clients that currently have an own ID.
        std::unordered_map<int, int> ids;
    };

    struct ClientRoute
    {
        AbstractServer* server = nullptr;
        int subId = -1;
    };

    MultiServer();
    // Releases everything without producing events; a sub-server goes with the last reference.
    ~MultiServer() override;

    MultiServer(const MultiServer&) = delete;
    MultiServer& operator=(const MultiServer&) = delete;

    // Replaces a sub-server of the same name (its clients get disconnect events with reason 1),
    // then appends the new one at the end of the list.
    void addServer(std::string name, std::shared_ptr<AbstractServer> server);
    // Queues a disconnect event (reason 1) for every client of the named sub-server, forgets
    // their routes and drops the sub-server. An unknown name changes nothing.
    void removeServer(std::string name);
    // The sub-server under exactly this name (byte for byte), or empty.
    std::shared_ptr<AbstractServer> getServer(std::string name);

    // Updates every sub-server in list order and remaps its events.
    void update() override;
    void flush(int clientID) override;
    bool poll(Event& event) override;
    void send(int clientID, std::vector<char> message, int mode) override;
    std::vector<int> getClientIDs() override;
    bool isClientConnected(int clientID) override;
    sf::Time getClientLatency(int clientID) override;
    void disconnectClient(int clientID) override;
    std::string getClientName(int clientID) override;
    std::string getClientIdentity(int clientID) override;
    int reserveClientID() override;
    // Routed; true for an ID without a route.
    bool isMessageModeSupported(int clientID, int mode) override;
    std::string getDebugInfo(int clientID, int kind) override;

    // The names in list order.
    std::vector<std::string> getServerNames() const;

private:
    const ClientRoute* findRoute(int clientID) const;

    std::vector<SubServer> servers;
    std::unordered_map<int, ClientRoute> routes;
    std::uint32_t nextClientId = 0;
    std::deque<Event> events;
    Logger logger{"MultiServer"};
};

} // namespace kvn::net
