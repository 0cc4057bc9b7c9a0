/*
 * Exercises TCPClient and TCPServer on the loopback address: connecting, ordered message exchange,
 * large messages that need partial sends, frames rebuilt from raw pieces, failed connects,
 * disconnect reasons and client id numbering. The test helpers pump transports until an event
 * appears. RawSocket and ClosedPort use plain POSIX sockets, either to write hand-built frames to
 * the server or to supply a port that refuses connections. A frame, as RawSocket::header builds
 * it, is a four-byte big-endian length followed by that many bytes, and a zero length is read as a
 * peer disconnect.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/Error.hpp"
#include "net/support/NetTestSupport.hpp"
#include "net/support/Pump.hpp"
#include "net/tcp/TCPClient.hpp"
#include "net/tcp/TCPServer.hpp"

using namespace kvn::net;
using kvn::test::bytes;
using kvn::test::text;
using kvn::test::waitUntil;

namespace
{
const sf::IpAddress tcpLocalHost = sf::IpAddress::LocalHost;

template <class Source, class... Others> std::optional<Event> next(Source& source, Others&... others)
{
    return kvn::test::pumpNext(source, others...);
}

// An ASSERT inside a void helper returns only from the helper, so the remaining checks are skipped
// when no event came while the test goes on. The defaults match a Connect or a plain Message.
void expectEvent(const std::optional<Event>& event, int type, int clientID, int disconnectType = 0,
                 const std::string& message = "")
{
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->type, type);
    EXPECT_EQ(event->clientID, clientID);
    EXPECT_EQ(event->disconnectType, disconnectType);
    EXPECT_EQ(text(event->message), message);
}

// A connected client and its server; both connect events are consumed.
struct Pair
{
    TCPServer server{0, tcpLocalHost};
    TCPClient client{tcpLocalHost, server.getPort()};
    int id = -1;

    // The client's Connect is pumped first with the server alongside it. The server's own Connect
    // then gives the id that tests use to address the client, and id stays -1 if none arrives.
    Pair()
    {
        expectEvent(next(client, server), Connect, -1);
        auto accepted = next(server);
        expectEvent(accepted, Connect, accepted ? accepted->clientID : -1);
        if (accepted)
            id = accepted->clientID;
    }
};

// A plain blocking socket on 127.0.0.1 that writes raw bytes.
class RawSocket
{
public:
    explicit RawSocket(int fd) : fd(fd) {}
    ~RawSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // The connect blocks, so on return the server has a pending connection. A failure is recorded,
    // but the socket is still wrapped and returned.
    static std::unique_ptr<RawSocket> connectTo(std::uint16_t port)
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = loopback(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0)
            ADD_FAILURE() << "raw connect failed: " << std::strerror(errno);
        return std::make_unique<RawSocket>(fd);
    }

    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }

    void write(const std::string& data)
    {
        std::size_t done = 0;
        while (done < data.size())
        {
            // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising
            // SIGPIPE. The loop repeats until the system has taken every byte.
            ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            ASSERT_GT(n, 0);
            done += static_cast<std::size_t>(n);
        }
    }

    // The length is put in network byte order: 5 becomes the bytes 00 00 00 05.
    static std::string header(std::uint32_t length)
    {
        std::uint32_t big = htonl(length);
        return std::string(reinterpret_cast<const char*>(&big), 4);
    }

    void close()
    {
        ::close(fd);
        fd = -1;
    }

    int fd;
};

// A bound TCP socket that does not listen: connecting to its port is refused.
struct ClosedPort
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    std::uint16_t port = 0;
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. Without
    // listen, connects to that port are refused.
    ClosedPort()
    {
        sockaddr_in address = RawSocket::loopback(0);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t length = sizeof(address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd); }
};

// The byte at index i is (i*31+seed)%251. Seed 1 gives 1, 32, 63, and so on, so bytes that are
// lost or misplaced change the content.
std::vector<char> pattern(std::size_t size, int seed)
{
    std::vector<char> data(size);
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 31 + seed) % 251);
    return data;
}
} // namespace

TEST(TCP, ConnectsAndExchangesMessagesInOrder)
{
    TCPServer server(0, tcpLocalHost);
    EXPECT_NE(server.getPort(), 0);
    TCPClient client(tcpLocalHost, server.getPort());
    // Nothing can be sent before the connection stands.
    client.send(bytes("too early"), 0);
    EXPECT_EQ(client.getState(), Connecting);

    expectEvent(next(client, server), Connect, -1);
    EXPECT_EQ(client.getState(), Connected);
    expectEvent(next(server), Connect, 0);
    EXPECT_TRUE(server.isClientConnected(0));
    EXPECT_EQ(server.getClientIDs(), std::vector<int>{0});
    EXPECT_EQ(server.getClientIdentity(0).rfind("127.0.0.1:", 0), 0u);

    // An empty message produces no frame; zero bytes inside a message survive.
    client.send(std::vector<char>(), 0);
    client.send(bytes(std::string("first\0one", 9)), 0);
    client.send(bytes("second"), 3);
    expectEvent(next(server, client), Message, 0, 0, std::string("first\0one", 9));
    expectEvent(next(server, client), Message, 0, 0, "second");

    server.send(0, bytes("reply"), 1);
    // Id 7 is not connected; the client afterwards receives only "reply".
    server.send(7, bytes("nobody"), 0);
    expectEvent(next(client, server), Message, -1, 0, "reply");
    Event none;
    EXPECT_FALSE(client.poll(none));
}

TEST(TCP, MessageModesAndNeutralAnswers)
{
    TCPServer server(0, tcpLocalHost);
    TCPClient client(tcpLocalHost, server.getPort());
    // Every mode except 4 is supported on both sides, even for id 42, which is not connected.
    for (int mode : {0, 1, 2, 3, 4, 5})
    {
        EXPECT_EQ(client.isMessageModeSupported(mode), mode != 4) << mode;
        EXPECT_EQ(server.isMessageModeSupported(42, mode), mode != 4) << mode;
    }
    EXPECT_EQ(client.getLatency(), sf::Time::Zero);
    EXPECT_EQ(client.split(), nullptr);
    EXPECT_FALSE(server.isClientConnected(0));
    EXPECT_EQ(server.getClientIdentity(0), "");
    EXPECT_EQ(server.getClientLatency(0), sf::Time::Zero);
    EXPECT_EQ(server.getClientName(0), "");
    // Ending a client that is not connected must simply return.
    server.disconnectClient(0);
}

TEST(TCP, EightMegabyteMessagesCrossPartialSendsBothWays)
{
    Pair pair;
    // 8 << 20 is 8 MiB in each direction, all queued before either side reads.
    const std::vector<char> up = pattern(8 << 20, 1);
    const std::vector<char> down = pattern(8 << 20, 2);

    pair.client.send(up, 0);
    pair.client.send(bytes("tail"), 0);
    // The peer has not read yet, so the system cannot have taken all of it.
    EXPECT_GT(pair.client.getPendingBytes(), 0u);
    pair.server.send(pair.id, down, 0);
    pair.server.send(pair.id, bytes("tail"), 0);

    // Pumping the client alongside the server lets the client push out the bytes the system had
    // not yet taken.
    auto big = next(pair.server, pair.client);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->type, Message);
    EXPECT_TRUE(big->message == up);
    expectEvent(next(pair.server, pair.client), Message, pair.id, 0, "tail");

    auto back = next(pair.client, pair.server);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->message == down);
    expectEvent(next(pair.client, pair.server), Message, -1, 0, "tail");
    EXPECT_EQ(pair.client.getPendingBytes(), 0u);
}

TEST(TCP, FramesReassembleFromPiecesAndAZeroLengthFrameIsADisconnect)
{
    TCPServer server(0, tcpLocalHost);
    auto raw = RawSocket::connectTo(server.getPort());
    expectEvent(next(server), Connect, 0);

    const std::string frame = RawSocket::header(5) + "hello";
    // Cuts 1 and 3 split the four-byte header. Cut 6 falls after "he" in the body. The update
    // between the two writes makes the server hold the partial frame.
    for (std::size_t cut : {1u, 3u, 6u})
    {
        raw->write(frame.substr(0, cut));
        server.update();
        raw->write(frame.substr(cut));
        expectEvent(next(server), Message, 0, 0, "hello");
    }

    // A message frame followed by a zero-length header, sent in one write, must still give two
    // events in order.
    raw->write(RawSocket::header(2) + "hi" + RawSocket::header(0));
    expectEvent(next(server), Message, 0, 0, "hi");
    expectEvent(next(server), Disconnect, 0, PeerDisconnected);
    EXPECT_FALSE(server.isClientConnected(0));
}

TEST(TCP, AnnouncedFrameLengthIsNotAllocatedBeforeItsBytesArrive)
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = RawSocket::loopback(0);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    TCPClient client(tcpLocalHost, ntohs(address.sin_port));
    client.update();
    RawSocket peer(::accept(listener, nullptr, nullptr));
    ::close(listener);
    expectEvent(next(client), Connect, -1);

    // 0xFFFFFFF0 announces almost 4 GiB, but only 1000 bytes follow. The receive buffer should
    // grow with the bytes that arrive and stay under 1 MiB.
    peer.write(RawSocket::header(0xFFFFFFF0u) + std::string(1000, 'x'));
    ASSERT_TRUE(waitUntil([&] {
        client.update();
        return client.getReceiveCapacity() >= 1000;
    }));
    EXPECT_LT(client.getReceiveCapacity(), 1u << 20);

    // The peer goes away mid-frame: a plain peer disconnect, no message.
    peer.close();
    expectEvent(next(client), Disconnect, -1, PeerDisconnected);
    EXPECT_TRUE(client.isFinished());
}

TEST(TCP, FailedConnectsGiveExactlyOneErrorEvent)
{
    ClosedPort closed;
    struct Case
    {
        const char* name;
        sf::IpAddress address;
    };
    // A refused port and an unusable address must each give exactly one ConnectionError, and the
    // later updates must produce nothing more.
    for (const Case& c : {Case{"refused", tcpLocalHost}, Case{"unresolved", sf::IpAddress::None}})
    {
        TCPClient client(c.address, closed.port);
        expectEvent(next(client), Disconnect, -1, ConnectionError);
        EXPECT_EQ(client.getState(), Disconnected) << c.name;
        EXPECT_TRUE(client.isFinished()) << c.name;
        for (int i = 0; i < 20; ++i)
            client.update();
        Event extra;
        EXPECT_FALSE(client.poll(extra)) << c.name;
    }
}

TEST(TCP, LocalDisconnectReachesThePeerAndIdsKeepCounting)
{
    Pair pair;
    // disconnect sets the state at once, but the client counts as finished only after its
    // Disconnect event has been polled. A second disconnect queues nothing.
    pair.client.disconnect(LocalRequest);
    EXPECT_EQ(pair.client.getState(), Disconnected);
    EXPECT_FALSE(pair.client.isFinished());
    expectEvent(next(pair.client), Disconnect, -1, LocalRequest);
    EXPECT_TRUE(pair.client.isFinished());
    pair.client.disconnect(LocalRequest);
    Event none;
    EXPECT_FALSE(pair.client.poll(none));

    expectEvent(next(pair.server), Disconnect, 0, PeerDisconnected);
    EXPECT_FALSE(pair.server.isClientConnected(0));
    // An update after the Disconnect event clears the closed client's identity and its entry in
    // the id list.
    pair.server.update();
    EXPECT_EQ(pair.server.getClientIdentity(0), "");
    EXPECT_TRUE(pair.server.getClientIDs().empty());

    // The next client gets 1; an ID reserved from outside is skipped.
    TCPClient second(tcpLocalHost, pair.server.getPort());
    expectEvent(next(pair.server, second), Connect, 1);
    // The reservation takes id 2, so the third client is numbered 3.
    EXPECT_EQ(pair.server.reserveClientID(), 2);
    TCPClient third(tcpLocalHost, pair.server.getPort());
    expectEvent(next(pair.server, third), Connect, 3);

    // The server ends a client: reason 1 on its side, 2 on the client's.
    pair.server.disconnectClient(3);
    expectEvent(next(pair.server), Disconnect, 3, LocalRequest);
    // third's Connect event was never consumed, so it still comes before its Disconnect.
    expectEvent(next(third, pair.server), Connect, -1);
    expectEvent(next(third, pair.server), Disconnect, -1, PeerDisconnected);
}

TEST(TCP, ServerDestructionDisconnectsItsClients)
{
    auto server = std::make_unique<TCPServer>(0, tcpLocalHost);
    TCPClient client(tcpLocalHost, server->getPort());
    expectEvent(next(client, *server), Connect, -1);
    expectEvent(next(*server), Connect, 0);
    server.reset();
    expectEvent(next(client), Disconnect, -1, PeerDisconnected);
}

TEST(TCP, ServerThatCannotListenThrows)
{
    TCPServer first(0, tcpLocalHost);
    try
    {
        TCPServer second(first.getPort(), tcpLocalHost);
        FAIL() << "a second listener on the same port";
    }
    catch (const Error& e)
    {
        // The error text names the port that could not be bound.
        EXPECT_EQ(e.getMessage(), "Failed to bind to local socket on TCP port " + std::to_string(first.getPort()));
    }
    EXPECT_THROW(TCPServer(0, sf::IpAddress("203.0.113.7")), Error);
}
