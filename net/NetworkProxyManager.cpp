/*
 * Keeps a vector of proxy records whose index is the proxy ID. Each update drives every open proxy
 * whose server and template client still have the generations recorded at open(). relay() first
 * drains the server's events: a connect splits a new upstream from the template and adds a link,
 * and a disconnect or message goes to the link of that server client. It then updates each link's
 * upstream and forwards its messages to the server client, turning an upstream disconnect into
 * disconnectClient and dropping the link. Closing a proxy destroys its server and template client
 * through the two handle tables it shares with the rest of the game.
 */
#include "net/NetworkProxyManager.hpp"

#include <optional>
#include <string>
#include <utility>

#include "core/DataStream.hpp"
#include "net/AbstractServer.hpp"
#include "net/NetworkClientManager.hpp"
#include "net/NetworkServerManager.hpp"

namespace kvn
{

namespace
{
// Message mode of every relayed message.
constexpr int RelayMode = 3;

// Runs send(); when the transport refuses the message as too long for it, answers why (any other
// exception passes through). The message came from a peer: only it is lost, as one a socket
// refuses would be.
template <typename Send> std::optional<std::string> sendUnlessTooLong(Send&& send)
{
    // Either length exception becomes the returned text, so the relay logs it and goes on instead
    // of unwinding out of update().
    try
    {
        send();
    }
    catch (const DataStream::ListSizeException& e)
    {
        return e.what();
    }
    catch (const net::MessageTooLongException& e)
    {
        return e.what();
    }
    return std::nullopt;
}
} // namespace

NetworkProxyManager::NetworkProxyManager(NetworkClientManager& clients, NetworkServerManager& servers)
    : clients(clients), servers(servers)
{
}

NetworkProxyManager::~NetworkProxyManager()
{
    clear();
}

int NetworkProxyManager::open(int clientHandle, int serverHandle)
{
    std::size_t index = 0;
    // The first closed record wins: with records open, closed, open, a new proxy gets ID 1.
    while (index < proxies.size() && proxies[index].open)
        ++index;
    if (index == proxies.size())
        proxies.emplace_back();
    Proxy& proxy = proxies[index];
    proxy.clientHandle = clientHandle;
    proxy.serverHandle = serverHandle;
    // Generation 0 (nothing under the handle) never matches, so such a proxy closes on its first
    // update.
    proxy.clientGeneration = clients.getGeneration(clientHandle);
    proxy.serverGeneration = servers.getGeneration(serverHandle);
    // Destroys any upstream clients a reused record still held from its earlier proxy.
    proxy.links.clear();
    proxy.open = true;
    return static_cast<int>(index);
}

bool NetworkProxyManager::isValid(int proxyID) const
{
    return proxyID >= 0 && static_cast<std::size_t>(proxyID) < proxies.size();
}

bool NetworkProxyManager::isOpen(int proxyID) const
{
    return isValid(proxyID) && proxies[proxyID].open;
}

std::size_t NetworkProxyManager::getLinkCount(int proxyID) const
{
    return isValid(proxyID) ? proxies[proxyID].links.size() : 0;
}

void NetworkProxyManager::release(Proxy& proxy)
{
    // Both checks compare generations, so an object that has since taken the slot is left alone.
    if (servers.contains(proxy.serverHandle, proxy.serverGeneration))
        servers.take(proxy.serverHandle).reset();
    if (clients.contains(proxy.clientHandle, proxy.clientGeneration))
        clients.remove(proxy.clientHandle);
    proxy.open = false;
}

void NetworkProxyManager::close(int proxyID)
{
    if (!isOpen(proxyID))
        return;
    release(proxies[proxyID]);
    // Only trailing closed records go, so the IDs of open proxies keep naming the same records.
    while (!proxies.empty() && !proxies.back().open)
        proxies.pop_back();
}

void NetworkProxyManager::update()
{
    for (std::size_t index = 0; index < proxies.size(); ++index)
    {
        Proxy& proxy = proxies[index];
        if (!proxy.open)
            continue;
        if (servers.contains(proxy.serverHandle, proxy.serverGeneration) &&
            clients.contains(proxy.clientHandle, proxy.clientGeneration))
            relay(proxy);
        else
        {
            logger.debug("Proxy {} lost its server or template client, closing", index);
            // release() marks the record closed without trimming, so the loop's indices stay
            // valid; its links remain until the record is reused, popped or cleared.
            release(proxy);
        }
    }
}

void NetworkProxyManager::relay(Proxy& proxy)
{
    net::AbstractServer* server = servers.get(proxy.serverHandle);
    net::AbstractClient* templateClient = clients.get(proxy.clientHandle);

    auto findLink = [&](int serverClientID) -> Link* {
        for (Link& link : proxy.links)
            if (link.serverClientID == serverClientID && link.upstream)
                return &link;
        return nullptr;
    };

    net::Event event;
    while (server->poll(event))
    {
        switch (event.type)
        {
        case net::Connect:
            // When the template cannot split, the server client gets no link, and findLink ignores
            // its later messages and disconnect.
            if (std::unique_ptr<net::AbstractClient> upstream = templateClient->split())
                proxy.links.push_back(Link{std::move(upstream), event.clientID});
            break;
        case net::Disconnect:
            // The link stays for now; it is dropped once its upstream reports the disconnect or
            // counts as finished.
            if (Link* link = findLink(event.clientID))
                link->upstream->disconnect(event.disconnectType);
            break;
        case net::Message:
            if (Link* link = findLink(event.clientID))
            {
                // The size is taken before the message is moved away, for the warning.
                const std::size_t size = event.message.size();
                // The upstream transport may not carry a message this long (UDP takes at most
                // 65500 bytes).
                if (auto reason = sendUnlessTooLong(
                        [&] { link->upstream->send(std::move(event.message), RelayMode); }))
                    logger.warn("Dropped a message of {} bytes from server client {}: {}", size, event.clientID,
                                *reason);
            }
            break;
        default:
            break;
        }
    }

    // Links are sorted into kept and dropped instead of being erased in place; dropped upstreams
    // are destroyed only after proxy.links holds the kept list.
    std::vector<Link> kept;
    std::vector<Link> dropped;
    kept.reserve(proxy.links.size());
    for (Link& link : proxy.links)
    {
        // A finished upstream, or a link without one, is dropped without being updated or polled
        // again.
        if (!link.upstream || link.upstream->isFinished())
        {
            dropped.push_back(std::move(link));
            continue;
        }
        link.upstream->update();
        bool ended = false;
        net::Event upstreamEvent;
        while (link.upstream->poll(upstreamEvent))
        {
            if (upstreamEvent.type == net::Message)
            {
                const std::size_t size = upstreamEvent.message.size();
                if (auto reason = sendUnlessTooLong(
                        [&] { server->send(link.serverClientID, std::move(upstreamEvent.message), RelayMode); }))
                    logger.warn("Dropped a message of {} bytes for server client {}: {}", size, link.serverClientID,
                                *reason);
            }
            else if (upstreamEvent.type == net::Disconnect)
            {
                server->disconnectClient(link.serverClientID);
                ended = true;
                // Events queued after the disconnect stay unpolled and go with the dropped
                // upstream.
                break;
            }
        }
        (ended ? dropped : kept).push_back(std::move(link));
    }
    proxy.links = std::move(kept);
    dropped.clear();
}

void NetworkProxyManager::clear()
{
    for (Proxy& proxy : proxies)
        if (proxy.open)
            release(proxy);
    // Records closed by update() still hold their links, so the links of every record are
    // destroyed here before the records go.
    for (Proxy& proxy : proxies)
        proxy.links.clear();
    proxies.clear();
}

} // namespace kvn
