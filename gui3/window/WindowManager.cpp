/*
 * Reads and changes, through Xlib, how the desktop's window manager shows a window. Queries read
 * the window's _NET_WM_STATE and WM_STATE properties through forEachItem. The maximize request
 * goes as a _NET_WM_STATE client message to the root window. X11WindowManager opens its own
 * display connection on first use and closes it when destroyed; holdDisplay keeps a separate
 * connection for the whole process.
 */
#include "gui3/window/WindowManager.hpp"

#include <mutex>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "core/Logger.hpp"

namespace gui3
{

namespace
{

// These are the action and source values of a _NET_WM_STATE client message, and ICCCM's
// IconicState.
constexpr long netWmStateRemove = 0;
constexpr long netWmStateAdd = 1;
constexpr long sourceApplication = 1;
constexpr long iconicState = 3;

// The property's 32-bit items (as longs, the way Xlib hands them out).
template <typename F>
void forEachItem(Display* display, Window window, Atom property, Atom type, long maxItems, F&& f)
{
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units, and False leaves the property in place.
    if (XGetWindowProperty(display, window, property, 0, maxItems, False, type, &actualType, &actualFormat, &count,
                           &after, &data) != Success)
        return;
    // A property of another type or format is skipped, but its data is still freed below.
    if (data && actualType == type && actualFormat == 32)
    {
        const long* items = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            f(items[i]);
    }
    if (data)
        XFree(data);
}

} // namespace

bool holdDisplay()
{
    // Never closed: the system closes it as the process ends, and closing a connection whose
    // server has gone makes Xlib end the process. Nothing is asked over it, so it never meets
    // an X error either.
    static std::mutex mutex;
    static Display* held = nullptr;
    // The mutex makes concurrent first calls open a single connection; a failed open leaves held
    // null, so a later call tries again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!held)
        held = XOpenDisplay(nullptr);
    return held != nullptr;
}

WindowManager::~WindowManager() = default;

X11WindowManager::X11WindowManager() = default;

X11WindowManager::~X11WindowManager()
{
    // Only the connection this object opened is closed; the one holdDisplay keeps is separate.
    if (display)
        XCloseDisplay(display);
}

bool X11WindowManager::open()
{
    if (display)
        return true;
    // A failure is remembered, so the warning is logged once and later calls return false without
    // retrying.
    if (failed)
        return false;
    display = XOpenDisplay(nullptr);
    if (!display)
    {
        failed = true;
        Logger("gui3").warn("Cannot reach the X display to ask the window manager about windows");
    }
    return display != nullptr;
}

bool X11WindowManager::hasState(sf::WindowHandle window, const char* name)
{
    Atom wanted = XInternAtom(display, name, False);
    bool found = false;
    // Up to 64 atoms of the state list are checked; hasState needs an open display, which its
    // callers make sure of first.
    forEachItem(display, window, XInternAtom(display, "_NET_WM_STATE", False), XA_ATOM, 64,
                [&](long item) { found = found || static_cast<Atom>(item) == wanted; });
    return found;
}

bool X11WindowManager::isMaximized(sf::WindowHandle window)
{
    if (!window || !open())
        return false;
    // Both atoms are needed: a window maximized only vertically reads as not maximized.
    return hasState(window, "_NET_WM_STATE_MAXIMIZED_VERT") && hasState(window, "_NET_WM_STATE_MAXIMIZED_HORZ");
}

bool X11WindowManager::isMinimized(sf::WindowHandle window)
{
    if (!window || !open())
        return false;
    if (hasState(window, "_NET_WM_STATE_HIDDEN"))
        return true;
    Atom wmState = XInternAtom(display, "WM_STATE", False);
    bool iconic = false;
    bool first = true;
    // The WM_STATE property's type is the WM_STATE atom itself; its first item is the state and
    // its second the icon window, so only the first is compared with IconicState.
    forEachItem(display, window, wmState, wmState, 2, [&](long item) {
        if (first)
            iconic = item == iconicState;
        first = false;
    });
    return iconic;
}

void X11WindowManager::setMaximized(sf::WindowHandle window, bool maximized)
{
    if (!window || !open())
        return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    // l[0] holds the action, l[1] and l[2] the two properties changed together, and l[3] the
    // source indication.
    event.xclient.data.l[0] = maximized ? netWmStateAdd : netWmStateRemove;
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = sourceApplication;
    // Sent to the root with the redirect and notify masks so that the window manager receives it;
    // XFlush sends it at once without waiting for an answer.
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

} // namespace gui3
