/*
 * Drives a kvn::LocalGame as a focused widget inside a toolkit test application, feeding it window
 * events through the interface and controller events directly. Its Lua script, loaded from a
 * MemorySource, reads bridge.input.getInput on every tick and reports the result as one line
 * through a test bridge, so frame runs one application frame and returns what that tick saw. The
 * tests cover key transitions and their timestamps, text, wheel sums, auto-repeat, clipboard
 * paste, focus loss, controller records, and an InputManager on a bare widget.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <SFML/Window/Event.hpp>

#include "support/Display.hpp"

#include "core/cfg/Config.hpp"
#include "core/support/TestGame.hpp"
#include "game/GameWindow.hpp"
#include "game/InputManager.hpp"
#include "game/LocalGame.hpp"
#include "gui3/Key.hpp"
#include "gui3/support/TestTree.hpp"
#include "gui3/support/X11Keyboard.hpp"
#include "res/SourceAggregator.hpp"
#include "script/lua/Lua.hpp"
#include "script/support/LuaFixture.hpp"

namespace
{

// A virtual window whose clipboard the test sets.
class ClipboardWindow : public kvn::VirtualGameWindow
{
public:
    using VirtualGameWindow::VirtualGameWindow;
    // The paste tests read the game window's clipboard from this field.
    std::string getClipboard() override { return clipboard; }
    std::string clipboard;
};

// Every tick, the script reads the input table and reports it as one line through
// `bridge.test.mark`; the whole table of the last tick stays in the global `last`.
const char* const reportingScript = R"(
    local function list(t)
        local out = {}
        for _, v in ipairs(t) do out[#out + 1] = string.format("%g", v) end
        return table.concat(out, ",")
    end
    local function keysOf(t)
        local out = {}
        for k in pairs(t) do out[#out + 1] = k end
        table.sort(out)
        return list(out)
    end
    bridge.script.setEventFunction(function(kind)
        if kind ~= 1 then return end
        local input = bridge.input.getInput()
        local again = bridge.input.getInput()
        local events, times = {}, {}
        for i = 1, #input.keyEvents, 2 do
            events[#events + 1] = input.keyEvents[i]
            times[#times + 1] = string.format("%.6f", input.keyEvents[i + 1])
        end
        local controllers = {}
        for id, c in pairs(input.controllers) do
            controllers[#controllers + 1] = string.format("%d:b=%s p=%s a1=%g a2=%g", id, keysOf(c.buttons),
                keysOf(c.buttonPresses), c.axes[1], c.axes[2])
        end
        table.sort(controllers)
        bridge.test.mark(string.format("keys=%s events=%s text=%s scroll=%g,%g again=%d pads=%s",
            keysOf(input.keys), list(events), list(input.text), input.mouse.scrollX, input.mouse.scrollY,
            #again.keyEvents, table.concat(controllers, ";")))
        bridge.test.time(table.concat(times, ","))
        last = input
    end)
    return true
)";

// A toolkit application with one open window holding a focused client game; events go in
// through the interface as the window would deliver them.
class InputTest : public testing::Test
{
protected:
    // ALSOFT_DRIVERS set to "null" selects the audio library's silent backend, so no sound device
    // is needed. The three settings point the game's script loading at scripts/init.lua in files,
    // which is written before the game is made and reset.
    void SetUp() override
    {
        ::setenv("ALSOFT_DRIVERS", "null", 1);
        application.config.setSource(settings);
        application.config.setString("kvn.game.assets.scripts.path", "scripts");
        application.config.setString("kvn.game.assets.scripts.extension", ".lua");
        application.config.setString("kvn.game.assets.scripts.init", "init");
        application.setFramerateLimit(0);
        root->addSource(files, 0, "");
        interface = application.addInterface();
        interface->getRootContainer().setRenderer(&renderer);

        files->setFile("scripts/init.lua", reportingScript);
        game = std::make_shared<kvn::LocalGame>(root.get(), true, nullptr);
        interface->getRootContainer().add(game);
        game->setSize(320, 240);
        game->requestFocus();
        window = std::make_shared<ClipboardWindow>(game.get());
        game->setWindow(window);
        // The test bridge is appended to the game's bridges: test.mark collects each tick's report
        // into marks, and test.time collects its event times into times.
        auto bridges = game->getScriptManager().getBridges();
        bridges.push_back(std::make_shared<TestBridge>([this](lua::StateHandle& state) {
            lua::AbstractBridge::registerFunction(state, "test.mark", [this](std::string text) { marks.push_back(text); });
            lua::AbstractBridge::registerFunction(state, "test.time", [this](std::string text) { times.push_back(text); });
        }));
        game->getScriptManager().setBridges(bridges);
        // The toolkit's timestamps of the key events that reach the game.
        keyListener = game->addKeyListener(
            [this](const gui3::KeyEvent& e) { seen.push_back(fmt::format("{:.6f}", e.timestamp.asMicroseconds() / 1e6)); },
            gui3::KeyEvent::Pressed | gui3::KeyEvent::Released, 0);
        game->reset();
    }

    void TearDown() override
    {
        // The subscription is dropped first, while the game it listens on still exists, then the
        // interfaces and the game.
        keyListener = gui3::Widget::KeyChannel::ScopedSubscription();
        application.closeAllInterfaces();
        game.reset();
    }

    void key(sf::Keyboard::Key code, bool pressed)
    {
        // Zero-initialised, so fields the event type doesn't use hold 0.
        sf::Event event{};
        event.type = pressed ? sf::Event::KeyPressed : sf::Event::KeyReleased;
        event.key.code = code;
        interface->dispatchEvent(event);
    }

    void type(const std::u32string& text)
    {
        for (char32_t c : text)
        {
            sf::Event event{};
            event.type = sf::Event::TextEntered;
            event.text.unicode = c;
            interface->dispatchEvent(event);
        }
    }

    void wheel(sf::Mouse::Wheel which, float delta)
    {
        sf::Event event{};
        event.type = sf::Event::MouseWheelScrolled;
        // Scrolled at window position 10, 10.
        event.mouseWheelScroll = {which, delta, 10, 10};
        interface->dispatchEvent(event);
    }

    void state(sf::Event::EventType type)
    {
        sf::Event event{};
        event.type = type;
        interface->dispatchEvent(event);
    }

    void pad(gui3::ControllerEvent::Kind kind, std::uint32_t id, std::uint32_t index = 0, float position = 0)
    {
        // Controller events go to the game directly, as {kind, id, index, position}.
        game->fireControllerEvent({kind, id, index, position});
    }

    // Runs one frame and answers what its tick saw.
    std::string frame()
    {
        const std::size_t before = marks.size();
        application.runFrame();
        // Each frame must run exactly one tick of the script; if not, the script's error is
        // printed. With no marks at all it answers "".
        EXPECT_EQ(marks.size(), before + 1) << game->getScriptManager().getError();
        return marks.empty() ? "" : marks.back();
    }

    lua::CallResult run(const std::string& code)
    {
        // Runs code in the game's Lua state, where the global last holds the previous tick's input
        // table.
        return lua::loadChunk(game->getScriptManager().getState(), code, "test").call();
    }

    gui3test::TestApplication application;
    std::shared_ptr<cfg::JSONConfig> settings = std::make_shared<cfg::JSONConfig>();
    std::shared_ptr<res::SourceAggregator> root = std::make_shared<res::SourceAggregator>();
    std::shared_ptr<kvn::test::MemorySource> files = std::make_shared<kvn::test::MemorySource>();
    gui3::Renderer renderer;
    gui3::Interface* interface = nullptr;
    std::shared_ptr<kvn::LocalGame> game;
    std::shared_ptr<ClipboardWindow> window;
    gui3::Widget::KeyChannel::ScopedSubscription keyListener;
    std::vector<std::string> marks;
    std::vector<std::string> times;
    std::vector<std::string> seen;
};

// The report of a tick with no input. again is 0 in every expectation, because a second getInput
// in the same tick carries no key events.
const std::string nothing = "keys= events= text= scroll=0,0 again=0 pads=";

TEST_F(InputTest, AFramesKeysTextAndWheelReachItsTickAndGoAtTheReset)
{
    EXPECT_EQ(frame(), nothing);

    // Pressed and released within one frame: still down for that frame, both transitions timed.
    key(sf::Keyboard::A, true);
    key(sf::Keyboard::A, false);
    // Each of "\r\n", "\r" and "\n" arrives as a single 10, and é as 233.
    type(U"x\r\ny\rz\n\u00e9");
    wheel(sf::Mouse::VerticalWheel, 1.5f);
    wheel(sf::Mouse::VerticalWheel, 1.5f);
    wheel(sf::Mouse::HorizontalWheel, -1);
    // A is reported as 2: pressed as 2 and released as -2 in events. Wheel deltas add up per axis
    // (vertical 1.5 + 1.5 = 3, horizontal -1), printed as scrollX,scrollY.
    EXPECT_EQ(frame(), "keys=2 events=2,-2 text=120,10,121,10,122,10,233 scroll=-1,3 again=0 pads=");
    ASSERT_EQ(seen.size(), 2u);
    // The script's times for the two transitions are the toolkit's own timestamps.
    EXPECT_EQ(times.back(), seen[0] + "," + seen[1]);
    EXPECT_GT(std::stod(seen[0]), 0);

    // Input is per frame, so the next tick starts empty.
    EXPECT_EQ(frame(), nothing);

    // Auto-repeat adds no transition; a held key stays down across frames until released.
    key(sf::Keyboard::B, true);
    // B is 3; repeated presses while it is held add no events.
    key(sf::Keyboard::B, true);
    key(sf::Keyboard::B, true);
    EXPECT_EQ(frame(), "keys=3 events=3 text= scroll=0,0 again=0 pads=");
    key(sf::Keyboard::B, true);
    // Still held in the next frame, with no new transition.
    EXPECT_EQ(frame(), "keys=3 events= text= scroll=0,0 again=0 pads=");
    key(sf::Keyboard::B, false);
    EXPECT_EQ(frame(), "keys= events=-3 text= scroll=0,0 again=0 pads=");

    // Mouse fields are there even without mouse input.
    lua::CallResult mouse = run("local m = last.mouse return m.left, m.right, m.middle, m.extra1, m.extra2, m.focus");
    ASSERT_TRUE(mouse.valid()) << mouse.getErrorText();
    // All six fields exist and read false.
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_FALSE(mouse.get<bool>(i)) << i;
}

TEST_F(InputTest, KeysOfNoLibraryCodeAreSeenByTheirNativeIndexAndUnidentifiedOnesNotAtAll)
{
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // A keycode the display leaves unmapped, or negative when there is none; then 38 is passed
    // instead.
    const int unmapped = test::unmappedKeycode(display);
    XCloseDisplay(display);

    auto manager = &game->getInputManager();
    // A native index with no library code, reported as 0x10002 + 200.
    gui3::KeyEvent press{gui3::KeyEvent::Pressed, gui3::Key::fromNative(200), 0, sf::microseconds(5)};
    game->fireKeyEvent(press);
    press.key = gui3::Key(gui3::Key::Unknown);
    // The manager also holds an Unknown key, which gives the count of 2, but that key appears in
    // neither keys nor events of the tick.
    game->fireKeyEvent(press);
    EXPECT_EQ(manager->getKeysDown().size(), 2u);
    EXPECT_EQ(frame(), fmt::format("keys={} events={} text= scroll=0,0 again=0 pads=", 0x10002 + 200, 0x10002 + 200));
    // The 5 µs timestamp reaches the script as 0.000005 s.
    EXPECT_EQ(times.back(), "0.000005");

    // The chunk returns the table's entry count, the names at 1, 2, 102 and 103, and the native
    // names of 0x10002 + 38, of the unmapped code and of no argument.
    lua::CallResult names = run(fmt::format(R"(
        local t = bridge.input.getKeyboardLookupTable()
        local n = 0
        for _ in pairs(t) do n = n + 1 end
        return n, t[1], t[2], t[102], t[103], bridge.input.getNativeKeyName(0x10002 + 38),
               bridge.input.getNativeKeyName(0x10002 + {}), bridge.input.getNativeKeyName()
    )", unmapped < 0 ? 38 : unmapped));
    ASSERT_TRUE(names.valid()) << names.getErrorText();
    EXPECT_EQ(names.get<int>(0), 102);
    EXPECT_EQ(names.get<std::string>(2), "a");
    EXPECT_EQ(names.get<std::string>(3), "pause");
    // The table has 102 entries, so 103 is past its end.
    EXPECT_TRUE(names.get(4).isNil());
    EXPECT_EQ(names.get<std::string>(5), "a"); // keycode 38 is "a" in the server's US keymap
    // Checked only when an unmapped keycode exists.
    if (unmapped >= 0)
    {
        EXPECT_EQ(names.get<std::string>(6), "");
    }
    // No argument gives an empty name.
    EXPECT_EQ(names.get<std::string>(7), "");
}

// Ctrl+V pastes the game window's clipboard as it is; AltGr (Ctrl+Alt) + V is typing.
TEST_F(InputTest, CtrlVPastesTheWindowsClipboardUnlessAltIsHeld)
{
    // Pasted text keeps \r\n as 13,10, unlike typed text, where it becomes one 10.
    window->clipboard = "a\r\n\u00fc";
    struct PasteCase
    {
        std::vector<sf::Keyboard::Key> held;
        std::string text;
    };
    const std::string pasted = "97,13,10,252";
    // Ctrl alone or with Shift pastes; Ctrl with either Alt, or Shift alone, does not.
    const PasteCase cases[] = {
        {{sf::Keyboard::LControl}, pasted},
        {{sf::Keyboard::RControl, sf::Keyboard::LShift}, pasted},
        {{sf::Keyboard::LControl, sf::Keyboard::RAlt}, ""},
        {{sf::Keyboard::RControl, sf::Keyboard::LAlt}, ""},
        {{sf::Keyboard::LShift}, ""},
    };
    for (const PasteCase& c : cases)
    {
        for (sf::Keyboard::Key k : c.held)
            key(k, true);
        key(sf::Keyboard::V, true);
        frame();
        lua::CallResult text = run("local out = {} for _, c in ipairs(last.text) do out[#out + 1] = c end "
                                   "return table.concat(out, ',')");
        ASSERT_TRUE(text.valid()) << text.getErrorText();
        // The message names the case by its held count and first key.
        EXPECT_EQ(text.get<std::string>(0), c.text) << c.held.size() << " " << c.held[0];
        // Auto-repeat pastes again.
        if (!c.text.empty())
        {
            key(sf::Keyboard::V, true);
            frame();
            // Only the second paste's 4 characters, since the earlier frame's text is gone.
            EXPECT_EQ(run("return #last.text").get<int>(0), 4);
        }
        // Everything is released and one more frame run, so the next case starts with no keys held
        // and no text left.
        key(sf::Keyboard::V, false);
        for (sf::Keyboard::Key k : c.held)
            key(k, false);
        frame();
    }
}

TEST_F(InputTest, HeldKeysButtonsAndAxesReadAsReleasedFromTheResetAfterFocusIsLost)
{
    key(sf::Keyboard::C, true);
    pad(gui3::ControllerEvent::ButtonPressed, 0, 1);
    pad(gui3::ControllerEvent::Moved, 0, 1, 50);
    // C is 4. Button index 1 shows as 2 in the Lua report, and axis index 1 as a2; p lists presses
    // only in the frame they happened.
    EXPECT_EQ(frame(), "keys=4 events=4 text= scroll=0,0 again=0 pads=0:b=2 p=2 a1=0 a2=50");
    EXPECT_EQ(frame(), "keys=4 events= text= scroll=0,0 again=0 pads=0:b=2 p= a1=0 a2=50");

    state(sf::Event::LostFocus);
    // The frame after LostFocus still shows everything held.
    EXPECT_EQ(frame(), "keys=4 events= text= scroll=0,0 again=0 pads=0:b=2 p= a1=0 a2=50");
    // From the following frame, keys and buttons read as released and axes as 0.
    EXPECT_EQ(frame(), "keys= events= text= scroll=0,0 again=0 pads=0:b= p= a1=0 a2=0");

    state(sf::Event::GainedFocus);
    key(sf::Keyboard::D, true);
    // After focus returns, new input is reported as usual.
    EXPECT_EQ(frame(), "keys=5 events=5 text= scroll=0,0 again=0 pads=0:b= p= a1=0 a2=0");
    EXPECT_EQ(frame(), "keys=5 events= text= scroll=0,0 again=0 pads=0:b= p= a1=0 a2=0");
}

TEST_F(InputTest, ControllersAreRecordedByIdAndTheirSetupChangesAreReportedOnce)
{
    // controllerSetupChanged answers true once after a change and false until the next one.
    auto changed = [this] { return run("return bridge.input.controllerSetupChanged()").get<bool>(0); };
    EXPECT_TRUE(changed()); // the first call, with no controller ever seen
    EXPECT_FALSE(changed());

    kvn::InputManager& input = game->getInputManager();
    // A button of controller 7, whose connect event was missed.
    pad(gui3::ControllerEvent::ButtonPressed, 7, 3);
    // One event from controller 7 makes records for ids 0 to 7, with only 7 connected.
    EXPECT_EQ(input.getControllerRecordCount(), 8u);
    EXPECT_EQ(input.getConnectedControllers(), std::set<std::uint32_t>{7});
    EXPECT_FALSE(input.getController(3).connected);
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());

    // An axis past the 32 kept changes nothing but connects controller 2.
    pad(gui3::ControllerEvent::Moved, 2, 32, 1);
    pad(gui3::ControllerEvent::Moved, 7, 0, -25);
    EXPECT_TRUE(changed());
    // Button 3 of controller 7 shows as 4 and axis 0 as a1 = -25; controllers are listed sorted by
    // id.
    EXPECT_EQ(frame(), "keys= events= text= scroll=0,0 again=0 pads=2:b= p= a1=0 a2=0;7:b=4 p=4 a1=-25 a2=0");
    lua::CallResult axes = run("return #last.controllers[2].axes, #last.controllers[7].axes");
    // Each controller's axes table holds all 32.
    EXPECT_EQ(axes.get<int>(0), 32);
    EXPECT_EQ(axes.get<int>(1), 32);

    lua::CallResult list = run(R"(
        local ids = {}
        for id, c in pairs(bridge.input.getConnectedControllers()) do
            ids[#ids + 1] = string.format("%d:%s:%s:%s:%d", id, type(c.name), type(c.vendorID), type(c.productID), c.instanceID)
        end
        table.sort(ids)
        return table.concat(ids, ";")
    )");
    ASSERT_TRUE(list.valid()) << list.getErrorText();
    // Each connected controller lists a string name, numeric vendor and product ids, and instance
    // id 0.
    EXPECT_EQ(list.get<std::string>(0), "2:string:number:number:0;7:string:number:number:0");

    // Disconnecting clears the record; it stays, and a later event connects it afresh.
    pad(gui3::ControllerEvent::Disconnected, 7);
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
    EXPECT_EQ(frame(), "keys= events= text= scroll=0,0 again=0 pads=2:b= p= a1=0 a2=0");
    // The record count stays 8, and 7's buttons are cleared.
    EXPECT_EQ(input.getControllerRecordCount(), 8u);
    EXPECT_FALSE(input.getController(7).connected);
    EXPECT_TRUE(input.getController(7).buttonsDown.empty());
    pad(gui3::ControllerEvent::Connected, 7);
    // Two Connected events in a row give a single change report.
    pad(gui3::ControllerEvent::Connected, 7);
    EXPECT_TRUE(changed());
    EXPECT_FALSE(changed());
    EXPECT_EQ(frame(), "keys= events= text= scroll=0,0 again=0 pads=2:b= p= a1=0 a2=0;7:b= p= a1=0 a2=0");
    // An id beyond the records reads as not connected.
    EXPECT_FALSE(input.getController(100).connected);
}

// The game of an extra instance sits in no interface: it has no window focus to lose.
TEST(InputManager, AWidgetOutsideAnyInterfaceKeepsHeldKeysAndTheKeyEventsWaitToBeTaken)
{
    // Three updates neither release the held key nor drop its queued press.
    gui3::Widget widget;
    kvn::InputManager input(&widget);
    gui3::KeyEvent press{gui3::KeyEvent::Pressed, gui3::Key(5), 0, sf::microseconds(1)};
    widget.fireKeyEvent(press);
    for (int i = 0; i < 3; ++i)
        widget.fireUpdate();
    EXPECT_EQ(input.getKeysDown(), std::set<gui3::Key>{gui3::Key(5)});
    gui3::KeyEvent release{gui3::KeyEvent::Released, gui3::Key(5), 0, sf::microseconds(2)};
    widget.fireKeyEvent(release);
    // Both releases are queued, so three events wait for pollKeyEvents.
    widget.fireKeyEvent(release);
    widget.fireUpdate();
    EXPECT_TRUE(input.getKeysDown().empty());
    const auto events = input.pollKeyEvents();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_FALSE(events[0].released);
    EXPECT_TRUE(events[2].released);
    EXPECT_EQ(events[2].timestamp, sf::microseconds(2));
    // Polling takes the events, so a second poll finds none.
    EXPECT_TRUE(input.pollKeyEvents().empty());
}

} // namespace
