/*
 * Slider is a widget whose handle is a Button piece that updateHandle places by hand from the
 * value's fraction of the range. Mouse presses and drags set the value through jumpTo. The wheel
 * goes through scroll, which in smooth mode only moves target. The update listener then runs
 * animate every frame and glides value toward target. Every change of value passes through moveTo,
 * which fires ValueChanged; user paths additionally fire MovedByUser.
 */
#include "gui3/Slider.hpp"

#include <cmath>
#include <memory>

#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/pieces/Button.hpp"

namespace gui3
{

namespace
{

struct SliderKeys
{
    cfg::TypedKey<double> handleSize{"gui.widgets.slider.handle.size"};
    cfg::TypedKey<double> scrollingSpeed{"gui.widgets.slider.scrolling.speed"};
    cfg::TypedKey<double> animationSpeed{"gui.widgets.slider.scrolling.animationSpeed"};
};

// Built once, on the first call, and shared by every slider.
const SliderKeys& sliderKeys()
{
    static const SliderKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const SliderKeys& sliderKeysAtStart = sliderKeys();

} // namespace

Slider::Slider()
{
    auto piece = std::make_unique<pieces::Button>();
    handle = piece.get();
    addPiece(std::move(piece));
    // updateHandle sets the handle's rectangle itself, so no bounds function may overwrite it on
    // resize.
    handle->disableAutoLayout();
    addMouseListener([this](const MouseEvent& event) { onMouse(event); }, AllKinds, 0);
    addStateListener(
        [this](const StateEvent& event) {
            if (event.kind == StateEvent::Resized || event.kind == StateEvent::ConfigChanged)
                updateHandle();
        },
        AllKinds, 0);
    addUpdateListener([this] { animate(); }, 0);
    updateHandle();
}

Slider::~Slider() = default;

float Slider::clampValue(float x) const
{
    if (x < maximum)
        return x > minimum ? x : minimum;
    return maximum;
}

void Slider::moveTo(float clamped)
{
    // An equal value leaves the handle in place and fires nothing.
    if (clamped == value)
        return;
    value = clamped;
    updateHandle();
    fireEvent(Event::ValueChanged);
}

float Slider::setValue(float v)
{
    moveTo(clampValue(v));
    // Setting target equal to value is what stops a running glide.
    target = value;
    return value;
}

void Slider::setCurrentValue(float v)
{
    moveTo(clampValue(v));
}

void Slider::setRange(float min, float max)
{
    if (min == minimum && max == maximum)
        return;
    minimum = min;
    maximum = max;
    updateHandle();
    // The value is clamped into the new range. For example, value 8 with a new range of 0..5
    // becomes 5 and fires ValueChanged. The target follows, so no animation resumes.
    moveTo(clampValue(value));
    target = value;
}

void Slider::setOrientation(std::int32_t next)
{
    if (next == orientation)
        return;
    orientation = next;
    updateHandle();
}

std::int32_t Slider::getEffectiveOrientation() const
{
    if (orientation != 0)
        return orientation;
    // A square slider counts as vertical.
    return getSize().x > getSize().y ? 1 : 2;
}

bool Slider::isHorizontal() const
{
    return orientation == 1 || (orientation == 0 && getSize().x > getSize().y);
}

void Slider::updateHandle()
{
    const float h = static_cast<float>(getConfig().getDouble(sliderKeys().handleSize));
    // An empty range has no position along it: the handle rests at the start.
    const float f = maximum == minimum ? 0.f : (value - minimum) / (maximum - minimum);
    const sf::Vector2f size = getSize();
    if (isHorizontal())
        handle->setRect((size.x - h) * f, 0, h, size.y);
    else
        handle->setRect(0, (size.y - h) * f, size.x, h);
}

void Slider::jumpTo(sf::Vector2f point)
{
    const float h = static_cast<float>(getConfig().getDouble(sliderKeys().handleSize));
    const bool horizontal = isHorizontal();
    const float p = horizontal ? point.x : point.y;
    const float length = horizontal ? getSize().x : getSize().y;
    // On a track as long as the handle this divides by zero; the clamp then picks a bound.
    setValue((p - h * 0.5f) / (length - h) * (maximum - minimum) + minimum);
    fireEvent(Event::MovedByUser);
}

void Slider::scroll(float delta)
{
    // The step is the configured speed times the negated delta, scaled by scrollFactor.
    const float speed = static_cast<float>(getConfig().getDouble(sliderKeys().scrollingSpeed) * -delta);
    const float step = speed * scrollFactor;
    if (smoothScrolling)
    {
        // The target is not clamped here, so wheel steps can pile up past a bound; animate stops
        // at that bound.
        target += step;
        return;
    }
    moveTo(clampValue(value + step));
    target = value;
    fireEvent(Event::MovedByUser);
}

void Slider::animate()
{
    const float dt = clock.restart().asSeconds();
    if (std::fabs(target - value) > 1e-5f)
    {
        // k = 0.5^(dt × speed). For example, with a speed of 10 and dt = 0.1, k is 0.5 and the
        // value moves halfway to the target.
        const double k = std::pow(0.5, dt * getConfig().getDouble(sliderKeys().animationSpeed));
        const float next = static_cast<float>((1 - k) * target + k * value);
        if (clampValue(next) != next)
            setValue(next); // left the range: end at the bound
        else
            moveTo(next);
        fireEvent(Event::MovedByUser);
    }
    else if (target != value)
    {
        // Within 1e-5 of the target, the value snaps to it, clamped, and the glide ends.
        moveTo(clampValue(target));
        target = value;
        fireEvent(Event::MovedByUser);
    }
}

void Slider::onMouse(const MouseEvent& event)
{
    switch (event.kind)
    {
    case MouseEvent::ButtonPressed:
        if (event.button == 0)
            jumpTo({event.x, event.y});
        break;
    case MouseEvent::Moved:
        // The monitor runs at priority −50, ahead of this listener, so it already knows whether
        // the left button is held.
        if (monitor.isButtonPressed(0))
            jumpTo({event.x, event.y});
        break;
    case MouseEvent::HorizontalWheel:
    case MouseEvent::VerticalWheel: scroll(event.wheelDelta); break;
    default: break;
    }
}

Slider::EventChannel::Subscription Slider::addEventListener(std::function<void(Event)> listener, std::uint32_t mask,
                                                            std::int32_t priority)
{
    return channel.addCallback(std::move(listener), mask, priority);
}

void Slider::fireEvent(std::uint32_t kind)
{
    channel.fire(kind, Event{kind});
}

Widget::MouseChannel::Subscription Slider::addScrollSource(Widget& source, std::int32_t priority)
{
    return source.addMouseListener(
        [this](const MouseEvent& event) {
            // A horizontal wheel moves only sliders that are horizontal. A vertical wheel moves
            // only those whose effective orientation is vertical, which includes square automatic
            // ones.
            if (event.kind == MouseEvent::HorizontalWheel ? isHorizontal() : getEffectiveOrientation() == 2)
                scroll(event.wheelDelta);
        },
        MouseEvent::HorizontalWheel | MouseEvent::VerticalWheel, priority);
}

void Slider::paint(Canvas& canvas)
{
    // Focus adds the Focused and Pressed bits. The base renderer's drawBaseBox ignores state bits,
    // so only a styled renderer shows the difference.
    const std::uint32_t state = isFocused()
                                    ? Renderer::Background | Renderer::Dark | Renderer::Focused | Renderer::Pressed
                                    : Renderer::Background | Renderer::Dark;
    canvas.getRenderer().drawBaseBox(canvas, Renderer::Box(getLocalRect(), state, 0));
    // Painted after the track into the same canvas, so its triangles come later in the array.
    handle->paint(canvas);
}

} // namespace gui3
