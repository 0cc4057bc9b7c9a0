#include "gui3/Key.hpp"

#include <mutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace gui3
{

namespace
{

// One connection for every lookup, opened on first need. Without a display keys have no
// native names; the next lookup tries again. The connection is never closed: closing one whose
// server has gone makes Xlib end the process, and the system closes it at exit anyway.
class KeyNameDisplay
{
public:
    std::string getName(std::int32_t keycode)
    {
        // X11 keycodes lie in 8..255; anything else has no key behind it.
        if (keycode < 8 || keycode > 255)
            return {};
        std::lock_guard<std::mutex> lock(mutex);
        if (!display)
            display = XOpenDisplay(nullptr);
        if (!display)
            return {};
        const KeySym symbol = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
        if (symbol == NoSymbol)
            return {};
        const char* name = XKeysymToString(symbol);
        return name ? std::string(name) : std::string();
    }

private:
    std::mutex mutex;
    Display* display = nullptr;
};

} // namespace

std::string getNativeKeyName(std::int32_t nativeCode)
{
    static KeyNameDisplay display;
    return display.getName(nativeCode);
}

} // namespace gui3
