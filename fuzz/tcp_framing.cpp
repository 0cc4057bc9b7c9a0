// The receiving side of the TCP framing: whatever bytes a peer sends on an accepted connection
// (a socket pair here), read in the client's updates until the peer is done.

#include <cstring>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/FuzzSupport.hpp"
#include "net/Event.hpp"
#include "net/tcp/TCPClient.hpp"

using namespace kvn::net;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    {
        auto client = TCPClient::fromAccepted(fds[0], sf::IpAddress::LocalHost, 1);
        std::size_t sent = 0;
        bool closed = false;
        for (int round = 0; round < 64 && !client->isFinished(); ++round)
        {
            // Feed in pieces, so frames and headers arrive split across updates.
            if (sent < size)
            {
                const std::size_t piece = std::min<std::size_t>(size - sent, 1 + (size / 7));
                const ssize_t n = ::send(fds[1], data + sent, piece, MSG_NOSIGNAL);
                if (n > 0)
                    sent += static_cast<std::size_t>(n);
            }
            else if (!closed)
            {
                ::shutdown(fds[1], SHUT_WR);
                closed = true;
            }
            client->update();
            Event event;
            while (client->poll(event))
            {
            }
        }
    }
    ::close(fds[1]);
    return 0;
}
