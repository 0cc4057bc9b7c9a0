/*
 * Drives real windows through the interface using three means: events pushed with dispatchEvent, X
 * events sent to the window from a separate Xlib connection, and fake window managers that answer
 * maximize requests by resizing the window. The tests check how events are translated and routed
 * through the root container, how a close request ends a frame, and how unnamed keys and text are
 * reported and timestamped. They also check how the windowed size is tracked across maximizing and
 * full screen, and what a frame leaves on screen. X events are flushed with XSync and given time
 * to arrive before frames poll them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <SFML/System/Sleep.hpp>
#include "core/Clock.hpp"
#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Interface.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "support/Display.hpp"
#include "gui3/support/TestTree.hpp"
#include "gui3/support/X11Keyboard.hpp"

// Last: Xlib's macros (Bool, None, Status) would clash with the engine's names.
#include <X11/Xlib.h>

namespace
{

using gui3::Interface;
using gui3::KeyEvent;
using gui3::MouseEvent;
using gui3::StateEvent;
using gui3::Widget;

using gui3test::TestApplication;

// A coloured rectangle that records what reaches its mouse channel.
class Probe : public Widget
{
public:
    // Records only the kinds of the events it receives, and paints one quad of its colour over its
    // rectangle.
    Probe(sf::FloatRect rect, sf::Color color) : color(color)
    {
        setRect(rect);
        addMouseListener([this](const MouseEvent& e) { kinds.push_back(e.kind); }, 0x7fffffff, 0);
    }
    void updateVertices() override
    {
        float w = getSize().x, h = getSize().y;
        getVertices().assign({sf::Vertex({0, 0}, color), sf::Vertex({w, 0}, color), sf::Vertex({w, h}, color),
                              sf::Vertex({0, 0}, color), sf::Vertex({w, h}, color), sf::Vertex({0, h}, color)});
    }
    sf::Color color;
    std::vector<std::uint32_t> kinds;
};

// Zeroed first so unused fields are defined; the button defaults to the left one.
sf::Event mouseButton(sf::Event::EventType type, int x, int y, sf::Mouse::Button button = sf::Mouse::Left)
{
    sf::Event e{};
    e.type = type;
    e.mouseButton.button = button;
    e.mouseButton.x = x;
    e.mouseButton.y = y;
    return e;
}

sf::Event mouseMove(int x, int y)
{
    sf::Event e{};
    e.type = sf::Event::MouseMoved;
    e.mouseMove.x = x;
    e.mouseMove.y = y;
    return e;
}

// Sends X events to an interface's window from a connection of the test's own.
class XSender
{
public:
    // Opens its own connection to the default display. XOpenDisplay yields null when no display is
    // available, which the destructor checks for.
    XSender() : display(XOpenDisplay(nullptr)) {}
    ~XSender()
    {
        if (display)
            XCloseDisplay(display);
    }
    void motion(Window window, int x, int y)
    {
        XEvent e{};
        e.xmotion.type = MotionNotify;
        e.xmotion.window = window;
        e.xmotion.x = x;
        e.xmotion.y = y;
        e.xmotion.same_screen = True;
        // Sent with the pointer motion mask, so the window receives it as if the pointer had
        // moved.
        XSendEvent(display, window, False, PointerMotionMask, &e);
    }
    void close(Window window)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW, the request a window manager
        // sends when the user closes a window.
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, window, False, NoEventMask, &e);
    }
    void key(Window window, bool press, int keycode)
    {
        XEvent e{};
        e.xkey.type = press ? KeyPress : KeyRelease;
        e.xkey.window = window;
        e.xkey.root = DefaultRootWindow(display);
        e.xkey.keycode = static_cast<unsigned>(keycode);
        e.xkey.same_screen = True;
        XSendEvent(display, window, False, press ? KeyPressMask : KeyReleaseMask, &e);
    }
    // Flushes the requests and waits until the server has handled them.
    void sync() { XSync(display, False); }
    // A keycode with no key mapped to it.
    int unmappedKeycode() { return test::unmappedKeycode(display); }
    Display* display;
};

// Two windows of one application; the routing of the first one's tree is driven by events
// pushed through it.
TEST(InterfaceTest, EventsPushedThroughAnInterfaceAreRoutedThroughItsTree)
{
    TestApplication app;
    Interface* one = app.addInterface();
    Interface* two = app.addInterface();
    ASSERT_TRUE(one->isOpen() && two->isOpen());
    auto a = std::make_shared<Probe>(sf::FloatRect(0, 0, 100, 100), sf::Color::Red);
    auto b = std::make_shared<Probe>(sf::FloatRect(200, 0, 100, 100), sf::Color::Green);
    auto elsewhere = std::make_shared<Probe>(sf::FloatRect(0, 0, 640, 480), sf::Color::Blue);
    one->getRootContainer().add(a);
    one->getRootContainer().add(b);
    two->getRootContainer().add(elsewhere);

    // The same drag as in the container tests, but through SFML events: hover A, press left, move
    // onto B, scroll, release.
    one->dispatchEvent(mouseMove(10, 10));
    one->dispatchEvent(mouseButton(sf::Event::MouseButtonPressed, 10, 10));
    one->dispatchEvent(mouseMove(250, 10));
    sf::Event wheel{};
    wheel.type = sf::Event::MouseWheelScrolled;
    wheel.mouseWheelScroll.wheel = sf::Mouse::VerticalWheel;
    wheel.mouseWheelScroll.x = 150; // over nothing: never to the captured A
    wheel.mouseWheelScroll.y = 10;
    wheel.mouseWheelScroll.delta = 1.f;
    one->dispatchEvent(wheel);
    one->dispatchEvent(mouseButton(sf::Event::MouseButtonReleased, 250, 10));

    // The left press raises A above B, and the re-layout routes a Moved at the pointer first.
    EXPECT_EQ(a->kinds, (std::vector<std::uint32_t>{MouseEvent::Moved, MouseEvent::Entered, MouseEvent::Moved,
                                                    MouseEvent::ButtonPressed, MouseEvent::Left, MouseEvent::Moved,
                                                    MouseEvent::ButtonReleased}));
    // B sees only the hover. elsewhere, in the second interface, sees nothing at all.
    EXPECT_EQ(b->kinds, (std::vector<std::uint32_t>{MouseEvent::Moved, MouseEvent::Entered}));
    EXPECT_TRUE(elsewhere->kinds.empty());
}

TEST(InterfaceTest, MouseButtonsAndWheelsTranslate)
{
    // Buttons 0 to 4 map to themselves. Anything outside that range, such as 7 or -1, maps to 5.
    EXPECT_EQ(Interface::toMouseButton(0), 0);
    EXPECT_EQ(Interface::toMouseButton(4), 4);
    EXPECT_EQ(Interface::toMouseButton(7), 5);
    EXPECT_EQ(Interface::toMouseButton(-1), 5);

    TestApplication app;
    Interface* window = app.addInterface();
    std::vector<MouseEvent> seen;
    // A listener on the root itself sees each translated event.
    window->getRootContainer().addMouseListener([&](const MouseEvent& e) { seen.push_back(e); }, 0x7fffffff, 0);
    window->dispatchEvent(mouseButton(sf::Event::MouseButtonPressed, 3, 4, static_cast<sf::Mouse::Button>(7)));
    sf::Event wheel{};
    wheel.type = sf::Event::MouseWheelScrolled;
    wheel.mouseWheelScroll.wheel = sf::Mouse::HorizontalWheel;
    wheel.mouseWheelScroll.delta = -1.5f;
    window->dispatchEvent(wheel);
    // The out-of-range button arrives as 5, and the horizontal wheel keeps its delta.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, MouseEvent::ButtonPressed);
    EXPECT_EQ(seen[0].button, 5);
    EXPECT_EQ(seen[1].kind, MouseEvent::HorizontalWheel);
    EXPECT_EQ(seen[1].wheelDelta, -1.5f);
}

TEST(InterfaceTest, AClosedEventEndsTheFrameOfItsInterface)
{
    TestApplication app;
    app.setFramerateLimit(0);
    Interface* window = app.addInterface();
    auto child = std::make_shared<Probe>(sf::FloatRect(0, 0, 640, 480), sf::Color::Red);
    window->getRootContainer().add(child);
    bool openWhenClosing = false;
    int updates = 0;
    child->addStateListener([&](const StateEvent&) { openWhenClosing = window->isOpen(); },
                            StateEvent::InterfaceClosing, 0);
    child->addUpdateListener([&] { ++updates; }, 0);
    // One frame first, to show that the child's update listener runs once per frame.
    app.runFrame();
    ASSERT_EQ(updates, 1);

    XSender x;
    Window handle = static_cast<Window>(
        static_cast<sf::RenderWindow&>(window->getRenderTarget()).getSystemHandle());
    // One motion before the close and one after it, all queued for the next frame's poll.
    x.motion(handle, 5, 5);
    x.close(handle);
    x.motion(handle, 300, 300);
    x.sync();
    // Gives the server time to deliver the events to the window.
    sf::sleep(sf::milliseconds(50));
    child->kinds.clear();
    app.runFrame();
    // The close ends this frame. The interface is closed, and its tree heard InterfaceClosing
    // while the window was still open. No update ran, and only the motion before the close was
    // routed, as Moved and Entered at (5, 5).
    EXPECT_FALSE(window->isOpen());
    EXPECT_TRUE(openWhenClosing);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(child->kinds, (std::vector<std::uint32_t>{MouseEvent::Moved, MouseEvent::Entered}));
    app.runFrame();
    // The closed interface is dropped from the application on the following frame.
    EXPECT_TRUE(app.getInterfaces().empty());
}

TEST(InterfaceTest, KeysSfmlCannotNameCarryTheirKeycodeAndEventsAreStampedWhenPolled)
{
    TestApplication app;
    app.setFramerateLimit(0);
    Interface* window = app.addInterface();
    std::vector<KeyEvent> keys;
    window->getRootContainer().addKeyListener([&](const KeyEvent& e) { keys.push_back(e); }, 0x7fffffff, 0);

    XSender x;
    int keycode = x.unmappedKeycode();
    ASSERT_GT(keycode, 0);
    Window handle = static_cast<Window>(
        static_cast<sf::RenderWindow&>(window->getRenderTarget()).getSystemHandle());
    x.key(handle, true, keycode);
    x.key(handle, false, keycode);
    x.sync();
    sf::sleep(sf::milliseconds(50));
    sf::Time before = getProcessTime();
    // Runs up to 20 frames, 10 ms apart, until both key events have been polled.
    for (int i = 0; i < 20 && keys.size() < 2; ++i)
    {
        app.runFrame();
        sf::sleep(sf::milliseconds(10));
    }
    sf::Time after = getProcessTime();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].kind, KeyEvent::Pressed);
    // A key without a name of its own carries 0x10000 plus its X keycode.
    EXPECT_EQ(keys[0].key.getCode(), 0x10000 + keycode);
    EXPECT_EQ(keys[1].kind, KeyEvent::Released);
    EXPECT_EQ(keys[1].key.getCode(), 0x10000 + keycode);
    // Each event's timestamp falls between the times read before and after polling.
    EXPECT_GE(keys[0].timestamp, before);
    EXPECT_LE(keys[1].timestamp, after);

    sf::Event text{};
    text.type = sf::Event::TextEntered;
    text.text.unicode = 0x20AC;
    before = getProcessTime();
    // Text goes straight through dispatchEvent and arrives at once as a Text event, with no key
    // and with the entered character.
    window->dispatchEvent(text);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[2].kind, KeyEvent::Text);
    EXPECT_EQ(keys[2].key, gui3::Key::none());
    EXPECT_EQ(keys[2].character, 0x20ACu);
    EXPECT_GE(keys[2].timestamp, before);
}

// Stands in for a window manager: answers at once by resizing the window.
class FakeWindowManager : public gui3::WindowManager
{
public:
    FakeWindowManager() : display(XOpenDisplay(nullptr)) {}
    ~FakeWindowManager() override { XCloseDisplay(display); }
    bool isMaximized(sf::WindowHandle) override { return maximized; }
    bool isMinimized(sf::WindowHandle) override { return false; }
    // Records each request and, through its own connection, resizes the window at once to 1000x700
    // or 640x480.
    void setMaximized(sf::WindowHandle window, bool value) override
    {
        requests.push_back(value);
        maximized = value;
        sf::Vector2u size = value ? sf::Vector2u(1000, 700) : sf::Vector2u(640, 480);
        XResizeWindow(display, window, size.x, size.y);
        XSync(display, False);
    }
    Display* display;
    bool maximized = false;
    std::vector<bool> requests;
};

// Frames of the interface alone until it has that size (two seconds at most).
void waitForSize(Interface& window, sf::Vector2u size)
{
    // Updates this interface every 10 ms, up to 200 times, until its size matches.
    for (int i = 0; i < 200 && window.getSize() != size; ++i)
    {
        window.update();
        sf::sleep(sf::milliseconds(10));
    }
    ASSERT_EQ(window.getSize(), size);
}

TEST(InterfaceTest, MaximizeAskedBeforeTheWindowExistsIsAppliedWhenItOpens)
{
    TestApplication app;
    // The test owns this interface, whose window is opened only by createWindow below.
    std::unique_ptr<Interface> window(app.createInterface());
    auto manager = std::make_shared<FakeWindowManager>();
    window->setWindowManager(manager);
    // Asked before the window exists, the maximized state is recorded at once, but the manager is
    // not asked yet.
    window->setMaximized(true);
    EXPECT_TRUE(window->isMaximized());
    EXPECT_TRUE(manager->requests.empty());
    // Opening the window passes the stored request on to the manager.
    window->createWindow();
    EXPECT_EQ(manager->requests, std::vector<bool>{true});
    // The window manager answers with a Resized event.
    waitForSize(*window, {1000, 700});
    EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(1000, 700));
    // The root container takes the new size too.
    EXPECT_EQ(window->getRootContainer().getSize(), sf::Vector2f(1000.f, 700.f));

    window->setMaximized(true); // already: nothing asked
    EXPECT_EQ(manager->requests.size(), 1u);
    // Unmaximizing asks the manager again, and the window returns to 640x480.
    window->setMaximized(false);
    EXPECT_EQ(manager->requests, (std::vector<bool>{true, false}));
    waitForSize(*window, {640, 480});
    EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(640, 480));
    EXPECT_FALSE(window->isMinimized());
}

// Stands in for a window manager that answers when the test says so, by maximizing the window.
class LateWindowManager : public gui3::WindowManager
{
public:
    LateWindowManager() : display(XOpenDisplay(nullptr)) {}
    ~LateWindowManager() override { XCloseDisplay(display); }
    bool isMaximized(sf::WindowHandle) override { return maximized; }
    bool isMinimized(sf::WindowHandle) override { return false; }
    // Only remembers which window asked. answer() later maximizes that window by resizing it to
    // 1000x700.
    void setMaximized(sf::WindowHandle window, bool) override { asked = window; }
    void answer()
    {
        maximized = true;
        XResizeWindow(display, asked, 1000, 700);
        XSync(display, False);
    }
    Display* display;
    sf::WindowHandle asked = 0;
    bool maximized = false;
};

// A maximize request keeps the windowed size the window had; a resize while the request waits is
// an ordinary one, not the window manager's answer. The test display has no window manager, so
// the engine's own X11 manager is never answered.
TEST(InterfaceTest, OnlyTheWindowManagersAnswerToAMaximizeSetsTheWindowedSize)
{
    for (const bool answered : {false, true})
    {
        SCOPED_TRACE(answered ? "a window manager that answers late" : "no window manager");
        TestApplication app;
        Interface* window = app.addInterface();
        auto late = std::make_shared<LateWindowManager>();
        if (answered)
            window->setWindowManager(late);
        ASSERT_EQ(window->getSize(), sf::Vector2u(640, 480));
        window->setMaximized(true);
        // Until a manager answers, the window does not count as maximized, and the windowed size
        // stays 640x480.
        EXPECT_FALSE(window->isMaximized());
        EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(640, 480));

        // As a user dragging the border would resize it.
        static_cast<sf::RenderWindow&>(window->getRenderTarget()).setSize({800, 600});
        waitForSize(*window, {800, 600});
        // This resize came while the request was waiting, yet it does not count as the answer, so
        // the windowed size stays 640x480.
        EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(640, 480));
        if (!answered)
            continue;
        late->answer();
        waitForSize(*window, {1000, 700});
        EXPECT_TRUE(window->isMaximized());
        // The manager's answer both maximizes the window and takes its size as the windowed size.
        EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(1000, 700));
    }
}

TEST(InterfaceTest, WindowedSizeSurvivesAFullScreenSpell)
{
    TestApplication app;
    Interface* window = app.addInterface();
    window->setMode({800, 600}, false);
    EXPECT_EQ(window->getSize(), sf::Vector2u(800, 600));
    EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(800, 600));
    // Going full screen at 1280x720 keeps the window open and leaves the windowed size at 800x600.
    window->setMode({1280, 720}, true);
    EXPECT_TRUE(window->isOpen());
    EXPECT_TRUE(window->isFullscreen());
    EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(800, 600));
    auto manager = std::make_shared<FakeWindowManager>();
    window->setWindowManager(manager);
    window->setMaximized(true); // full-screen: nothing
    EXPECT_TRUE(manager->requests.empty());
    // Leaving full screen with a new size makes that size the windowed size.
    window->setMode({700, 500}, false);
    EXPECT_FALSE(window->isFullscreen());
    EXPECT_EQ(window->getWindowedSize(), sf::Vector2u(700, 500));
    EXPECT_EQ(window->getSize(), sf::Vector2u(700, 500));
}

TEST(InterfaceTest, DrawsTheTreeWithTheApplicationsTexture)
{
    TestApplication app;
    app.setFramerateLimit(0);
    Interface* window = app.addInterface();
    auto red = std::make_shared<Probe>(sf::FloatRect(10, 20, 30, 40), sf::Color::Red);
    window->getRootContainer().add(red);
    // One frame draws the tree into the window.
    app.runFrame();
    // What the last frame put on screen (the software driver keeps its back buffer as shown).
    sf::Image image = test::capture(static_cast<sf::RenderWindow&>(window->getRenderTarget()));
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(10, 20, 30, 40));
    // Away from the probe, the pixel stays black.
    EXPECT_EQ(image.getPixel(200, 200), sf::Color::Black);
}

} // namespace
