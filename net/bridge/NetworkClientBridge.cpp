/*
 * Registers the `network.client` Lua functions. Clients live in a NetworkClientManager and scripts
 * hold them by integer handle. Each function resolves the handle through `find` and gives false,
 * nil, 0 or an empty string for one the manager does not contain, so handles used after disconnect
 * do nothing. Event tables come from makeEventTable and omit a client ID of -1.
 */
#include "net/bridge/NetworkClientBridge.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "net/NetworkClientManager.hpp"
#include "net/bridge/EventTable.hpp"
#include "net/tcp/TCPClient.hpp"
#include "net/udp/UDPClient.hpp"

namespace lua
{

namespace
{
// Builds a client and hands it to the table; -1 when that throws. A host that does not resolve
// gives the invalid address and a client that fails with reason 4.
template <class Make> int addClient(kvn::NetworkClientManager* clients, Make make)
{
    try
    {
        // A constructor that throws gives the script -1 instead of a Lua error.
        return clients->add(make());
    }
    catch (const std::exception&)
    {
        return -1;
    }
}
} // namespace

NetworkClientBridge::NetworkClientBridge(kvn::NetworkClientManager* clients) : clients(clients) {}

void NetworkClientBridge::registerFunctions(StateHandle& state)
{
    using kvn::net::AbstractClient;
    // contains is checked before get, so an unknown handle yields null rather than reaching get.
    auto find = [this](int handle) -> AbstractClient* { return clients->contains(handle) ? clients->get(handle) : nullptr; };

    registerFunction(state, "network.client.connectUDP", [this](std::string host, std::int32_t port, std::optional<std::string> identity) {
        return addClient(clients, [&] {
            // The port is cut to 16 bits, so 70000 becomes 4464. A missing identity is sent as an
            // empty string.
            return std::make_unique<kvn::net::UDPClient>(sf::IpAddress(host), static_cast<std::uint16_t>(port), identity.value_or(""));
        });
    });
    registerFunction(state, "network.client.connectTCP", [this](std::string host, std::int32_t port) {
        return addClient(clients, [&] {
            return std::make_unique<kvn::net::TCPClient>(sf::IpAddress(host), static_cast<std::uint16_t>(port));
        });
    });
    registerFunction(state, "network.client.disconnect", [this, find](int handle) {
        if (AbstractClient* client = find(handle))
        {
            client->disconnect(kvn::net::LocalRequest);
            // After removal the handle is unknown, so later calls with it take the null path.
            clients->remove(handle);
        }
    });
    registerFunction(state, "network.client.isConnecting", [find](int handle) {
        AbstractClient* client = find(handle);
        return client && client->getState() == kvn::net::Connecting;
    });
    registerFunction(state, "network.client.isConnected", [find](int handle) {
        AbstractClient* client = find(handle);
        return client && client->getState() == kvn::net::Connected;
    });
    registerFunction(state, "network.client.send", [find](int handle, std::string_view message, int mode) {
        if (AbstractClient* client = find(handle))
            client->send(std::vector<char>(message.begin(), message.end()), mode);
    });
    registerFunction(state, "network.client.flush", [find](int handle) {
        if (AbstractClient* client = find(handle))
            client->flush();
    });
    registerFunction(state, "network.client.isMessageModeSupported", [find](int handle, int mode) {
        AbstractClient* client = find(handle);
        return client && client->isMessageModeSupported(mode);
    });
    registerFunction(state, "network.client.poll", [find](ThisState L, int handle) -> Object {
        kvn::net::Event event;
        AbstractClient* client = find(handle);
        // Returns nil when the handle is unknown or no event is pending.
        if (!client || !client->poll(event))
            return Object();
        return makeEventTable(L, event, false);
    });
    registerFunction(state, "network.client.getLatency", [find](int handle) {
        AbstractClient* client = find(handle);
        // Latency in microseconds is converted to seconds, so 15000 gives 0.015.
        return client ? static_cast<double>(client->getLatency().asMicroseconds()) / 1000000.0 : 0.0;
    });
    registerFunction(state, "network.client.getDebugInfo", [find](int handle, int kind) {
        AbstractClient* client = find(handle);
        return client ? client->getDebugInfo(kind) : std::string();
    });
}

} // namespace lua
