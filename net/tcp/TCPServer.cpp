/*
 * Owns a non-blocking IPv4 listener and a table of TCPClient objects keyed by ID. Each update()
 * first accepts every pending connection into the table, then updates each held client and moves
 * its queued events, stamped with its ID, into the server's own queue, which poll() hands out in
 * order. A client stays in the table after disconnecting until a later update finds it finished,
 * so its ID still resolves for send(), getClientIdentity() and the like in between.
 */
#include "net/tcp/TCPServer.hpp"

#include <cerrno>
#include <string>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Error.hpp"

namespace kvn::net
{

TCPServer::TCPServer(std::uint16_t port, sf::IpAddress address)
{
    // The lambda closes any open descriptor before throwing, because a constructor that throws
    // never runs the destructor.
    auto fail = [&] {
        if (listenerFd >= 0)
            ::close(listenerFd);
        listenerFd = -1;
        throw Error("Failed to bind to local socket on TCP port " + std::to_string(port));
    };
    if (address == sf::IpAddress::None)
        fail();
    listenerFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenerFd < 0)
        fail();
    // Lets a restarted game take its port back while old connections linger in TIME_WAIT; a
    // port some other listener holds still fails.
    int on = 1;
    ::setsockopt(listenerFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(address.toInteger());
    if (::bind(listenerFd, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        ::listen(listenerFd, SOMAXCONN) != 0)
        fail();
    sockaddr_in bound{};
    socklen_t length = sizeof(bound);
    if (::getsockname(listenerFd, reinterpret_cast<sockaddr*>(&bound), &length) == 0)
        this->port = ntohs(bound.sin_port);
    logger.trace("Hosting server on TCP port {}", this->port);
}

TCPServer::~TCPServer()
{
    logger.debug("Shutting down TCP server...");
    if (listenerFd >= 0)
        ::close(listenerFd);
    events.clear();
    // Each connected client sends the disconnect notice as it goes.
    clients.clear();
}

void TCPServer::update()
{
    for (;;)
    {
        sockaddr_in peer{};
        socklen_t length = sizeof(peer);
        // The listener is non-blocking, so accept4 fails with EAGAIN once no connection waits and
        // the loop ends; accepted sockets get non-blocking and close-on-exec in the same call.
        int fd = ::accept4(listenerFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            // A connection reset while it waited is skipped; anything else ends this accept step.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        int id = reserveClientID();
        // The peer's address and port arrive in network byte order and are converted before
        // TCPClient stores them.
        clients[id] = TCPClient::fromAccepted(fd, sf::IpAddress(ntohl(peer.sin_addr.s_addr)), ntohs(peer.sin_port));
    }

    for (auto it = clients.begin(); it != clients.end();)
    {
        TCPClient& client = *it->second;
        // Checked before update(): a client that disconnects during this update stays one more
        // round, so its Disconnect event reaches the server's queue first.
        if (client.isFinished())
        {
            // erase returns the next iterator, which keeps the loop valid while entries are
            // removed.
            it = clients.erase(it);
            continue;
        }
        client.update();
        Event event;
        while (client.poll(event))
        {
            event.clientID = it->first;
            events.push_back(std::move(event));
        }
        ++it;
    }
}

bool TCPServer::poll(Event& event)
{
    if (events.empty())
        return false;
    event = std::move(events.front());
    events.pop_front();
    return true;
}

void TCPServer::send(int clientID, std::vector<char> message, int mode)
{
    if (TCPClient* client = find(clientID))
        client->send(std::move(message), mode);
}

std::vector<int> TCPServer::getClientIDs()
{
    std::vector<int> ids;
    ids.reserve(clients.size());
    for (const auto& entry : clients)
        ids.push_back(entry.first);
    return ids;
}

bool TCPServer::isClientConnected(int clientID)
{
    TCPClient* client = find(clientID);
    return client && client->getState() != Disconnected;
}

void TCPServer::disconnectClient(int clientID)
{
    TCPClient* client = find(clientID);
    // Only a Connected client is told to disconnect; one in any other state is left as it is.
    if (client && client->getState() == Connected)
        client->disconnect(LocalRequest);
}

std::string TCPServer::getClientIdentity(int clientID)
{
    TCPClient* client = find(clientID);
    return client ? client->getPeerText() : std::string();
}

int TCPServer::reserveClientID()
{
    return static_cast<int>(nextClientId++);
}

TCPClient* TCPServer::find(int clientID)
{
    auto it = clients.find(clientID);
    return it == clients.end() ? nullptr : it->second.get();
}

} // namespace kvn::net
