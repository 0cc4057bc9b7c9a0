#include "gui3/window/X11KeyReader.hpp"

#include <X11/Xlib.h>

namespace gui3
{

namespace
{

// Far more than a frame's worth of key events; only reached when nobody takes them.
constexpr std::size_t maxQueued = 256;

} // namespace

X11KeyReader::X11KeyReader() = default;

X11KeyReader::~X11KeyReader()
{
    if (display)
        XCloseDisplay(display);
}

void X11KeyReader::attach(sf::WindowHandle handle)
{
    // The previous window is not deselected: it is normally gone already (re-created), and any
    // request on a destroyed window would be an X error, which ends the process.
    entries.clear();
    window = handle;
    if (!window)
        return;
    if (!display)
        display = XOpenDisplay(nullptr);
    if (!display)
        return;
    // Key events go to every client that selects them (unlike button presses), so SFML's own
    // selection on this window is untouched.
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask);
    XSync(display, False);
}

void X11KeyReader::pump()
{
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        if ((event.type != KeyPress && event.type != KeyRelease) || event.xkey.window != window)
            continue;
        if (entries.size() >= maxQueued)
            entries.pop_front();
        entries.push_back(Entry{event.type == KeyPress, static_cast<int>(event.xkey.keycode)});
    }
}

bool X11KeyReader::popMatching(bool pressed, int& keycode)
{
    while (!entries.empty())
    {
        Entry entry = entries.front();
        entries.pop_front();
        if (entry.pressed == pressed)
        {
            keycode = entry.keycode;
            return true;
        }
    }
    return false;
}

int X11KeyReader::takeKeycode(bool pressed)
{
    if (!display || !window)
        return -1;
    pump();
    int keycode = -1;
    if (popMatching(pressed, keycode))
        return keycode;
    // SFML read its copy first; a round trip makes sure ours has arrived too.
    XSync(display, False);
    pump();
    popMatching(pressed, keycode);
    return keycode;
}

} // namespace gui3
