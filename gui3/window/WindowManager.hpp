#pragma once

#include <SFML/Window/WindowHandle.hpp>

struct _XDisplay;

namespace gui3
{

// Connects to the X display that windows open on (the one DISPLAY names) and keeps that
// connection until the process ends; false when the display cannot be reached (SFML would abort
// the process as the first window is made). Once a connection is held, later calls return true.
// An X server resets as soon as its last client leaves (unless started with -noreset) and
// refuses whoever connects meanwhile; SFML opens and closes its own connection more than once
// before and while a window lives, and aborts when it is refused. The held connection means the
// server is never left without one of this process's clients while the process runs.
bool holdDisplay();

// What the toolkit asks of the desktop's window manager about a window: whether it is maximized
// or minimized, and to maximize or restore it. Requests are asynchronous: the manager answers
// by resizing the window (a Resized event) and updating the state the queries read.
class WindowManager
{
public:
    virtual ~WindowManager();

    virtual bool isMaximized(sf::WindowHandle window) = 0;
    virtual bool isMinimized(sf::WindowHandle window) = 0;
    virtual void setMaximized(sf::WindowHandle window, bool maximized) = 0;
};

// The X11 window manager through the extended hints: the _NET_WM_STATE property for the state
// (and ICCCM's WM_STATE for iconic windows) and _NET_WM_STATE client messages to the root for
// requests. Without a window manager (a bare X server) nobody answers: the window stays as it
// is and reads as neither maximized nor minimized.
class X11WindowManager : public WindowManager
{
public:
    X11WindowManager();
    ~X11WindowManager() override;
    X11WindowManager(const X11WindowManager&) = delete;
    X11WindowManager& operator=(const X11WindowManager&) = delete;

    // Both _NET_WM_STATE_MAXIMIZED_VERT and _NET_WM_STATE_MAXIMIZED_HORZ are set.
    bool isMaximized(sf::WindowHandle window) override;
    // _NET_WM_STATE_HIDDEN is set, or WM_STATE says IconicState.
    bool isMinimized(sf::WindowHandle window) override;
    void setMaximized(sf::WindowHandle window, bool maximized) override;

private:
    bool open();
    bool hasState(sf::WindowHandle window, const char* name);

    _XDisplay* display = nullptr;
    bool failed = false;
};

} // namespace gui3
