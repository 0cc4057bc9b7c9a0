#pragma once

#include <cstdint>
#include <deque>

#include <SFML/Window/WindowHandle.hpp>

struct _XDisplay;

namespace gui3
{

// The X11 keycodes of the key events SFML reports for one window. SFML's key event carries no
// native code, and a key SFML cannot identify arrives as code -1; the engine names such a key
// by its keycode. This reader listens to the same window on a connection of its own: X delivers
// every key event to each client that selected it, in the same order, so the reader's queue
// runs in step with SFML's events. SFML drops some events (the release half of an auto-repeat,
// presses an input method consumes); the reader skips entries of the other kind to stay in step.
class X11KeyReader
{
public:
    X11KeyReader();
    ~X11KeyReader();
    X11KeyReader(const X11KeyReader&) = delete;
    X11KeyReader& operator=(const X11KeyReader&) = delete;

    // Follows another window (0: none). Events queued for the previous one are dropped, and
    // later ones are ignored.
    void attach(sf::WindowHandle window);

    // To be called once for each key event SFML delivers, in order: the keycode of the matching
    // X event, or -1 when none can be found (no display, or no event of that kind queued).
    int takeKeycode(bool pressed);

    // Entries not yet taken.
    std::size_t getQueuedCount() const { return entries.size(); }

private:
    struct Entry
    {
        bool pressed;
        int keycode;
    };

    void pump();
    bool popMatching(bool pressed, int& keycode);

    _XDisplay* display = nullptr;
    unsigned long window = 0;
    std::deque<Entry> entries;
};

} // namespace gui3
