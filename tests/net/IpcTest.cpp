#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <SFML/Network/UdpSocket.hpp>

#include "core/cfg/Config.hpp"
#include "net/ipc/IpcSocket.hpp"
#include "net/support/NetTestSupport.hpp"
#include "script/support/ScriptTestGame.hpp"

using kvn::net::IpcSocket;

namespace
{
struct Settings
{
    cfg::Config config;
    // The default constructor leaves every ipc key unset; the three-argument one sets all three.
    Settings() { config.setSource(std::make_shared<cfg::JSONConfig>()); }
    Settings(bool enabled, const std::string& ip, int port) : Settings()
    {
        config.setBool("kvn.game.ipc.enabled", enabled);
        config.setString("kvn.game.ipc.ip", ip);
        config.setInt("kvn.game.ipc.port", port);
    }
};

// A UDP sender bound to the given local address.
struct Sender
{
    sf::UdpSocket socket;
    explicit Sender(const sf::IpAddress& from)
    {
        EXPECT_EQ(socket.bind(sf::Socket::AnyPort, from), sf::Socket::Done) << from.toString();
    }
    void send(const std::string& data, std::uint16_t port)
    {
        socket.send(data.data(), data.size(), sf::IpAddress::LocalHost, port);
    }
};

// Polls until `count` non-empty datagrams were read or the wait limit passed.
std::vector<std::string> receive(IpcSocket& ipc, std::size_t count)
{
    std::vector<std::string> got;
    kvn::test::waitUntil([&] {
        std::string datagram = ipc.poll();
        // poll answers an empty string when nothing is waiting, so empty results are never
        // counted; an empty datagram would be skipped the same way.
        if (!datagram.empty())
            got.push_back(datagram);
        return got.size() >= count;
    });
    return got;
}
} // namespace

TEST(Ipc, BindsNothingUnlessEnabled)
{
    Settings absent;
    Settings off(false, "127.0.0.1", 0);
    for (Settings* settings : {&absent, &off})
    {
        IpcSocket ipc;
        // Both an unset and a false enabled key leave the socket unbound, and poll then answers
        // empty.
        EXPECT_FALSE(ipc.init(settings->config));
        EXPECT_FALSE(ipc.isBound());
        EXPECT_EQ(ipc.poll(), "");
    }
}

TEST(Ipc, AnswersDatagramsFromLoopbackOnlyOneAtATimeInOrder)
{
    for (const char* ip : {"127.0.0.1", "localhost"})
    {
        Settings settings(true, ip, 0);
        IpcSocket ipc;
        ASSERT_TRUE(ipc.init(settings.config)) << ip;
        // Port 0 in the settings lets the system choose a free port, which getPort then reports.
        ASSERT_NE(ipc.getPort(), 0);
        // A second init on an already bound socket still answers true.
        EXPECT_TRUE(ipc.init(settings.config));

        Sender local(sf::IpAddress::LocalHost);
        Sender stranger(sf::IpAddress(127, 0, 0, 2));
        // Eight bytes with an embedded NUL, which must arrive whole.
        local.send(std::string("one\0zero", 8), ipc.getPort());
        local.send("", ipc.getPort());
        stranger.send("from elsewhere", ipc.getPort());
        local.send("two", ipc.getPort());
        local.send("three", ipc.getPort());

        EXPECT_EQ(receive(ipc, 3), (std::vector<std::string>{std::string("one\0zero", 8), "two", "three"})) << ip;
        EXPECT_EQ(ipc.poll(), "");

        // Turning the setting off after binding: init answers false, the socket is still read.
        settings.config.setBool("kvn.game.ipc.enabled", false);
        EXPECT_FALSE(ipc.init(settings.config));
        local.send("still read", ipc.getPort());
        EXPECT_EQ(receive(ipc, 1), std::vector<std::string>{"still read"});
    }
}

TEST(Ipc, FailedBindsWarnAndAreTriedAgain)
{
    kvn::test::LogCapture log({"IPCBridge"});
    Settings firstSettings(true, "127.0.0.1", 0);
    auto first = std::make_unique<IpcSocket>();
    ASSERT_TRUE(first->init(firstSettings.config));
    const int port = first->getPort();

    Settings same(true, "127.0.0.1", port);
    IpcSocket second;
    // first still holds the port, so this bind fails and the failure is logged.
    EXPECT_FALSE(second.init(same.config));
    EXPECT_TRUE(log.has("Failed to listen for IPC on port " + std::to_string(port)));
    EXPECT_EQ(second.poll(), "");

    first.reset();
    // Once first is destroyed the port is free, and calling init again binds it.
    EXPECT_TRUE(second.init(same.config));
    EXPECT_TRUE(log.has("IPC listening on port " + std::to_string(port)));

    // An address that names nothing fails the same way; the port is only the low 16 bits.
    Settings nowhere(true, "", 65536 + 5);
    IpcSocket third;
    EXPECT_FALSE(third.init(nowhere.config));
    EXPECT_TRUE(log.has("Failed to listen for IPC on port 65541"));
}
