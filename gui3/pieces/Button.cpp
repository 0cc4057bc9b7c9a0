/*
 * A Button piece draws a renderer box over its rectangle. onAttached registers listeners on the
 * owner that keep mouseState's hover, pressed and focused bits. paint combines mouseState with the
 * forced and suppressed masks. Every state or colour setter calls invalidate so the change shows
 * at the next paint.
 */
#include "gui3/pieces/Button.hpp"

#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/Widget.hpp"

namespace gui3::pieces
{

Button::Button()
{
    fillOwner();
}

Button::~Button() = default;

void Button::setColor(sf::Color color)
{
    colour = color;
    hasColour = true;
    invalidate();
}

void Button::forceState(std::uint32_t bits)
{
    // Forcing removes the same bits from suppressed, which keeps the two masks disjoint.
    forced |= bits;
    suppressed &= ~bits;
    invalidate();
}

void Button::suppressState(std::uint32_t bits)
{
    suppressed |= bits;
    forced &= ~bits;
    invalidate();
}

void Button::releaseState(std::uint32_t bits)
{
    forced &= ~bits;
    suppressed &= ~bits;
    invalidate();
}

void Button::paint(Canvas& canvas)
{
    // A disabled owner shows neither hover, pressed nor focus.
    const Widget* owner = getOwner();
    // A disabled owner replaces all tracked bits with Disabled. For example, Hover|Pressed on a
    // disabled owner shows only Disabled, while forced bits are still added.
    const std::uint32_t base = !owner || owner->isEnabled() ? mouseState : std::uint32_t(Renderer::Disabled);
    // With base Hover, forced Focused and suppressed Hover, the box gets Focused only.
    const Renderer::Box box(getRect(), (base | forced) & ~suppressed, 0);
    if (hasColour)
        canvas.getRenderer().drawBox(canvas, Renderer::Box(box, colour));
    else
        canvas.getRenderer().drawBaseBox(canvas, box);
}

void Button::onAttached()
{
    // The owner is dereferenced unchecked, so this runs only once a piece has an owner.
    Widget* owner = getOwner();
    owner->addMouseListener(
        [this](const MouseEvent& event) {
            switch (event.kind)
            {
            case MouseEvent::ButtonPressed: mouseState |= Renderer::Pressed; break;
            case MouseEvent::ButtonReleased: mouseState &= ~std::uint32_t(Renderer::Pressed); break;
            case MouseEvent::Entered: mouseState |= Renderer::Hover; break;
            case MouseEvent::Left: mouseState &= ~std::uint32_t(Renderer::Hover); break;
            // Any other event returns early, so it causes no repaint.
            default: return;
            }
            invalidate();
        },
        AllKinds, 0);
    owner->addStateListener(
        [this](const StateEvent& event) {
            switch (event.kind)
            {
            case StateEvent::FocusGained: mouseState |= Renderer::Focused; break;
            case StateEvent::FocusLost: mouseState &= ~std::uint32_t(Renderer::Focused); break;
            // No bit changes here. The repaint lets paint read isEnabled again.
            case StateEvent::EnabledChanged: break;
            default: return;
            }
            invalidate();
        },
        AllKinds, 0);
}

} // namespace gui3::pieces
