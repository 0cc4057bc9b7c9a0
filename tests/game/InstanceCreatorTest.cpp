// Extra game instances on threads inside the real windowed client: what they draw shows in the
// parent's window where the parent placed them, messages cross both ways in order, and closing,
// reaping and the owning game's reset end their threads. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/RenderWindow.hpp>

#include "app/KVNClient.hpp"
#include "app/support/AppTestSupport.hpp"
#include "game/InstanceCreator.hpp"
#include "game/LocalGame.hpp"
#include "gui3/Interface.hpp"
#include "support/Display.hpp"

namespace
{

using apptest::WorkingFolder;
using apptest::writeText;

// The instance (scripts/child.lua) paints the left half of its 320 x 200 game green, answers "ping" with
// "pong", "size" with its window's size, echoes anything else and notes its shutdown in
// "child-ended".
const std::string childScript = R"(
local ffi = require("ffi")
pcall(ffi.cdef, "typedef struct Vertex { float x, y; uint8_t r, g, b, a; float u, v; } Vertex;")
pcall(ffi.cdef, "int32_t kvnC_gfx_newVertexBuffer(int32_t context);")
pcall(ffi.cdef, "void kvnC_gfx_writeVertices(int32_t context, int32_t buffer, int32_t offset, int32_t count, const Vertex* source);")
pcall(ffi.cdef, "void kvnC_gfx_drawVertexBuffer(int32_t context, int32_t buffer);")
local C = ffi.C
local context = bridge.gfx.getID()
local id = C.kvnC_gfx_newVertexBuffer(context)
local v = ffi.new("Vertex[6]")
local c = {0, 0, 160, 0, 160, 200, 0, 0, 160, 200, 0, 200}
for i = 0, 5 do
    v[i].x, v[i].y, v[i].r, v[i].g, v[i].b, v[i].a = c[2 * i + 1], c[2 * i + 2], 0, 255, 0, 255
end
C.kvnC_gfx_writeVertices(context, id, 0, 6, v)
C.kvnC_gfx_drawVertexBuffer(context, id)

bridge.script.setEventFunction(function(event)
    if event == 1 then
        while true do
            local message = bridge.instance.receiveUpstream()
            if message == nil then break end
            if message == "ping" then
                bridge.instance.sendUpstream("pong")
            elseif message == "size" then
                bridge.instance.sendUpstream(bridge.window.getWidth() .. "x" .. bridge.window.getHeight())
            else
                bridge.instance.sendUpstream(message)
            end
        end
    elseif event == 2 then
        local file = io.open("child-ended", "ab")
        file:write("ended\n")
        file:close()
    end
end)
return true
)";

const std::vector<std::string> childArguments = {"kvn", "-ckvn.game.assets.scripts.init=child"};

// An instance (scripts/slow.lua) that takes a message as its window's frame-rate limit and
// answers "limited" in the same frame, after which its thread waits for the next frame that far
// away; a message "exit <limit>" also ends the game in that frame.
const std::string slowChildScript = R"(
bridge.script.setEventFunction(function(event)
    if event ~= 1 then return end
    local message = bridge.instance.receiveUpstream()
    if message == nil then return end
    local limit = message:match("^exit (.*)$")
    bridge.window.setFramerateLimit(tonumber(limit or message))
    bridge.instance.sendUpstream("limited")
    if limit then bridge.core.exit() end
end)
return true
)";

const std::vector<std::string> slowChildArguments = {"kvn", "-ckvn.game.assets.scripts.init=slow"};

// A join cannot be interrupted: when a call that must return promptly hangs, this ends the test
// program with a message instead of leaving it to the run's time-out.
class InstanceHangGuard
{
public:
    InstanceHangGuard(const char* what, std::chrono::seconds limit)
        : watcher([this, what, limit] {
              std::unique_lock lock(mutex);
              if (!returned.wait_for(lock, limit, [this] { return done; }))
              {
                  std::fprintf(stderr, "%s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
                  std::_Exit(1);
              }
          })
    {
    }
    ~InstanceHangGuard()
    {
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        returned.notify_one();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable returned;
    bool done = false;
    std::thread watcher;
};

class InstanceCreatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every game has an audio player: OpenAL's null device, not whatever sound system the
        // machine has.
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        writeText("config.json", R"({"kvn": {"game": {"size": [320, 200], "framerate": 0, "assets": {"path": ".",
            "scripts": {"path": "scripts", "extension": ".lua", "init": "init"}}}}})");
        writeText("scripts/init.lua", "bridge.script.setEventFunction(function() end)\nreturn true\n");
        writeText("scripts/child.lua", childScript);
        writeText("scripts/slow.lua", slowChildScript);
        ASSERT_EQ(client->init({"kvn"}), 0);
        ASSERT_EQ(client->getInterfaces().size(), 1u);
    }

    kvn::InstanceCreator& creator() { return client->getGame()->getInstanceCreator(); }

    // Parent frames until the condition holds; false after the time limit.
    bool runUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline)
        {
            client->runFrame();
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The next message instance `id` sent up, waiting for it frame by frame.
    std::optional<std::string> nextMessage(std::int32_t id)
    {
        std::optional<std::string> message;
        runUntil([&] { return (message = creator().receiveDownstream(id)).has_value(); });
        return message;
    }

    // Where the window shows green after this frame.
    sf::IntRect greenArea()
    {
        client->runFrame();
        auto& window = static_cast<sf::RenderWindow&>(client->getInterfaces().front()->getRenderTarget());
        return test::boundsOf(test::capture(window), sf::Color::Green);
    }

    std::size_t endedInstances() { return apptest::countOf(apptest::readText("child-ended"), "ended"); }

    WorkingFolder folder;
    std::unique_ptr<KVNClient> client = std::make_unique<KVNClient>();
};

TEST_F(InstanceCreatorTest, InstanceFramesShowWhereTheParentPlacesThem)
{
    const std::int32_t id = creator().open(childArguments);
    ASSERT_EQ(id, 1);
    EXPECT_TRUE(creator().isOpen(id));
    creator().sendDownstream(id, "ping");
    EXPECT_EQ(nextMessage(id), "pong");

    // The 320 x 200 window shows the whole instance at first in its top-left quarter, scaled.
    const sf::IntRect shown(0, 0, 80, 100);
    EXPECT_TRUE(runUntil([&] { return greenArea() == shown; })) << "the instance's frame never showed";

    // Moved and resized: the view at once, the instance's own widget at its next frame.
    creator().setRect(id, {40, 20, 240, 150});
    EXPECT_EQ(greenArea(), sf::IntRect(40, 20, 120, 150));
    creator().sendDownstream(id, "size");
    EXPECT_EQ(nextMessage(id), "240x150");

    creator().close(id);
    EXPECT_TRUE(runUntil([&] { return !creator().isOpen(id); }));
    EXPECT_EQ(endedInstances(), 1u);
    EXPECT_EQ(greenArea(), sf::IntRect());
}

TEST_F(InstanceCreatorTest, MessagesCrossOnceEachInOrderWhileBothRun)
{
    const std::int32_t id = creator().open(childArguments);
    ASSERT_EQ(id, 1);
    constexpr int count = 300;
    int sent = 0;
    std::vector<std::string> echoed;
    const bool done = runUntil([&] {
        // A few messages per parent frame, read back while the instance keeps answering.
        for (int i = 0; i < 7 && sent < count; ++i)
            creator().sendDownstream(id, "m" + std::to_string(sent++));
        while (auto message = creator().receiveDownstream(id))
            echoed.push_back(*message);
        return echoed.size() >= count;
    });
    ASSERT_TRUE(done) << echoed.size() << " of " << count;
    ASSERT_EQ(echoed.size(), std::size_t(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(echoed[std::size_t(i)], "m" + std::to_string(i));
    // Nothing comes twice.
    for (int i = 0; i < 20; ++i)
        client->runFrame();
    EXPECT_EQ(creator().receiveDownstream(id), std::nullopt);
}

TEST_F(InstanceCreatorTest, AResetOfTheOwningGameEndsEveryInstanceAndIdsGoOn)
{
    ASSERT_EQ(creator().open(childArguments), 1);
    ASSERT_EQ(creator().open(childArguments), 2);
    creator().sendDownstream(2, "ping");
    ASSERT_EQ(nextMessage(2), "pong");
    // An instance that ended with its answer unread: the reset drops what it left.
    ASSERT_EQ(creator().open(slowChildArguments), 3);
    creator().sendDownstream(3, "exit 60");
    ASSERT_TRUE(runUntil([&] { return !creator().isOpen(3); }));
    client->runFrame();

    client->getGame()->reset();
    EXPECT_EQ(creator().receiveDownstream(3), std::nullopt);
    // Both threads ran their shutdown before the reset went on.
    EXPECT_EQ(endedInstances(), 2u);
    EXPECT_FALSE(creator().isOpen(1));
    EXPECT_FALSE(creator().isOpen(2));
    EXPECT_EQ(greenArea(), sf::IntRect());

    EXPECT_EQ(creator().open(childArguments), 4);
    creator().sendDownstream(4, "ping");
    EXPECT_EQ(nextMessage(4), "pong");
    // Closing the window shuts the instance down with the main game.
    client->closeAllInterfaces();
    EXPECT_EQ(endedInstances(), 3u);
}

// A frame-rate limit far below one frame a second leaves the instance's thread waiting for a
// frame that is minutes away (0.01: 100 s) or never comes (1e-300); the owner's reset and its
// shutdown both wait for that thread, and the instance's own exit must end it too.
TEST_F(InstanceCreatorTest, AnInstanceAskedToStopEndsWhateverItsFrameRateLimit)
{
    // Far below the wait such a limit would cause, far above what ending an instance takes.
    const auto prompt = std::chrono::seconds(30);
    using Clock = std::chrono::steady_clock;
    for (const std::string limit : {"0.01", "1e-300"})
    {
        SCOPED_TRACE("limit " + limit);
        std::int32_t id = creator().open(slowChildArguments);
        creator().sendDownstream(id, limit);
        ASSERT_EQ(nextMessage(id), "limited");
        auto start = Clock::now();
        {
            InstanceHangGuard guard("the owning game's reset", std::chrono::seconds(120));
            client->getGame()->reset();
        }
        EXPECT_LT(Clock::now() - start, prompt);
        EXPECT_FALSE(creator().isOpen(id));

        // The instance's own exit, in the frame that set the limit; its answer, sent in that
        // frame, is still there once it has ended and been reaped.
        id = creator().open(slowChildArguments);
        start = Clock::now();
        creator().sendDownstream(id, "exit " + limit);
        EXPECT_TRUE(runUntil([&] { return !creator().isOpen(id); }, std::chrono::seconds(120)));
        EXPECT_LT(Clock::now() - start, prompt);
        client->runFrame();
        EXPECT_EQ(creator().receiveDownstream(id), "limited");
        EXPECT_EQ(creator().receiveDownstream(id), std::nullopt);
    }

    // The owner's shutdown with the window's close.
    const std::int32_t id = creator().open(slowChildArguments);
    creator().sendDownstream(id, "1e-300");
    ASSERT_EQ(nextMessage(id), "limited");
    const auto start = Clock::now();
    {
        InstanceHangGuard guard("the owner's shutdown", std::chrono::seconds(120));
        client->closeAllInterfaces();
    }
    EXPECT_LT(Clock::now() - start, prompt);
}

} // namespace
