#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Logger.hpp"
#include "net/AbstractClient.hpp"

namespace kvn
{

class NetworkClientManager;
class NetworkServerManager;

// Proxies: each pairs a server of the server table with a template client of the client table
// and relays every client of that server to its own upstream connection, split from the
// template, with message mode 3 both ways; a disconnect on either side ends the other. A message
// too long for the receiving side's transport (over 65500 bytes for UDP) is dropped with a
// warning, and its link goes on.
//
// A proxy remembers the generations of both handles when it opens and treats a handle whose slot
// now holds another object as gone, so it never acts on a client or server that merely reuses a
// freed slot. Game thread only.
class NetworkProxyManager
{
public:
    struct Link
    {
        std::unique_ptr<net::AbstractClient> upstream;
        int serverClientID = -1;
    };

    struct Proxy
    {
        int clientHandle = -1;
        int serverHandle = -1;
        std::vector<Link> links;
        bool open = false;
        std::uint64_t clientGeneration = 0;
        std::uint64_t serverGeneration = 0;
    };

    NetworkProxyManager(NetworkClientManager& clients, NetworkServerManager& servers);
    // Runs clear(): the servers and template clients of open proxies go too.
    virtual ~NetworkProxyManager();

    NetworkProxyManager(const NetworkProxyManager&) = delete;
    NetworkProxyManager& operator=(const NetworkProxyManager&) = delete;

    // Reuses the first closed record (its old links go) or appends one; the handles are not
    // checked here: a proxy over a handle that names nothing closes on the next update.
    int open(int clientHandle, int serverHandle);
    // Destroys the proxy's server and template client (when their slots still hold them), marks
    // it closed and drops closed records from the end. Unknown or closed IDs change nothing.
    void close(int proxyID);
    bool isOpen(int proxyID) const;
    // Relays every open proxy's events both ways; a proxy whose server or template client is gone
    // closes (destroying the other one).
    void update();
    // Closes every open proxy as close() does, then drops every record and link.
    void clear();

    std::size_t getProxyCount() const { return proxies.size(); }
    // Upstream connections of an open or closed record; 0 for an unknown ID.
    std::size_t getLinkCount(int proxyID) const;

private:
    bool isValid(int proxyID) const;
    // Destroys the server and template client the record opened with, if their slots still hold
    // them, and marks it closed.
    void release(Proxy& proxy);
    void relay(Proxy& proxy);

    NetworkClientManager& clients;
    NetworkServerManager& servers;
    std::vector<Proxy> proxies;
    Logger logger{"NetworkProxyManager"};
};

} // namespace kvn
