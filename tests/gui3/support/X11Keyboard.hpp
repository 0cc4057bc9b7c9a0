#pragma once

#include <X11/Xlib.h>

namespace test
{

// A keycode that the server's keymap gives no symbol, so SFML cannot name it; -1 when every
// keycode has one.
inline int unmappedKeycode(Display* display)
{
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    for (int code = high; code >= low; --code)
    {
        int perCode = 0;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(code), 1, &perCode);
        bool none = true;
        for (int i = 0; i < perCode; ++i)
            none = none && syms[i] == NoSymbol;
        XFree(syms);
        if (none)
            return code;
    }
    return -1;
}

} // namespace test
