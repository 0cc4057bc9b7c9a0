#pragma once

#include <cstdint>
#include <functional>

#include <SFML/System/Clock.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/CallbackList.hpp"
#include "gui3/Container.hpp"
#include "gui3/Widget.hpp"

namespace gui3
{

namespace pieces
{
class Button;
}

// A value in [minimum, maximum] shown as a handle on a track, horizontal or vertical. A left
// press puts the handle's centre on the pointer and dragging with the left button held follows
// it; the wheel moves the value by a configured step, by default smoothly: the wheel moves a
// target and the value glides toward it each frame, halving the distance
// "gui.widgets.slider.scrolling.animationSpeed" times a second.
class Slider : public Widget
{
public:
    struct Event
    {
        enum Kind : std::uint32_t
        {
            ValueChanged = 1,
            MovedByUser = 2 // a press, a drag, a wheel step or an animation step
        };
        std::uint32_t kind;
    };
    using EventChannel = CallbackList<Event>;

    Slider();
    ~Slider() override;

    // Clamps; fires ValueChanged when the value moves; stops any animation. Returns the value.
    float setValue(float value);
    // Clamps and fires like setValue, but a running animation carries on from the new value.
    void setCurrentValue(float value);
    // Unclamped; the next frames glide toward it.
    void setTargetValue(float value) { target = value; }
    float getValue() const { return value; }
    float getTargetValue() const { return target; }

    void setRange(float minimum, float maximum);
    void setMinimum(float minimum) { setRange(minimum, maximum); }
    void setMaximum(float maximum) { setRange(minimum, maximum); }
    float getMinimum() const { return minimum; }
    float getMaximum() const { return maximum; }
    // A NaN gives the maximum.
    float clampValue(float value) const;

    // 0 automatic (horizontal when wider than high), 1 horizontal, 2 vertical.
    void setOrientation(std::int32_t orientation);
    std::int32_t getOrientation() const { return orientation; }
    std::int32_t getEffectiveOrientation() const;

    void setScrollFactor(float factor) { scrollFactor = factor; }
    float getScrollFactor() const { return scrollFactor; }
    void setSmoothScrolling(bool smooth) { smoothScrolling = smooth; }
    bool isSmoothScrolling() const { return smoothScrolling; }

    // One wheel step; a positive delta lowers the value.
    void scroll(float delta);
    void jumpTo(sf::Vector2f point);
    void updateHandle();

    EventChannel::Subscription addEventListener(std::function<void(Event)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    void fireEvent(std::uint32_t kind);
    // Lets the wheel over another widget scroll this slider (vertical wheel: vertical sliders
    // only; horizontal wheel: horizontal ones only). The slider must outlive the subscription.
    Widget::MouseChannel::Subscription addScrollSource(Widget& source, std::int32_t priority);

    pieces::Button& getHandle() const { return *handle; }

    void paint(Canvas& canvas) override;

private:
    bool isHorizontal() const;
    // Stores a value already clamped; positions the handle and fires ValueChanged on a change.
    void moveTo(float clamped);
    void onMouse(const MouseEvent& event);
    void animate();

    pieces::Button* handle;
    EventChannel channel;
    // Sees each mouse event before the widget's own listener, so a drag knows the button is held.
    MouseMonitor monitor{*this, -50};
    float value = 0;
    float target = 0;
    float minimum = 0;
    float maximum = 10;
    std::int32_t orientation = 0;
    float scrollFactor = 1;
    bool smoothScrolling = true;
    sf::Clock clock;
};

} // namespace gui3
