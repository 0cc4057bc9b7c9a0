#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include "net/support/NetTestSupport.hpp"
#include "net/udp/UDPClient.hpp"
#include "net/udp/UDPServer.hpp"

extern char** environ;

using namespace kvn::net;
using kvn::test::bytes;
using kvn::test::collectEvents;
using kvn::test::nextEvent;
using kvn::test::text;
using kvn::test::waitUntil;

namespace
{
// Runs python3 with the arguments and answers its exit status (-1 when it could not run or
// did not end within the limit).
int runPython(const std::vector<std::string>& args, sf::Time limit)
{
    std::vector<std::string> words = {"python3"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit);
    if (!ended)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// Bad magic, unknown types, truncated fields and 65 KB datagrams, from a stranger and from a
// connected peer: the server keeps serving everyone.
TEST(UDPRobustness, MalformedDatagramsDoNotDisturbTheServer)
{
    UDPServer server(0, sf::IpAddress::LocalHost);
    UDPClient client(sf::IpAddress::LocalHost, server.getPort(), "game");
    ASSERT_EQ(nextEvent(client)->type, Connect);
    ASSERT_EQ(nextEvent(server)->clientID, 0);

    int status = runPython({KVN_SOURCE_DIR "/tests/net/udp_garbage.py", std::to_string(server.getPort())},
                           sf::seconds(120));
    ASSERT_EQ(status, 0);

    // Exactly the python peer's connect and its one well-formed message.
    auto events = collectEvents(server, 2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, Connect);
    EXPECT_EQ(events[0].clientID, 1);
    EXPECT_EQ(events[1].type, Message);
    EXPECT_EQ(events[1].clientID, 1);
    EXPECT_EQ(text(events[1].message), "still here");
    EXPECT_EQ(server.getClientIdentity(1), "python");
    EXPECT_EQ(server.getClientIDs(), (std::vector<int>{0, 1}));

    // The first client is unaffected.
    client.send(bytes("after"), 0);
    auto message = nextEvent(server);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->clientID, 0);
    EXPECT_EQ(text(message->message), "after");
    server.send(0, bytes("reply"), 0);
    auto reply = nextEvent(client);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(text(reply->message), "reply");
    EXPECT_EQ(client.getState(), Connected);
    EXPECT_FALSE(nextEvent(server, sf::milliseconds(100)).has_value());
}
