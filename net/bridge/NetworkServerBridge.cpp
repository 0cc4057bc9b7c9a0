/*
 * Exposes the server manager to Lua, naming servers by the integer handles the manager hands out.
 * Hosting goes through host(), which builds the server and stores it, turning any exception into a
 * logged error and -1. Every per-server call first resolves its handle with find(), so an unknown
 * handle does nothing and returns a neutral value (false, 0.0, "", -1 or nil) instead of failing.
 * Servers can be gathered under names into a multi-server that lives in the same table.
 */
#include "net/bridge/NetworkServerBridge.hpp"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <SFML/Network/IpAddress.hpp>

#include "net/MultiServer.hpp"
#include "net/NetworkServerManager.hpp"
#include "net/bridge/EventTable.hpp"
#include "net/tcp/TCPServer.hpp"
#include "net/udp/UDPServer.hpp"

namespace lua
{

NetworkServerBridge::NetworkServerBridge(kvn::NetworkServerManager* servers) : servers(servers) {}

// The factory runs inside the try, so an exception from building the server or from add() ends as
// -1 rather than reaching Lua.
template <class Make> int NetworkServerBridge::host(Make make)
{
    try
    {
        return servers->add(make());
    }
    catch (const std::exception& e)
    {
        logger.error("{}", e.what());
        return -1;
    }
}

// Checking contains() first means get() is only ever asked for a handle the manager holds.
kvn::net::AbstractServer* NetworkServerBridge::find(int handle) const
{
    return servers->contains(handle) ? servers->get(handle) : nullptr;
}

void NetworkServerBridge::registerFunctions(StateHandle& state)
{
    using kvn::net::AbstractServer;
    // Converts through whole microseconds, so a latency of 1500 µs reaches Lua as 0.0015.
    auto seconds = [](sf::Time time) { return static_cast<double>(time.asMicroseconds()) / 1000000.0; };

    registerFunction(state, "network.server.hostUDP", [this](std::int32_t port) {
        // The port wraps to 16 bits, so 65537 binds port 1 and -1 binds 65535; the UDP server
        // listens on every interface.
        return host([&] { return std::make_unique<kvn::net::UDPServer>(static_cast<std::uint16_t>(port), sf::IpAddress::Any); });
    });
    // TCP hosting stays on the loopback interface.
    registerFunction(state, "network.server.hostTCP", [this](std::int32_t port) {
        return host([&] { return std::make_unique<kvn::net::TCPServer>(static_cast<std::uint16_t>(port), sf::IpAddress::LocalHost); });
    });
    // The server handed back by take() is destroyed at once instead of being kept.
    registerFunction(state, "network.server.close", [this](int handle) { servers->take(handle).reset(); });
    registerFunction(state, "network.server.disconnectClient", [this](int handle, int clientID) {
        if (AbstractServer* server = find(handle))
            server->disconnectClient(clientID);
    });
    registerFunction(state, "network.server.isClientConnected", [this](int handle, int clientID) {
        AbstractServer* server = find(handle);
        return server && server->isClientConnected(clientID);
    });
    // The message bytes are copied into a vector, so embedded zero bytes are sent as they are.
    registerFunction(state, "network.server.send", [this](int handle, int clientID, std::string_view message, int mode) {
        if (AbstractServer* server = find(handle))
            server->send(clientID, std::vector<char>(message.begin(), message.end()), mode);
    });
    registerFunction(state, "network.server.flush", [this](int handle, int clientID) {
        if (AbstractServer* server = find(handle))
            server->flush(clientID);
    });
    registerFunction(state, "network.server.isMessageModeSupported", [this](int handle, int clientID, int mode) {
        AbstractServer* server = find(handle);
        return server && server->isMessageModeSupported(clientID, mode);
    });
    registerFunction(state, "network.server.poll", [this](ThisState L, int handle) -> Object {
        kvn::net::Event event;
        AbstractServer* server = find(handle);
        // Each call yields at most one event; nil means an unknown handle or no pending event, so
        // draining the queue takes repeated calls until nil.
        if (!server || !server->poll(event))
            return Object();
        return makeEventTable(L, event, true);
    });
    registerFunction(state, "network.server.getClientLatency", [this, seconds](int handle, int clientID) {
        AbstractServer* server = find(handle);
        return server ? seconds(server->getClientLatency(clientID)) : 0.0;
    });
    registerFunction(state, "network.server.getClientName", [this](int handle, int clientID) {
        AbstractServer* server = find(handle);
        return server ? server->getClientName(clientID) : std::string();
    });
    registerFunction(state, "network.server.getClientIdentity", [this](int handle, int clientID) {
        AbstractServer* server = find(handle);
        return server ? server->getClientIdentity(clientID) : std::string();
    });
    registerFunction(state, "network.server.reserveClientID", [this](int handle) {
        AbstractServer* server = find(handle);
        // -1 stands for an unknown handle, with no ID reserved.
        return server ? server->reserveClientID() : -1;
    });
    registerFunction(state, "network.server.getPort", [this](int handle) {
        AbstractServer* server = find(handle);
        // -1 stands for an unknown handle.
        return server ? static_cast<int>(server->getPort()) : -1;
    });
    registerFunction(state, "network.server.getDebugInfo", [this](int handle, int clientID, int kind) {
        AbstractServer* server = find(handle);
        return server ? server->getDebugInfo(clientID, kind) : std::string();
    });
    // The empty multi-server is stored like any other server and gets an ordinary handle.
    registerFunction(state, "network.server.multi.host", [this]() {
        return host([] { return std::make_unique<kvn::net::MultiServer>(); });
    });
    // Failures are only logged; the script gets nothing back to tell success from failure.
    registerFunction(state, "network.server.multi.add", [this](int multiHandle, std::string name, int serverHandle) {
        try
        {
            servers->moveIntoMulti(multiHandle, std::move(name), serverHandle);
        }
        catch (const std::exception& e)
        {
            logger.error("{}", e.what());
        }
    });
    registerFunction(state, "network.server.multi.remove", [this](int multiHandle, std::string name) {
        try
        {
            servers->removeFromMulti(multiHandle, std::move(name));
        }
        catch (const std::exception& e)
        {
            logger.error("{}", e.what());
        }
    });
}

} // namespace lua
