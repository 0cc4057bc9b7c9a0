#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/System/String.hpp>

#include "app/KVNApplication.hpp"
#include "app/KVNClient.hpp"
#include "app/SystemGameWindow.hpp"
#include "core/cfg/Config.hpp"
#include "game/LocalGame.hpp"
#include "gfx/support/ImageFiles.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Panel.hpp"
#include "gui3/Window.hpp"
#include "platform/steam/SteamGame.hpp"
#include "support/AppTestSupport.hpp"
#include "support/Display.hpp"
#include "support/LogCapture.hpp"

// Last: Xlib's macros (Bool, None, Status) would clash with the engine's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{

using apptest::WorkingFolder;
using apptest::writeText;

// Declares what the test scripts draw with and paints rectangles (game units) in one colour.
const std::string drawingLua = R"(
local ffi = require("ffi")
pcall(ffi.cdef, "typedef struct Vertex { float x, y; uint8_t r, g, b, a; float u, v; } Vertex;")
pcall(ffi.cdef, "int32_t kvnC_gfx_newVertexBuffer(int32_t context);")
pcall(ffi.cdef, "void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, const Vertex* source);")
pcall(ffi.cdef, "void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);")
local C = ffi.C
local context = bridge.gfx and bridge.gfx.getID and bridge.gfx.getID() or 0
function paint(x, y, w, h, r, g, b)
    local id = C.kvnC_gfx_newVertexBuffer(context)
    local v = ffi.new("Vertex[6]")
    local c = {x, y, x + w, y, x + w, y + h, x, y, x + w, y + h, x, y + h}
    for i = 0, 5 do
        v[i].x, v[i].y, v[i].r, v[i].g, v[i].b, v[i].a = c[2 * i + 1], c[2 * i + 2], r, g, b, 255
    end
    C.kvnC_gfx_writeVertices(context, id, 0, 6, v)
    C.kvnC_gfx_drawVertexBuffer(context, id)
end
)";

// A game folder in the working directory: config.json's "kvn.game" object holds `settings`
// (JSON members) beside the script folder; scripts/init.lua is `script`.
void writeGame(const std::string& settings, const std::string& script)
{
    writeText("config.json", R"({"kvn": {"game": {"assets": {"path": ".", "scripts": {"path": "scripts",
        "extension": ".lua", "init": "init"}}, "debug": {"logging": {"console": {"verbosity": 0}}})" +
                                 std::string(settings.empty() ? "" : ", ") + settings + "}}}");
    writeText("scripts/init.lua", script);
}

const std::string idleScript = "bridge.script.setEventFunction(function() end)\nreturn true\n";

// Counts its ticks, asks to exit at tick `ticks` and prints "ticks N" at shutdown.
std::string exitAfterTicks(int ticks)
{
    return R"(
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == )" + std::to_string(ticks) + R"( then bridge.core.exit() end
    elseif event == 2 then
        print("ticks " .. ticks)
    end
end)
return true
)";
}

struct ClientRun
{
    std::unique_ptr<KVNClient> client = std::make_unique<KVNClient>();

    std::int32_t init(std::vector<std::string> arguments = {"kvn"})
    {
        return client->init(arguments);
    }
    gui3::Interface* window() const
    {
        auto all = client->getInterfaces();
        return all.empty() ? nullptr : all.front();
    }
    // Frames until every window is closed; false when that takes more than `limit` frames.
    bool runToEnd(int limit = 500)
    {
        for (int i = 0; i < limit && window(); ++i)
            client->runFrame();
        return window() == nullptr;
    }
    sf::Image capture() const
    {
        return test::capture(static_cast<sf::RenderWindow&>(window()->getRenderTarget()));
    }
};

ino_t inodeOf(const std::string& path)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(KVNClientTest, ShowsTheGameScaledInItsWindowAndShutsDownInOrder)
{
    WorkingFolder folder;
    // Left half of the 640 x 360 game in red; the shutdown event leaves a mark in the user
    // settings, so the file shows that the game ended before the shell saved it.
    writeGame(R"("size": [640, 360], "window": {"size": [1280, 720]}, "framerate": 0)",
              drawingLua + R"(
paint(0, 0, 320, 360, 255, 0, 0)
local frames = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        frames = frames + 1
        if frames == 5 then bridge.core.exit() end
    elseif event == 2 then
        bridge.config.setString("test.shutdownAfter", tostring(frames))
    end
end)
return true
)");
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    ASSERT_NE(run.window(), nullptr);
    EXPECT_EQ(run.window()->getSize(), sf::Vector2u(1280, 720));
    EXPECT_NE(dynamic_cast<kvn::SystemGameWindow*>(run.client->getGame()->getWindow()), nullptr);
    // Steam is off unless enabled: the main game is a Steam game without the platform.
    auto* steamGame = dynamic_cast<kvn::SteamGame*>(run.client->getGame().get());
    ASSERT_NE(steamGame, nullptr);
    EXPECT_FALSE(steamGame->getSteamHolder().hasSteamAPI());

    run.client->runFrame();
    const sf::Image image = run.capture();
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(0, 0, 640, 720));
    EXPECT_EQ(image.getPixel(900, 400), sf::Color::Black);

    const std::string userFile = WorkingFolder::userConfigFile();
    EXPECT_FALSE(std::filesystem::exists(userFile));
    ASSERT_TRUE(run.runToEnd());
    EXPECT_EQ(run.client->getApplication(), nullptr);
    EXPECT_NE(apptest::readText(userFile).find("\"shutdownAfter\": \"5\""), std::string::npos);
    const ino_t written = inodeOf(userFile);
    // Saving replaces the file through a rename: a second save would show as a new inode.
    run.client.reset();
    EXPECT_EQ(inodeOf(userFile), written);
}

TEST(KVNClientTest, StartUpErrorsAreLoggedAndEndTheRunWithOne)
{
    WorkingFolder folder;
    writeText("config.json", R"({"kvn": {"game": {"assets": {"path": ".", "scripts": {"path": "scripts"},
        "external": {"required": true}}}}})");
    writeText("scripts/init.lua", idleScript);
    kvntest::LogCapture log({"KVNClient"});
    KVNClient client;
    EXPECT_EQ(client.run({"kvn"}), 1);
    EXPECT_NE(log.str().find("[error] Error during initialization: Invalid game directory specified:"),
              std::string::npos)
        << log.str();
    EXPECT_TRUE(client.getInterfaces().empty());
}

// The window's icon as the window system holds it (_NET_WM_ICON): width, height, then ARGB
// pixels row by row; empty when the window has none.
std::vector<unsigned long> windowIconOf(gui3::Interface& interface)
{
    std::vector<unsigned long> icon;
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return icon;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const ::Window window = static_cast<sf::RenderWindow&>(interface.getRenderTarget()).getSystemHandle();
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 22, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && format == 32)
    {
        // Xlib hands out 32-bit items as longs, sign-extended.
        const long* items = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            icon.push_back(static_cast<unsigned long>(items[i]) & 0xfffffffful);
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return icon;
}

// X takes the icon in one request of 32 bits a pixel, and a server ends a client whose request
// is longer than it takes (16 MiB by default): a 2048 x 2048 icon ended the client with
// BadLength. An icon wider than X can count in bits (67108864 x 1) was refused. A larger icon
// reaches the window averaged down to 1024 pixels a side, its shape kept; up to that it is
// handed over as it is. The game then runs its frames and ends as usual.
TEST(KVNClientTest, LargeIconsReachTheWindowScaledDown)
{
    sf::Image halves; // left half opaque red, right half half-transparent blue
    halves.create(2048, 2048, sf::Color(0, 0, 255, 128));
    for (unsigned y = 0; y < 2048; ++y)
        for (unsigned x = 0; x < 1024; ++x)
            halves.setPixel(x, y, sf::Color::Red);
    struct Case
    {
        const char* name;
        std::string file;
        unsigned width, height; // the icon the window gets
        unsigned long left, right; // its first and last pixel (ARGB)
    };
    const Case cases[] = {
        {"2048 x 2048", "", 1024, 1024, 0xffff0000ul, 0x800000fful},
        {"4096 x 1024", imagefiles::pngSolid(4096, 1024), 1024, 256, 0xfffffffful, 0xfffffffful},
        {"67108864 x 1", imagefiles::pngSolid(67108864, 1), 1024, 1, 0xfffffffful, 0xfffffffful},
        {"1024 x 1024", imagefiles::pngSolid(1024, 1024), 1024, 1024, 0xfffffffful, 0xfffffffful},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WorkingFolder folder;
        writeGame(R"("icon": "icon.png")", exitAfterTicks(3));
        if (c.file.empty())
            ASSERT_TRUE(halves.saveToFile("icon.png"));
        else
            writeText("icon.png", c.file);
        kvntest::LogCapture log({"KVNClient", "SFML"});
        ClientRun run;
        ASSERT_EQ(run.init(), 0);
        const std::vector<unsigned long> icon = windowIconOf(*run.window());
        ASSERT_EQ(icon.size(), 2 + std::size_t(c.width) * c.height) << log.str();
        EXPECT_EQ(icon[0], c.width);
        EXPECT_EQ(icon[1], c.height);
        EXPECT_EQ(icon[2], c.left);
        EXPECT_EQ(icon.back(), c.right);
        EXPECT_TRUE(run.runToEnd());
    }
}

TEST(KVNClientTest, ImagesGetOwnTexturesWhenLargeOrVirtual)
{
    WorkingFolder folder;
    writeGame("", idleScript);
    struct Case
    {
        const char* path;
        unsigned width, height;
        bool own;
    };
    const Case cases[] = {{"wide.png", 1024, 16, true},
                          {"square.png", 1023, 1023, false},
                          {"virtual/small.png", 8, 8, true},
                          {"small.png", 8, 8, false}};
    for (const Case& c : cases)
    {
        sf::Image image;
        image.create(c.width, c.height, sf::Color::Green);
        std::filesystem::create_directories(std::filesystem::path(c.path).parent_path().empty()
                                                 ? "."
                                                 : std::filesystem::path(c.path).parent_path());
        ASSERT_TRUE(image.saveToFile(c.path));
    }
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    auto& resources = *run.client->getKVNResourceManager();
    for (const Case& c : cases)
    {
        auto image = resources.getImage(c.path);
        ASSERT_NE(image, nullptr) << c.path;
        // Atlas images share page 0 with the white pixel; own textures come after it.
        EXPECT_EQ(image->getTexture() != 0, c.own) << c.path;
    }
}

TEST(KVNClientTest, AReloadedFramerateOfMinusOneSwitchesToVerticalSync)
{
    WorkingFolder folder;
    writeGame(R"("size": [320, 180], "framerate": 30)", idleScript);
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    EXPECT_EQ(run.client->getFramerateLimit(), 30);
    EXPECT_FALSE(run.window()->isVerticalSyncEnabled());

    writeGame(R"("size": [320, 180], "framerate": -1)", idleScript);
    run.client->setFramerateLimit(0); // no pacing while waiting for the reload
    for (int i = 0; i < 400 && run.client->getFramerateLimit() != -1; ++i)
    {
        run.client->runFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(run.client->getFramerateLimit(), -1);
    EXPECT_TRUE(run.window()->isVerticalSyncEnabled());
}

TEST(KVNClientTest, WithoutAGameSizeTheGameFillsTheWindowUnscaled)
{
    WorkingFolder folder;
    writeGame(R"("window": {"size": [400, 300]})", idleScript);
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    run.client->runFrame();
    const sf::Vector2f size = run.client->getGame()->getSize();
    EXPECT_EQ(size, sf::Vector2f(400, 300));
    const sf::Transform transform = run.client->getGamePanel()->getTransform();
    const float* matrix = transform.getMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(matrix[i])) << i;
    EXPECT_FALSE(run.client->getGameWindow()->isKeepingAspectRatio());
}

TEST(KVNClientTest, WindowOpensWithTheSettingsTitleAndSize)
{
    struct Case
    {
        const char* settings;
        sf::Vector2u size;
    };
    // A side of 0 would be refused by the X server: it opens as 1.
    const Case cases[] = {
        {R"("size": [640, 360], "window": {"size": [1280, 720]})", {1280, 720}},
        {R"("size": [640, 360], "window": {"size": [1, 720]})", {640, 360}},
        {R"("size": [640, 360], "window": {"size": [800]})", {640, 360}},
        {R"("title": "Gr\u00fc\u00dfe \u2603")", {1, 1}},
    };
    for (const Case& c : cases)
    {
        WorkingFolder folder;
        writeGame(c.settings, idleScript);
        ClientRun run;
        ASSERT_EQ(run.init(), 0) << c.settings;
        EXPECT_EQ(run.window()->getSize(), c.size) << c.settings;
    }
    // Settings files are UTF-8, and so is the title that reaches the system window.
    WorkingFolder folder;
    writeGame(R"("title": "Gr\u00fc\u00dfe \u2603")", idleScript);
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    const std::string title = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x98\x83";
    EXPECT_EQ(run.window()->getTitle(), sf::String::fromUtf8(title.begin(), title.end()));
}

TEST(KVNClientTest, SystemWindowForwardsToTheClientsWindow)
{
    WorkingFolder folder;
    writeGame(R"("size": [320, 180], "window": {"size": [640, 360]})", idleScript);
    ClientRun run;
    ASSERT_EQ(run.init(), 0);
    kvn::AbstractGameWindow& window = *run.client->getGame()->getWindow();

    EXPECT_EQ(window.getWidth(), 640);
    EXPECT_EQ(window.getHeightWindowed(), 360);
    window.changeMode({0, 200}, false);
    window.changeMode({300, -1}, false);
    EXPECT_EQ(run.window()->getSize(), sf::Vector2u(640, 360));
    window.changeMode({500, 250}, false);
    EXPECT_EQ(run.window()->getSize(), sf::Vector2u(500, 250));

    window.setFramerateLimit(24.9);
    EXPECT_EQ(run.client->getFramerateLimit(), 24);
    EXPECT_EQ(window.getFramerateLimit(), 24);

    const std::string title = "\xc3\xa9t\xc3\xa9";
    window.setTitle(title);
    EXPECT_EQ(run.window()->getTitle(), sf::String::fromUtf8(title.begin(), title.end()));
    EXPECT_EQ(run.client->getGameWindow()->getTitle(), title);

    window.setAspectRatio(2);
    EXPECT_TRUE(run.client->getGameWindow()->isKeepingAspectRatio());
    EXPECT_FLOAT_EQ(run.client->getGameWindow()->getAspectRatio(), 2.f);
    window.setAspectRatio(0);
    EXPECT_FALSE(run.client->getGameWindow()->isKeepingAspectRatio());
}

// The real executable on the example game, as the README runs it.
TEST(KVNClientTest, TheExampleGameRunsInAWindowAndEnds)
{
    // The per-user folder is fixed at its first use in a process: under the process HOME.
    apptest::processHome();
    const std::string scratch = apptest::makeTempFolder("example");
    const std::string home = scratch + "/home";
    std::filesystem::create_directories(home);
    // The child's leak report would name the software GL driver's allocations, made in a module
    // unloaded by then; the client's own leaks are checked by the tests above, in this process.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    apptest::EngineRun result;
    {
        apptest::EngineProcess engine({"-ckvn.game.debug.logging.file.name=" + scratch + "/kvn.log",
                                       "-ckvn.game.debug.logging.console.verbosity=4", "-ckvn.game.framerate=0"},
                                      std::string(KVN_SOURCE_DIR) + "/examples/hello", home, scratch);
        result = engine.finish();
    }
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("event 2: shutting down after 100 frames"), std::string::npos) << result.out;
    const std::string all = result.out + result.err;
    EXPECT_NE(all.find("Window: 1280 x 720"), std::string::npos) << all;
    const std::string relative = WorkingFolder::userConfigFile().substr(apptest::processHome().size());
    EXPECT_TRUE(std::filesystem::exists(home + relative)) << home + relative;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

// Without a display (over ssh, in a container, under a service manager) the client says so in
// one error line that points to the headless server, and exits with status 1 instead of letting
// SFML abort; no crash report is written. The headless server runs the same game without one.
TEST(KVNClientTest, WithoutADisplayTheClientExitsWithOneAndTheServerRunsTheGame)
{
    apptest::processHome();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // see TheExampleGameRunsInAWindowAndEnds
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string scratch = apptest::makeTempFolder("nodisplay");
    const std::string game = scratch + "/game";
    const std::string home = scratch + "/home";
    std::filesystem::create_directories(home);
    apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"size": [64, 48], "framerate": 0,
        "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}}}})");
    apptest::writeText(game + "/scripts/init.lua", exitAfterTicks(3));
    struct Case
    {
        const char* name;
        std::vector<std::string> arguments;
        // How DISPLAY is changed: left out, or naming a server that does not exist.
        std::string display;
        int exitCode;
        // The client's one error line; empty for the server, which plays its three ticks.
        std::string line;
    };
    const Case cases[] = {
        {"no DISPLAY", {}, "DISPLAY", 1, "No display could be opened (DISPLAY is not set); `kvn -s` runs the game headless"},
        {"no server", {}, "DISPLAY=:4093", 1, "No display could be opened (DISPLAY is ':4093'); `kvn -s` runs the game headless"},
        {"the server", {"-s"}, "DISPLAY", 0, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string data = scratch + "/data-" + std::to_string(&c - cases);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("-ckvn.game.debug.logging.console.verbosity=4");
        apptest::EngineRun result;
        {
            apptest::EngineProcess engine(arguments, game, home, scratch,
                                          {c.display, "WAYLAND_DISPLAY", "XDG_DATA_HOME=" + data});
            result = engine.finish(std::chrono::seconds(60));
        }
        const std::string all = result.out + result.err;
        EXPECT_EQ(result.signal, 0) << all;
        EXPECT_EQ(result.exitCode, c.exitCode) << all;
        if (!c.line.empty())
        {
            EXPECT_EQ(apptest::countOf(all, "[error]"), 1u) << all;
            EXPECT_NE(all.find("[error] " + c.line), std::string::npos) << all;
            EXPECT_EQ(all.find("ticks"), std::string::npos) << all;
        }
        else
        {
            EXPECT_NE(result.out.find("ticks 3"), std::string::npos) << all;
        }
        EXPECT_FALSE(std::filesystem::exists(data + "/kvn/crashes")) << all;
        EXPECT_FALSE(std::filesystem::exists(home + "/.local/share/kvn/crashes")) << all;
    }
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

// An Xvfb of the test's own, started as xvfb-run, xinit or a bare `Xvfb :N` start one: without
// -noreset, so it resets whenever its last client disconnects. With -audit 4 it logs every
// client's connection and disconnection (on its error stream, into `logPath`).
class AuditedXServer
{
public:
    explicit AuditedXServer(const std::string& logPath)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-audit", "4", "-nolisten", "tcp",
                              "-screen", "0", "640x480x24", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), ::environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        // The number arrives once the server takes connections; EOF when it failed to start.
        std::string number;
        char c;
        while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }
    ~AuditedXServer() { stop(); }
    AuditedXServer(const AuditedXServer&) = delete;
    AuditedXServer& operator=(const AuditedXServer&) = delete;

    // Ends the server; its log is complete afterwards.
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }

    std::string display;

private:
    pid_t pid = -1;
};

// The connections and disconnections in an X server's audit log, in order. The server writes
// "last message repeated N times" instead of repeating a line: the line before counts N more
// times.
struct XClientEvent
{
    bool connected;
    int client;
    long pid; // of a connecting client, as the server saw it
};

std::vector<XClientEvent> xClientEventsOf(const std::string& log)
{
    static const std::regex connected(R"(client (\d+) connected .*pid=(\d+))");
    static const std::regex disconnected(R"(client (\d+) disconnected)");
    static const std::regex repeated(R"(last message repeated (\d+) time)");
    std::vector<XClientEvent> events;
    std::istringstream lines(log);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line))
    {
        if (std::regex_search(line, match, connected))
            events.push_back({true, std::stoi(match[1]), std::stol(match[2])});
        else if (std::regex_search(line, match, disconnected))
            events.push_back({false, std::stoi(match[1]), 0});
        else if (std::regex_search(line, match, repeated) && !events.empty())
        {
            const XClientEvent last = events.back();
            events.insert(events.end(), std::stoul(match[1]), last);
        }
    }
    return events;
}

// An X server resets as soon as its last client disconnects and refuses whoever connects
// meanwhile; SFML aborts the process when its connection is refused. Under xvfb-run (the README's
// run command) most start-ups on a busy machine ended so: the client's display check connected
// and disconnected again, leaving the server without a client just before SFML connected. On a
// server started without -noreset, the audit log shows that from the client's first connection
// until it exits the server always holds one of the client's connections, and that none of them
// was refused (a disconnection of a client that never connected). This does not depend on timing:
// a start-up that leaves the server without a client shows here whether or not SFML then lost the
// race with the reset.
TEST(KVNClientTest, TheXServerIsNeverLeftWithoutAClientConnectionWhileTheClientRuns)
{
    apptest::processHome();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // see TheExampleGameRunsInAWindowAndEnds
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    const std::string scratch = apptest::makeTempFolder("xreset");
    const std::string game = scratch + "/game";
    const std::string home = scratch + "/home";
    const std::string data = scratch + "/data";
    std::filesystem::create_directories(home);
    apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"size": [64, 48], "framerate": 0,
        "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}}}})");
    apptest::writeText(game + "/scripts/init.lua", exitAfterTicks(3));

    AuditedXServer server(scratch + "/xserver.log");
    ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
    apptest::EngineRun result;
    pid_t pid = 0;
    {
        apptest::EngineProcess engine({"-ckvn.game.debug.logging.console.verbosity=4"}, game, home, scratch,
                                      {"DISPLAY=" + server.display, "WAYLAND_DISPLAY", "XDG_DATA_HOME=" + data});
        pid = engine.getPid();
        result = engine.finish();
    }
    server.stop();
    const std::string log = apptest::readText(scratch + "/xserver.log");
    const std::string all = result.out + result.err;
    EXPECT_EQ(result.exitCode, 0) << all;
    EXPECT_NE(result.out.find("ticks 3"), std::string::npos) << all;
    EXPECT_FALSE(std::filesystem::exists(data + "/kvn/crashes")) << all;

    const std::vector<XClientEvent> events = xClientEventsOf(log);
    ASSERT_FALSE(events.empty()) << log;
    std::set<int> open;
    std::size_t emptied = 0, refused = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
    {
        const XClientEvent& event = events[i];
        if (event.connected)
        {
            EXPECT_EQ(event.pid, pid) << "a connection from another process\n" << log;
            open.insert(event.client);
        }
        else if (open.erase(event.client) == 0)
            ++refused;
        else if (open.empty() && i + 1 < events.size())
            ++emptied;
    }
    EXPECT_EQ(emptied, 0u) << "times the server was left without a client before the client's end\n" << log;
    EXPECT_EQ(refused, 0u) << "connections refused\n" << log;
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
}

TEST(KVNClientTest, VideoModesAreListedOncePerSize)
{
    using Size = kvn::AbstractGameWindow::Size;
    const std::vector<Size> modes = {{1920, 1080}, {1280, 720}, {1920, 1080}, {720, 1280}, {1280, 720}};
    EXPECT_EQ(kvn::SystemGameWindow::distinctModes(modes), (std::vector<Size>{{1920, 1080}, {1280, 720}, {720, 1280}}));
}

} // namespace

// The real client with "kvn.game.steam.enabled": with a stand-in Steam world it writes the app id
// file and starts Steam; a launch parameter turns Steam Input off; without a world Steam fails to
// start and the game runs on without it.
TEST(KVNClientTest, SteamStartsFromTheClientWhenEnabled)
{
    apptest::processHome();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // see TheExampleGameRunsInAWindowAndEnds
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    struct Case
    {
        bool world;
        std::vector<std::string> arguments;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {true, {}, {"Successfully wrote AppID '4242'", "Steam API initialized successfully"}},
        {true, {"--no-steam-input"}, {"Steam Input disabled by launch parameter", "Steam API initialized successfully"}},
        {false, {}, {"Failed to initialize Steam API"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.world ? "with a world" : "without a world");
        const std::string scratch = apptest::makeTempFolder("steam");
        const std::string game = scratch + "/game";
        const std::string home = scratch + "/home";
        std::filesystem::create_directories(game + "/scripts");
        std::filesystem::create_directories(home);
        apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"size": [64, 48], "framerate": 0,
            "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}},
            "steam": {"enabled": true, "appID": 4242}}}})");
        apptest::writeText(game + "/scripts/init.lua", exitAfterTicks(5));
        apptest::writeText(scratch + "/world.json", R"({"app": 4242, "apps": [{"id": 4242, "name": "Game",
            "installDir": ")" + scratch + R"("}], "users": [{"id": "76561197960265729", "name": "Alice"}]})");
        if (c.world)
            ::setenv("KVN_STEAM_WORLD", (scratch + "/world.json").c_str(), 1);
        else
            ::unsetenv("KVN_STEAM_WORLD");
        apptest::EngineRun result;
        {
            std::vector<std::string> arguments = {"-ckvn.game.debug.logging.console.verbosity=5"};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            apptest::EngineProcess engine(arguments, game, home, scratch);
            result = engine.finish();
        }
        ::unsetenv("KVN_STEAM_WORLD");
        const std::string all = result.out + result.err;
        EXPECT_EQ(result.exitCode, 0) << all;
        EXPECT_NE(result.out.find("ticks 5"), std::string::npos) << all;
        for (const std::string& line : c.logged)
            EXPECT_NE(all.find(line), std::string::npos) << line << "\n" << all;
        // The file is written before Steam starts, so also when it then fails to.
        EXPECT_EQ(apptest::readText(game + "/steam_appid.txt"), "4242");
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
}

// Window sizes from the settings and from scripts that no screen holds: X aborts on some,
// hangs on others or ends the process with a protocol error. The real client keeps the window
// within the screen (1280 x 720 under the test display), says which setting or script function
// asked for too much, and the game runs its frames and ends normally.
TEST(KVNClientTest, WindowSizesBeyondTheScreenAreReducedWithAWarning)
{
    apptest::processHome();
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); // see TheExampleGameRunsInAWindowAndEnds
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    struct Case
    {
        const char* settings;   // members of "kvn.game"
        const char* secondTick; // Lua run on the second frame
        const char* warning;    // how the warning starts: the origin and the size asked for
        const char* size;       // the window's size on the last frame, as the script prints it
    };
    const Case cases[] = {
        {R"("size": [64, 48], "window": {"size": [32767, 32767]})", "",
         "kvn.game.window.size: a window of 32767 x 32767 ", "1280 720"},
        {R"("size": [64, 48], "window": {"size": [100000, 100000]})", "",
         "kvn.game.window.size: a window of 100000 x 100000 ", "1280 720"},
        {R"("size": [64, 48], "window": {"size": [-5, -600]})", "", "kvn.game.window.size: a window of -5 x -600 ",
         "1280 720"},
        {R"("size": [64, 48], "window": {"size": [65536, 200]})", "", "kvn.game.window.size: a window of 65536 x 200 ",
         "1280 200"},
        {R"("size": [3000, 40])", "", "kvn.game.size: a window of 3000 x 40 ", "1280 40"},
        {R"("size": [64, 48])", "bridge.window.changeMode(100000, 100000, false)",
         "window.changeMode: a window of 100000 x 100000 ", "1280 720"},
        {R"("size": [64, 48])", "bridge.window.changeMode(32767, 300, false)",
         "window.changeMode: a window of 32767 x 300 ", "1280 300"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.settings) + " " + c.secondTick);
        const std::string scratch = apptest::makeTempFolder("winsize");
        const std::string game = scratch + "/game";
        const std::string home = scratch + "/home";
        std::filesystem::create_directories(game + "/scripts");
        std::filesystem::create_directories(home);
        apptest::writeText(game + "/config.json", R"({"kvn": {"game": {"framerate": 0,
            "assets": {"path": ".", "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}, )" +
                                                      std::string(c.settings) + "}}}");
        apptest::writeText(game + "/scripts/init.lua", R"(
local ticks = 0
bridge.script.setEventFunction(function(event)
    if event == 1 then
        ticks = ticks + 1
        if ticks == 2 then )" + std::string(c.secondTick) + R"( end
        if ticks == 5 then
            print("window " .. bridge.window.getWidth() .. " " .. bridge.window.getHeight())
            bridge.core.exit()
        end
    elseif event == 2 then
        print("ticks " .. ticks)
    end
end)
return true
)");
        apptest::EngineRun result;
        {
            apptest::EngineProcess engine({"-ckvn.game.debug.logging.console.verbosity=3"}, game, home, scratch);
            result = engine.finish();
        }
        const std::string all = result.out + result.err;
        EXPECT_EQ(result.exitCode, 0) << all;
        EXPECT_NE(result.out.find("ticks 5"), std::string::npos) << all;
        EXPECT_NE(result.out.find(std::string("window ") + c.size + "\n"), std::string::npos) << all;
        EXPECT_NE(all.find(c.warning), std::string::npos) << all;
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
    }
}
