#pragma once

#include <cstdint>

#include <SFML/System/Time.hpp>

#include "gui3/Key.hpp"

// The records that travel on a widget's channels. Each begins with its kind, exactly one bit
// of its Kind enumeration, which is also the mask listeners are matched against.
namespace gui3
{

struct MouseEvent
{
    enum Kind : std::uint32_t
    {
        Click = 1,
        ButtonPressed = 2,
        ButtonReleased = 4,
        Moved = 8,
        Entered = 16,
        Left = 32,
        HorizontalWheel = 64,
        VerticalWheel = 128
    };

    std::uint32_t kind = 0;
    // In the receiving widget's local coordinates.
    float x = 0;
    float y = 0;
    union
    {
        // ButtonPressed, ButtonReleased, Click: 0 left, 1 right, 2 middle, 3 and 4 the extra
        // buttons, 5 any other; 0 for the other kinds.
        std::int32_t button = 0;
        // The two wheel kinds.
        float wheelDelta;
    };
};

struct KeyEvent
{
    enum Kind : std::uint32_t
    {
        Pressed = 1,
        Released = 2,
        Text = 4
    };

    std::uint32_t kind = 0;
    Key key = Key::none(); // none for Text
    std::uint32_t character = 0; // the entered code point for Text, else 0
    sf::Time timestamp; // on the process clock
};

struct ControllerEvent
{
    enum Kind : std::uint32_t
    {
        Connected = 1,
        Disconnected = 2,
        ButtonPressed = 4,
        ButtonReleased = 8,
        Moved = 16 // an axis moved
    };

    std::uint32_t kind = 0;
    std::uint32_t controller = 0;
    std::uint32_t index = 0; // button, or axis for Moved; 0 for the connection kinds
    float position = 0; // axis position for Moved
};

struct StateEvent
{
    enum Kind : std::uint32_t
    {
        Moved = 1,
        Resized = 2,
        Transformed = 4,
        InnerTransformed = 8,
        FocusGained = 16,
        FocusLost = 32,
        VisibilityChanged = 64,
        EnabledChanged = 128,
        RendererChanged = 256,
        ParentChanged = 512,
        ParentResized = 1024,
        ResourceManagerChanged = 2048,
        ApplicationChanged = 4096,
        ConfigChanged = 8192,
        InterfaceClosing = 16384
    };

    std::uint32_t kind = 0;
};

// Nothing produces touch events; containers map the position and pass the rest on unchanged.
struct TouchEvent
{
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    float x = 0;
    float y = 0;
    std::uint8_t extra[16] = {};
};

// Subscribes a listener to every kind.
constexpr std::uint32_t AllKinds = 0x7FFFFFFF;

} // namespace gui3
