// Two real clients of one Steam user on one machine: one hosts a lobby server, the other joins
// it by the loopback method over ::1 port 41305 (ctest runs this file under the lock of that
// port, which other test runs on this machine take too: tests/CMakeLists.txt).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/support/AppTestSupport.hpp"
#include "platform/steam/RelayLobbyConnection.hpp"
#include "support/Display.hpp"

namespace
{

// A socket on ::1 at the port (0: one the system picks), listening as the hosting process's
// socket does; -1 with errno set when the port cannot be taken.
int listenOnLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_addr = in6addr_loopback;
    where.sin6_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof(where)) != 0 || ::listen(fd, 1) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// Empty when the hosting process can take the port; otherwise why it cannot. The loopback port
// is fixed, and the lock keeps only the tests off it: a process outside them that holds it (a
// game hosting on this machine, or a test run of a build without the lock) would otherwise
// answer the joining process here.
std::string portProblem(std::uint16_t port = kvn::net::steam::LoopbackPort)
{
    const int fd = listenOnLoopback(port);
    if (fd >= 0)
    {
        ::close(fd);
        return "";
    }
    const std::string where = "::1 " + std::to_string(port);
    if (errno == EADDRINUSE)
        return "another process holds " + where + " (another test run?); this test needs that port free";
    return "cannot listen on " + where + ": " + std::strerror(errno);
}

// What both games share: the test games' harness (tests/games/lib/testing.lua, copied into each
// game) with a wait of up to 60 s, as two engines start side by side.
const std::string commonScript = R"(
local testing = bridge.script.load("testing")()
testing.waitSeconds = 60
local check, waitFor, nextEvent = testing.check, testing.waitFor, testing.nextEvent
local client, server = bridge.network.client, bridge.network.server
local alice = "76561197960265729"
)";

const std::string frameLoop = R"(
testing.run(run)
return true
)";

std::string hostScript(const std::string& readyFile)
{
    return commonScript + R"(
local function run()
    local s = server.hostSteam(1, 4)
    check(s >= 0, "hostSteam gives a server")
    -- The loopback socket listens from here on: let the other process start.
    local ready = io.open(")" + readyFile + R"(", "w")
    ready:write("ready")
    ready:close()
    local joined = nextEvent(server.poll, s, 1, "the loopback client")
    if not joined.clientID then return end
    check(server.getClientIdentity(s, joined.clientID) == alice, "the loopback client is admitted as the host's own user")
    local m = nextEvent(server.poll, s, 3, "the joining process's message")
    check(m.message == "from the joining process" and m.clientID == joined.clientID, "the host gets the message")
    server.send(s, joined.clientID or -1, "from the hosting process", 1)
    local left = nextEvent(server.poll, s, 2, "the joining process to leave")
    check(left.clientID == joined.clientID, "the joining process leaves")
end
)" + frameLoop;
}

const std::string joinScript = commonScript + R"(
local function run()
    local c = client.connectSteam("0", false, 4)
    check(c >= 0, "connectSteam gives a client")
    check(client.getSteamLobbyID(c) == "0", "a loopback client has no lobby")
    local first = waitFor(function() return client.poll(c) end, "the connection to the host") or {}
    check(first.type == 1, "the client connects to the host")
    if first.type ~= 1 then return end
    check(client.getLobbyOwnerSteamID(c) == alice, "the host is the user's own SteamID")
    client.send(c, "from the joining process", 1)
    local m = nextEvent(client.poll, c, 3, "the host's reply")
    check(m.message == "from the hosting process", "the joining process gets the reply")
    client.disconnect(c)
end
)" + frameLoop;

// The last line that is not empty.
std::string lastLine(const std::string& text)
{
    std::size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
}

void writeGame(const std::string& folder, const std::string& script)
{
    apptest::writeText(folder + "/config.json", R"({"kvn": {"game": {"size": [64, 48], "framerate": 100,
        "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}},
        "steam": {"enabled": true, "appID": 4242}}}})");
    apptest::writeText(folder + "/scripts/init.lua", script);
    std::filesystem::copy_file(std::string(KVN_SOURCE_DIR) + "/tests/games/lib/testing.lua", folder + "/scripts/testing.lua");
}

// On a port of its own, whatever else on this machine holds the loopback port.
TEST(SteamLobbyLoopbackProcessTest, ThePortCheckNamesAnotherHolder)
{
    const int held = listenOnLoopback(0);
    ASSERT_GE(held, 0) << std::strerror(errno);
    sockaddr_in6 where{};
    socklen_t length = sizeof(where);
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&where), &length), 0) << std::strerror(errno);
    const std::uint16_t port = ntohs(where.sin6_port);
    const std::string text = "::1 " + std::to_string(port);
    EXPECT_EQ(portProblem(port), "another process holds " + text + " (another test run?); this test needs that port free");
    ::close(held);
    EXPECT_EQ(portProblem(port), "");
}

TEST(SteamLobbyLoopbackProcessTest, TwoProcessesOfOneUserTalkOverTheLoopbackMethod)
{
    const std::string problem = portProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    apptest::processHome();
    // The children's leak reports would name the software GL driver's allocations.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string scratch = apptest::makeTempFolder("steam-loopback");
    const std::string ready = scratch + "/ready";
    for (const char* side : {"host", "join"})
    {
        std::filesystem::create_directories(scratch + "/" + side + "/home");
        std::filesystem::create_directories(scratch + "/" + side + "/out");
    }
    writeGame(scratch + "/host/game", hostScript(ready));
    writeGame(scratch + "/join/game", joinScript);
    apptest::writeText(scratch + "/world.json", R"({"app": 4242, "apps": [{"id": 4242, "name": "kvn test"}],
        "users": [{"id": "76561197960265729", "name": "Alice"}]})");
    ::setenv("KVN_STEAM_WORLD", (scratch + "/world.json").c_str(), 1);

    apptest::EngineRun hosted, joined;
    {
        apptest::EngineProcess host({}, scratch + "/host/game", scratch + "/host/home", scratch + "/host/out");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(std::filesystem::exists(ready)) << host.output();
        apptest::EngineProcess join({}, scratch + "/join/game", scratch + "/join/home", scratch + "/join/out");
        joined = join.finish();
        hosted = host.finish();
    }
    ::unsetenv("KVN_STEAM_WORLD");

    EXPECT_EQ(joined.exitCode, 0) << joined.out << joined.err;
    EXPECT_EQ(lastLine(joined.out), "5 passed, 0 failed") << joined.out << joined.err;
    EXPECT_EQ(hosted.exitCode, 0) << hosted.out << hosted.err;
    EXPECT_EQ(lastLine(hosted.out), "4 passed, 0 failed") << hosted.out << hosted.err;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

} // namespace
