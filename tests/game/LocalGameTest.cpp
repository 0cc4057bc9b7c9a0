/*
 * Tests a network game placed in a one-window toolkit application: what each frame calls and in
 * what order, how its script bridge list is laid out, and what resets, clean-up and dropping the
 * game do to scripts, network clients and the draw list. The fixture reads configuration from an
 * in-memory JSON source and scripts from an in-memory file source, and `start` builds the game,
 * adds it to the window, appends a test bridge and resets it so `init.lua` runs. The tracing HTTP
 * client, audio source and network client, the test bridge and the test's listeners all push onto
 * one shared `Trace`, so a test can compare a frame's full order. Bridges reach the scripts only
 * at a reset, so `start` adds the test bridge before it resets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cstdlib>
#include <type_traits>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "support/Display.hpp"

#include "core/cfg/Config.hpp"
#include "core/support/TestGame.hpp"
#include "game/GameWindow.hpp"
#include "game/NetworkGame.hpp"
#include "game/bridge/WindowBridge.hpp"
#include "gui3/Key.hpp"
#include "gfx/support/GraphicsHarness.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/Window.hpp"
#include "net/bridge/HttpBridge.hpp"
#include "net/support/FakeTransports.hpp"
#include "res/SourceAggregator.hpp"
#include "script/lua/Lua.hpp"
#include "script/ffi/support/FFITestGame.hpp"
#include "script/support/LuaFixture.hpp"
#include "sfx/AbstractAudioSource.hpp"
#include "res/bridge/ResourceBridge.hpp"
#include "net/bridge/NetworkClientBridge.hpp"
#include "sfx/bridge/AudioBridge.hpp"
#include "support/LogCapture.hpp"

namespace
{

// The frame's events, as the parts of the game note them.
using Trace = std::vector<std::string>;

// An HTTP client that notes each pump.
class TracingHTTPClient : public kvn::net::http::AbstractHTTPClient
{
public:
    // The trace is not owned; the fixture declares `trace` before `http`, so it outlives this
    // client.
    explicit TracingHTTPClient(Trace* trace) : trace(trace) {}
    void poll() override { trace->push_back("http"); }
    std::shared_ptr<kvn::net::http::Response> send(kvn::net::http::Request) override { return nullptr; }
    Trace* trace;
};

// A source the audio clean-up asks for its status every frame; it keeps playing.
class TracingAudioSource : public kvn::sfx::NullAudioSource
{
public:
    explicit TracingAudioSource(Trace* trace) : trace(trace) {}
    // Const but still writes to the trace, through the stored pointer. Reporting Playing every
    // time keeps the source around, so the first test sees one "audio" entry in each frame.
    int getStatus() const override
    {
        trace->push_back("audio");
        return kvn::sfx::Playing;
    }
    Trace* trace;
};

// A fake client that notes "network" only after the fake's own update has run, so the entry marks
// the end of the client's update.
class NetworkClientTracer : public kvn::test::FakeClient
{
public:
    NetworkClientTracer(Trace* trace, std::shared_ptr<kvn::test::ClientProbe> probe) : FakeClient(std::move(probe)), trace(trace) {}
    void update() override
    {
        FakeClient::update();
        trace->push_back("network");
    }
    Trace* trace;
};

// A toolkit application with one open window, and a network game inside it whose scripts come
// from memory. Scripts report through `bridge.test.mark(text)`.
class ClientGameTest : public testing::Test
{
protected:
    // The environment variable is set before any game is built, so the audio player made with each
    // game sees it.
    void SetUp() override
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        // The JSON source has to be in place before `set`, which writes through the application's
        // config.
        application.config.setSource(settings);
        set("kvn.game.assets.scripts.path", "scripts");
        set("kvn.game.assets.scripts.extension", ".lua");
        set("kvn.game.assets.scripts.init", "init");
        application.setFramerateLimit(0);
        // Mounts the in-memory files in the aggregator the games load from, so files that `start`
        // writes later are found under their plain paths.
        root->addSource(files, 0, "");
        application.resources->setTextureAllocator(&KVNResourceManager::allocateClientTexture);
        // The single open window; every game a test starts is added to its root container.
        interface = application.addInterface();
        interface->getRootContainer().setRenderer(&renderer);
    }

    // `game` is empty in tests that never call `start`; resetting an empty pointer does nothing.
    void TearDown() override
    {
        application.closeAllInterfaces();
        game.reset();
    }

    // Every setting is written as a string, including "true", "false" and numbers.
    void set(const std::string& name, const std::string& value) { application.config.setString(name, value); }

    // Builds the game in the window and starts the scripts.
    void start(const std::string& init, bool primary = true, bool withHttp = true)
    {
        files->setFile("scripts/init.lua", init);
        // Passing no HTTP client builds a game without the network.http bridge, as the bridge list
        // test checks.
        game = std::make_shared<kvn::NetworkGame>(root.get(), primary, withHttp ? &http : nullptr);
        interface->getRootContainer().add(game);
        // 320 x 240, so a script's game coordinates map one to one onto window pixels.
        game->setSize(320, 240);
        // Comes before the reset because scripts only see bridges bound at a reset.
        addTestBridge();
        // Runs `init.lua`, so every script's "init" mark arrives here.
        game->reset();
    }

    void addTestBridge()
    {
        // Copies the list, appends to it and stores it back; the game's other bridges keep their
        // places.
        auto bridges = game->getScriptManager().getBridges();
        bridges.push_back(std::make_shared<TestBridge>([this](lua::StateHandle& state) {
            // Each mark goes into `marks` by itself and into `trace` prefixed with "script ", so
            // script events can be ordered against the other callbacks.
            lua::AbstractBridge::registerFunction(state, "test.mark", [this](std::string text) {
                marks.push_back(text);
                trace.push_back("script " + text);
            });
            // Hands the scripts the graphics manager's ID, which the drawing test passes as the
            // FFI context.
            lua::AbstractBridge::registerFunction(state, "test.graphicsContext",
                                                  [this]() { return game->getGraphicsManager().getID(); });
        }));
        game->getScriptManager().setBridges(bridges);
    }

    lua::CallResult run(const std::string& code)
    {
        // Runs in the same Lua state as `init.lua`, so the chunk sees the `bridge` tables bound at
        // the last reset; a failed call carries its error text in the result.
        return lua::loadChunk(game->getScriptManager().getState(), code, "test").call();
    }

    int count(const std::string& mark) const { return static_cast<int>(std::count(marks.begin(), marks.end(), mark)); }

    Trace trace;
    Trace marks;
    gfxtest::GraphicsApplication application;
    std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
    std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<kvn::test::MemorySource> files = std::make_shared<kvn::test::MemorySource>();
    TracingHTTPClient http{&trace};
    gui3::Renderer renderer;
    gui3::Interface* interface = nullptr;
    std::shared_ptr<kvn::NetworkGame> game;
};

// Event kind 1 is the per-frame tick; any other kind, such as the shutdown event, marks
// "shutdown".
const char* const markingScript = R"(
    bridge.test.mark("init")
    bridge.script.setEventFunction(function(kind)
        if kind == 1 then bridge.test.mark("tick") else bridge.test.mark("shutdown") end
    end)
    return true
)";

TEST_F(ClientGameTest, EachFrameRunsTheGamesCallbacksInOrder)
{
    start(markingScript);
    game->getAudioPlayer().addSource(std::make_unique<TracingAudioSource>(&trace));
    game->getNetworkClientManager().add(std::make_unique<NetworkClientTracer>(&trace, std::make_shared<kvn::test::ClientProbe>()));
    // Taken before the first frame, so the first listener call compares against the count from
    // before any frame ran.
    std::uint64_t resets = game->getInputManager().getFrameResetCount();
    // Listeners the test adds: at 100 after the input manager's reset, and on the root after
    // the tree's own update.
    game->addUpdateListener([&] {
        // The count must rise by exactly one since the listener last ran, which shows the input
        // manager was reset once in that frame and before this priority-100 listener.
        const std::uint64_t now = game->getInputManager().getFrameResetCount();
        trace.push_back(now == resets + 1 ? "input reset" : "no input reset");
        resets = now;
    }, 100);
    interface->getRootContainer().addUpdateListener([&] { trace.push_back("root"); }, 0);

    // Drops what `start` and the setup noted, such as the "init" mark, so only frames remain.
    trace.clear();

    constexpr int frames = 5;
    for (int i = 0; i < frames; ++i)
        application.runFrame();

    EXPECT_EQ(count("tick"), frames);
    const Trace expected{"audio", "script tick", "http", "network", "input reset", "root"};
    // Exactly six entries per frame: every callback runs once, and nothing else writes to the
    // trace.
    ASSERT_EQ(trace.size(), expected.size() * frames);
    for (int i = 0; i < frames; ++i)
        EXPECT_EQ(Trace(trace.begin() + expected.size() * i, trace.begin() + expected.size() * (i + 1)), expected)
            << "frame " << i;
}

// What the bridge list of a freshly built game holds: its length and, at the places where the
// kinds of game differ, which bridge is there.
struct BridgeListCase
{
    bool primary;
    bool withHttp;
    std::size_t length;
    bool audio;
    bool http;
    bool mumble;
};

TEST_F(ClientGameTest, TheBridgeListHasOneWindowBridgeLastAfterTheGamesOwnAndTheNetworkBridges)
{
    // The window bridge sits at length minus the network bridges after it: 25 - 6 = 19 for the
    // first case, followed by five network bridges including mumble; for an instance, 21 - 5 = 16,
    // followed by four.
    const BridgeListCase cases[] = {
        // 19 of the game, the window, 5 of the network game.
        {true, true, 25, true, true, true},
        // No usable HTTP client: no network.http.
        {true, false, 24, true, false, true},
        // An instance's game: no audio, video or HTTP, no mumble.
        {false, true, 21, false, false, false},
    };
    for (const BridgeListCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.primary ? "primary" : "instance") + (c.withHttp ? " with HTTP" : " without HTTP"));
        // Built without being added to the window or reset; the bridge list already exists at this
        // point.
        auto built = std::make_shared<kvn::NetworkGame>(root.get(), c.primary, c.withHttp ? &http : nullptr);
        const auto& bridges = built->getScriptManager().getBridges();
        ASSERT_EQ(bridges.size(), c.length);
        // The null pointer's static type picks the bridge type; the lambda counts entries that
        // `dynamic_cast` to it.
        auto countOf = [&](auto* probe) {
            using Type = std::remove_pointer_t<decltype(probe)>;
            return std::count_if(bridges.begin(), bridges.end(),
                                 [](const auto& b) { return dynamic_cast<Type*>(b.get()) != nullptr; });
        };
        EXPECT_EQ(countOf(static_cast<lua::AudioBridge*>(nullptr)), c.audio ? 1 : 0);
        EXPECT_EQ(countOf(static_cast<lua::NetworkHTTPBridge*>(nullptr)), c.http ? 1 : 0);
        EXPECT_EQ(countOf(static_cast<kvn::NullMumbleService::Bridge*>(nullptr)), c.mumble ? 1 : 0);
        auto* resources = dynamic_cast<lua::ResourceBridge*>(bridges[15].get());
        ASSERT_NE(resources, nullptr);
        // Only a primary game's resource bridge has a compiler.
        EXPECT_EQ(resources->getCompiler() != nullptr, c.primary);
        // The game's own list ends with its window bridge; the network bridges follow.
        const std::size_t window = c.length - (c.mumble ? 6 : 5);
        EXPECT_EQ(bridges[window], built->getWindowBridge());
        EXPECT_NE(dynamic_cast<lua::NetworkClientBridge*>(bridges[window + 1].get()), nullptr);

        auto replacement = std::make_shared<kvn::VirtualGameWindow>(built.get());
        // The bridge for the replacement ends the list instead of taking the old one's place; the
        // length stays the same, so the old window bridge is gone.
        built->setWindow(replacement);
        const auto& after = built->getScriptManager().getBridges();
        ASSERT_EQ(after.size(), c.length);
        EXPECT_EQ(countOf(static_cast<lua::WindowBridge*>(nullptr)), 1);
        auto* last = dynamic_cast<lua::WindowBridge*>(after.back().get());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->getWindow(), replacement);
        EXPECT_EQ(built->getWindow(), replacement.get());
    }
}

TEST_F(ClientGameTest, TheScriptsSeeAReplacedWindowAfterTheNextReset)
{
    start(markingScript);
    auto replacement = std::make_shared<kvn::VirtualGameWindow>(game.get());
    // Gives the replacement a limit that differs from the current window's 60, so the two windows
    // can be told apart.
    replacement->setFramerateLimit(30);
    auto limit = [this] {
        lua::CallResult result = run("return bridge.window.getFramerateLimit()");
        EXPECT_TRUE(result.valid()) << result.getErrorText();
        return result.valid() ? result.get<double>(0) : -1.0;
    };
    EXPECT_EQ(limit(), 60);
    game->setWindow(replacement);
    // Until the reset the old functions still work, on the old window.
    EXPECT_EQ(limit(), 60);
    game->reset();
    EXPECT_EQ(limit(), 30);
}

TEST_F(ClientGameTest, AResetEndsTheScriptsAndDropsEveryNetworkObject)
{
    start(R"(
        bridge.test.mark("init")
        bridge.script.setEventFunction(function(kind)
            if kind == 2 then
                -- The shutdown event still finds the client it was given.
                bridge.test.mark("shutdown, client " .. tostring(bridge.network.client.isConnected(0)))
            end
        end)
        return true
    )");
    auto probe = std::make_shared<kvn::test::ClientProbe>();
    const int handle = game->getNetworkClientManager().add(std::make_unique<kvn::test::FakeClient>(probe));
    // Handles start at 0, so this first client's handle is 0.
    ASSERT_EQ(handle, 0);
    application.runFrame();

    // The shutdown event runs while the client still exists, as "shutdown, client true" shows;
    // only then is the client destroyed and `init.lua` run again.
    game->reset();
    EXPECT_TRUE(probe->destroyed);
    EXPECT_FALSE(game->getNetworkClientManager().contains(handle));
    EXPECT_EQ(marks, (Trace{"init", "shutdown, client true", "init"}));
    lua::CallResult state = run("return bridge.network.client.isConnected(0)");
    ASSERT_TRUE(state.valid()) << state.getErrorText();
    // After the reset, handle 0 answers false rather than raising a Lua error.
    EXPECT_FALSE(state.get<bool>(0));
}

TEST_F(ClientGameTest, ARequestedResetRunsAfterTheFramesUpdateAndDrawing)
{
    start(R"(
        bridge.test.mark("init")
        local frames = 0
        bridge.script.setEventFunction(function(kind)
            if kind ~= 1 then return end
            frames = frames + 1
            if frames == 2 then bridge.core.reset() bridge.test.mark("asked") end
        end)
        return true
    )");
    interface->getRootContainer().addUpdateListener([&] { trace.push_back("root"); }, 0);
    application.runFrame();
    trace.clear();
    // Frame 2: the tick requests the reset and marks "asked"; HTTP polling and the root listener
    // still run, and "init" comes last. No audio or network entries show because this test adds no
    // tracing ones.
    application.runFrame();
    // Asked during the tick; the reset came after the frame's own work.
    EXPECT_EQ(trace, (Trace{"script asked", "http", "root", "script init"}));
    EXPECT_EQ(count("init"), 2);

    // An instance's game, in no window, has nowhere to defer a reset to.
    auto instance = std::make_shared<kvn::NetworkGame>(root.get(), false, nullptr);
    instance->requestReset();
    // Nothing is queued on the application for the instance game.
    EXPECT_EQ(application.getPendingInvocationCount(), 0u);
}

TEST_F(ClientGameTest, TheCleanUpRunsOnceAtCloseButAgainAtEveryReset)
{
    start(markingScript);
    // A reset sends the shutdown event once, then runs `init.lua` again.
    game->reset();
    EXPECT_EQ(count("shutdown"), 1);
    interface->close();
    // Closing the window and this clean-up together add exactly one more shutdown; dropping the
    // game afterwards adds none.
    game->cleanUpOnce();
    EXPECT_EQ(count("shutdown"), 2);
    game.reset();
    EXPECT_EQ(count("shutdown"), 2);
}

TEST_F(ClientGameTest, AGameDroppedWithoutCleanUpStillSendsTheShutdownEventWithItsTablesThere)
{
    start(R"(
        bridge.script.setEventFunction(function(kind)
            if kind == 2 then bridge.test.mark("shutdown " .. tostring(bridge.network.client.isConnected(0))) end
        end)
        return true
    )");
    game->getNetworkClientManager().add(std::make_unique<kvn::test::FakeClient>());
    // Taken out of the window, the game never gets the clean-up that closing would run.
    interface->getRootContainer().remove(game.get());
    application.runFrame();
    // Dropping the last reference still sends the shutdown event, and at that point the network
    // table still answers for the client added above.
    game.reset();
    EXPECT_EQ(marks, (Trace{"shutdown true"}));
}

TEST_F(ClientGameTest, AMissingEventFunctionStopsTheTicksUntilTheDebugResetKey)
{
    // Captures what the ScriptManager logs, so the later Lua error can be found.
    kvntest::LogCapture log({"ScriptManager"});
    start(R"(
        bridge.test.mark("init")
        if bridge.config.getString("test.broken") == "yes" then
            bridge.script.setEventFunction(function(kind) if kind == 1 then error("boom") end end)
        elseif bridge.config.getString("test.broken") == "" then
            bridge.script.setEventFunction(function(kind) if kind == 1 then bridge.test.mark("tick") end end)
        end
        return true
    )");
    set("test.broken", "no function");
    game->reset();
    application.runFrame();
    application.runFrame();
    // With neither branch taken, no event function exists, so the error text is set and the frames
    // run no ticks.
    EXPECT_EQ(game->getScriptManager().getError(), "No event handler function specified!:\n");
    EXPECT_EQ(count("tick"), 0);

    // The reset key: only when enabled and when the name is a key's.
    set("test.broken", "");
    const gui3::Key f5 = gui3::Key::fromName("F5");
    gui3::KeyEvent press;
    press.kind = gui3::KeyEvent::Pressed;
    press.key = f5;
    struct KeyCase
    {
        const char* enabled;
        const char* name;
        int inits;
    };
    // Only the enabled case with a real key name that matches the pressed key resets; "f5"
    // matching F5 shows the name is compared without case. "test.broken" is already "", so that
    // reset installs the tick function.
    const KeyCase keys[] = {{"false", "F5", 0}, {"true", "NoSuchKey", 0}, {"true", "F6", 0}, {"true", "f5", 1}};
    for (const KeyCase& k : keys)
    {
        set("kvn.game.debug.reset.enabled", k.enabled);
        set("kvn.game.debug.reset.key", k.name);
        const int before = count("init");
        game->fireKeyEvent(press);
        EXPECT_EQ(count("init") - before, k.inits) << k.enabled << " " << k.name;
    }
    application.runFrame();
    // Exactly one tick from the one frame after the key's reset, and the error text is cleared.
    EXPECT_EQ(count("tick"), 1);
    EXPECT_EQ(game->getScriptManager().getError(), "");

    // A Lua error inside the event function is logged, and the ticks go on.
    set("test.broken", "yes");
    game->reset();
    for (int i = 0; i < 3; ++i)
        application.runFrame();
    // The error raised inside the event function is logged but not stored as the script error,
    // unlike a missing function.
    EXPECT_EQ(game->getScriptManager().getError(), "");
    EXPECT_TRUE(log.has("boom"));
}

TEST_F(ClientGameTest, TargetTimeFollowsTheFrameRateLimitAndExitIsAskedOnce)
{
    start(markingScript);
    struct LimitCase
    {
        int limit;
        std::int64_t micros;
    };
    // Target time is one second divided by the limit in whole microseconds, truncated: 50 gives
    // 20000 and 60 gives 16666 (from 16666.67), -1 gives -1000000, and 0 gives 0.
    for (const LimitCase& c : {LimitCase{0, 0}, LimitCase{50, 20000}, LimitCase{60, 16666}, LimitCase{-1, -1000000}})
    {
        application.setFramerateLimit(c.limit);
        // Each update reads the limit the application has at that moment.
        game->fireUpdate();
        EXPECT_EQ(game->getPerformanceCounter().getTargetTime().asMicroseconds(), c.micros) << c.limit;
    }
    application.setFramerateLimit(0);

    auto instance = std::make_shared<kvn::NetworkGame>(root.get(), false, nullptr);
    instance->fireUpdate();
    // A game outside any window gets the same 16666 as a limit of 60.
    EXPECT_EQ(instance->getPerformanceCounter().getTargetTime().asMicroseconds(), 16666);

    // Returns whether an exit had already been asked for: false on the first call, which sets the
    // request, and true on the second.
    EXPECT_FALSE(game->signalExit());
    EXPECT_TRUE(game->isExitRequested());
    EXPECT_TRUE(game->signalExit());
}

TEST_F(ClientGameTest, TheVirtualWindowReportsTheWidget)
{
    start(markingScript);
    // The fractional size is truncated to 321 x 200 in every size the window bridge reports,
    // including the desktop mode.
    game->setSize(321.75f, 200.5f);
    lua::CallResult result = run(R"(
        local w = bridge.window
        local dw, dh = w.getDesktopMode()
        w.setFramerateLimit(30)
        w.changeMode(1920, 1080, true)
        w.setMaximized(true)
        w.setAspectRatio()
        w.setTitle("Title")
        w.setClipboard("grüße ✓")
        return w.getWidth(), w.getHeight(), w.getWidthWindowed(), w.getHeightWindowed(), dw, dh,
               w.isFullscreen(), w.isMinimized(), w.isMaximized(), #w.listVideoModes(),
               w.getFramerateLimit(), w.getClipboard()
    )");
    ASSERT_TRUE(result.valid()) << result.getErrorText();
    EXPECT_EQ(result.get<int>(0), 321);
    EXPECT_EQ(result.get<int>(1), 200);
    EXPECT_EQ(result.get<int>(2), 321);
    EXPECT_EQ(result.get<int>(3), 200);
    EXPECT_EQ(result.get<int>(4), 321);
    EXPECT_EQ(result.get<int>(5), 200);
    EXPECT_FALSE(result.get<bool>(6));
    EXPECT_FALSE(result.get<bool>(7));
    EXPECT_FALSE(result.get<bool>(8));
    // The virtual window lists no video modes, and the mode, maximize and aspect-ratio calls above
    // leave it neither fullscreen nor maximized.
    EXPECT_EQ(result.get<int>(9), 0);
    EXPECT_EQ(result.get<double>(10), 30);
    EXPECT_EQ(result.get<std::string>(11), "grüße ✓");
    auto* window = dynamic_cast<kvn::VirtualGameWindow*>(game->getWindow());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getTitle(), "Title");
}

TEST_F(ClientGameTest, EachFrameDrawsTheScriptsDrawListIntoTheGamesWidget)
{
    set("kvn.game.assets.scripts.ffiApiPath", "ffi");
    // Copies the header from the source tree into the in-memory files so
    // `bridge.script.getFFIHeader()` can return it.
    files->setFile("ffi/kvn_gfx.h", kvn::test::readSourceFile(std::filesystem::path(KVN_SOURCE_DIR) /
                                                               "tests/gfx/games/graphics/ffi/kvn_gfx.h"));
    start(R"(
        local ffi = require("ffi")
        ffi.cdef(bridge.script.getFFIHeader())
        local C, ctx = ffi.C, bridge.test.graphicsContext()
        -- A red quad over the view's top-left quarter, queued on the first tick only: the draw
        -- list stays until the scripts change it.
        local buffer = C.kvnC_gfx_newVertexBuffer(ctx)
        local vs = ffi.new("Vertex[6]")
        for i, c in ipairs({{0, 0}, {160, 0}, {160, 120}, {0, 0}, {160, 120}, {0, 120}}) do
            vs[i - 1].x, vs[i - 1].y, vs[i - 1].r, vs[i - 1].a = c[1], c[2], 255, 255
        end
        C.kvnC_gfx_writeVertices(ctx, buffer, 0, 6, vs)
        local queued = false
        bridge.script.setEventFunction(function(kind)
            if kind == 1 and not queued then C.kvnC_gfx_drawVertexBuffer(ctx, buffer) queued = true end
        end)
        return true
    )");
    game->setPosition(100, 50);
    application.runFrame();
    // The first frame's tick queues the draw, and the second frame draws it again from the kept
    // draw list before the capture.
    application.runFrame();
    sf::Image image = test::capture(static_cast<sf::RenderWindow&>(interface->getRenderTarget()));
    // The 160 x 120 quad keeps its size at the game's one-to-one scale and is shifted by the
    // widget's position.
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(100, 50, 160, 120));
    EXPECT_GT(game->getPerformanceCounter().getRenderTime(), sf::Time::Zero);

    // The memory figures the scripts read include the client's resource manager.
    lua::CallResult memory = run(R"(
        return bridge.perf.getMemoryUsage("Arrays"), bridge.perf.getMemoryUsage("Sounds"),
               bridge.perf.getMemoryUsage("Textures") ~= nil, bridge.perf.getMemoryUsage("Data") ~= nil
    )");
    ASSERT_TRUE(memory.valid()) << memory.getErrorText();
    // The array and sound figures are 0 in this game, while texture and data figures are present
    // at all.
    EXPECT_EQ(memory.get<double>(0), 0);
    EXPECT_EQ(memory.get<double>(1), 0);
    EXPECT_TRUE(memory.get<bool>(2));
    EXPECT_TRUE(memory.get<bool>(3));

    // A reset empties the draw list.
    EXPECT_EQ(game->getGraphicsManager().getDrawList().size(), 1u);
    game->reset();
    EXPECT_TRUE(game->getGraphicsManager().getDrawList().empty());
}

TEST_F(ClientGameTest, TheAspectRatioGoesToTheToolkitWindowAroundTheGame)
{
    start(markingScript);
    auto frame = std::make_shared<gui3::Window>();
    interface->getRootContainer().add(frame);
    // The game goes inside a toolkit window, which is where the aspect ratio is sent.
    frame->add(game);
    struct RatioCase
    {
        const char* call;
        bool keeping;
        float ratio;
    };
    // A positive ratio turns keeping on and stores the ratio; no argument, zero or a negative
    // number turns keeping off and leaves the last ratio as it was.
    const RatioCase cases[] = {{"(16 / 9)", true, 16.f / 9.f}, {"()", false, 16.f / 9.f}, {"(2)", true, 2.f},
                               {"(0)", false, 2.f}, {"(1.5)", true, 1.5f}, {"(-3)", false, 1.5f}};
    for (const RatioCase& c : cases)
    {
        lua::CallResult result = run(std::string("bridge.window.setAspectRatio") + c.call);
        ASSERT_TRUE(result.valid()) << result.getErrorText();
        EXPECT_EQ(frame->isKeepingAspectRatio(), c.keeping) << c.call;
        EXPECT_FLOAT_EQ(frame->getAspectRatio(), c.ratio) << c.call;
    }
}

} // namespace
