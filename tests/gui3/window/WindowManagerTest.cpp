/*
 * Tests X11WindowManager on a bare X server, with no window manager running. It checks three
 * things: maximized and minimized state read from window properties the test writes itself, state
 * left unchanged when nobody answers a request, and the maximize request sent as a client message
 * that the test intercepts by redirecting the root window's children. SetUp gives each test a
 * fresh SFML window and a second Xlib connection. Every property write is followed by XSync, so
 * the manager's next read sees it.
 */
#include <gtest/gtest.h>

#include <SFML/Window/Window.hpp>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "gui3/window/WindowManager.hpp"
#include "support/Display.hpp"

namespace
{

// A window on a bare X server (no window manager) and a connection of the test's own, which
// writes the state properties and, where a test needs it, takes the window manager's place.
class X11WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.create(sf::VideoMode(200, 100), "state");
        ASSERT_TRUE(window.isOpen());
        // A second connection, separate from the one SFML opened for the window; TearDown closes
        // it only if it was opened.
        x = XOpenDisplay(nullptr);
        ASSERT_NE(x, nullptr);
        handle = window.getSystemHandle();
    }
    void TearDown() override
    {
        if (x)
            XCloseDisplay(x);
    }

    // Passing False for only_if_exists creates the atom when the name is new, so a state name
    // always yields a usable atom.
    Atom atom(const char* name) { return XInternAtom(x, name, False); }

    void setNetState(std::initializer_list<const char*> names)
    {
        // Xlib takes format-32 property data as an array of long, so each atom is widened to long
        // before being passed.
        std::vector<long> atoms;
        for (const char* name : names)
            atoms.push_back(static_cast<long>(atom(name)));
        XChangeProperty(x, handle, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        // Waits until the server has applied the replace, so the manager's next read sees the new
        // list.
        XSync(x, False);
    }

    sf::Window window;
    sf::WindowHandle handle = 0;
    Display* x = nullptr;
    gui3::X11WindowManager manager;
};

TEST_F(X11WindowManagerTest, WithoutAWindowManagerRequestsGoUnansweredAndNothingBreaks)
{
    EXPECT_FALSE(manager.isMaximized(handle));
    EXPECT_FALSE(manager.isMinimized(handle));
    // With no window manager, nobody turns this request into a state change, so the window stays
    // unmaximized and keeps its 200 by 100 size.
    manager.setMaximized(handle, true);
    XSync(x, False);
    EXPECT_FALSE(manager.isMaximized(handle));
    EXPECT_EQ(window.getSize(), sf::Vector2u(200, 100));
    // A zero handle must be ignored by both the setter and the getter, without failing.
    manager.setMaximized(0, true); // no window: nothing
    EXPECT_FALSE(manager.isMaximized(0));
}

TEST_F(X11WindowManagerTest, ReadsTheStateTheWindowManagerWrites)
{
    // Maximized needs both the vertical and horizontal atoms, in any order and alongside others
    // such as focused; vertical alone reads as not maximized, and hidden reads as minimized.
    const struct
    {
        std::initializer_list<const char*> state;
        bool maximized;
        bool minimized;
    } cases[] = {
        {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, true, false},
        {{"_NET_WM_STATE_FOCUSED", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"}, true, false},
        {{"_NET_WM_STATE_MAXIMIZED_VERT"}, false, false},
        {{"_NET_WM_STATE_HIDDEN"}, false, true},
        {{}, false, false},
    };
    for (const auto& c : cases)
    {
        setNetState(c.state);
        EXPECT_EQ(manager.isMaximized(handle), c.maximized) << c.state.size();
        EXPECT_EQ(manager.isMinimized(handle), c.minimized) << c.state.size();
    }

    // ICCCM's WM_STATE: {state, icon window}; 3 is IconicState, 1 NormalState.
    for (long state : {3L, 1L})
    {
        // The last case left _NET_WM_STATE empty, so the minimized answer here comes from WM_STATE
        // alone; the second long, the icon window, is 0.
        long value[2] = {state, 0};
        XChangeProperty(x, handle, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(value), 2);
        XSync(x, False);
        EXPECT_EQ(manager.isMinimized(handle), state == 3);
    }
}

TEST_F(X11WindowManagerTest, AsksTheWindowManagerThroughTheRootWindow)
{
    // Only one client may redirect the root's children: on a bare server the test can.
    XSelectInput(x, DefaultRootWindow(x), SubstructureRedirectMask);
    // Syncs so the redirect selection is in place before the manager sends its first request.
    XSync(x, False);
    for (bool maximize : {true, false})
    {
        manager.setMaximized(handle, maximize);
        XEvent event{};
        bool got = false;
        // Waits up to about two seconds (200 rounds of 10 ms), reading this connection's queue and
        // stopping at the first ClientMessage.
        for (int i = 0; i < 200 && !got; ++i)
        {
            while (XPending(x) && !got)
            {
                XNextEvent(x, &event);
                got = event.type == ClientMessage;
            }
            if (!got)
                usleep(10000);
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(event.xclient.window, handle);
        EXPECT_EQ(event.xclient.message_type, atom("_NET_WM_STATE"));
        EXPECT_EQ(event.xclient.format, 32);
        // In the EWMH _NET_WM_STATE request, l[0] is the action (1 to add, 0 to remove), l[1] and
        // l[2] are the two properties changed together, and l[3] is the source indication, 1 for a
        // normal application.
        EXPECT_EQ(event.xclient.data.l[0], maximize ? 1 : 0);
        EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[1]), atom("_NET_WM_STATE_MAXIMIZED_VERT"));
        EXPECT_EQ(static_cast<Atom>(event.xclient.data.l[2]), atom("_NET_WM_STATE_MAXIMIZED_HORZ"));
        EXPECT_EQ(event.xclient.data.l[3], 1);
    }
}

} // namespace
