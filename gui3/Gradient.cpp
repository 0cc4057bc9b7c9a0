/*
 * Draws a rectangle widget with a two-colour fill and an outline. Each setter stores its value
 * through change, which reports whether the value differed, so only a real change invalidates the
 * vertices. paint draws the outline first. It then shrinks the fill rectangle by a positive
 * thickness, so that the fill does not overlap the outline.
 */
#include "gui3/Gradient.hpp"

#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"

namespace gui3
{

// One colour is both ends of a horizontal gradient, so the fill is flat.
Gradient::Gradient(sf::Color color) : Gradient(0, color, color) {}

Gradient::Gradient(std::int32_t vertical, sf::Color first, sf::Color second)
    : vertical(vertical), first(first), second(second)
{
}

Gradient::~Gradient() = default;

namespace
{

template <typename T>
bool change(T& field, const T& value)
{
    // Needs T to support ==. For a float, NaN never equals itself, so setting NaN counts as a
    // change every time.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void Gradient::setVertical(std::int32_t value)
{
    if (change(vertical, value))
        invalidateVertices();
}

void Gradient::setFirstColor(sf::Color color)
{
    if (change(first, color))
        invalidateVertices();
}

void Gradient::setSecondColor(sf::Color color)
{
    if (change(second, color))
        invalidateVertices();
}

void Gradient::setOutlineColor(sf::Color color)
{
    if (change(outlineColor, color))
        invalidateVertices();
}

void Gradient::setOutlineThickness(float thickness)
{
    if (change(outlineThickness, thickness))
        invalidateVertices();
}

void Gradient::paint(Canvas& canvas)
{
    Renderer& renderer = canvas.getRenderer();
    sf::FloatRect r = getLocalRect();
    const float t = outlineThickness;
    // A zero thickness draws no outline. A negative one leaves the fill at full size.
    if (t != 0)
        renderer.drawOutline(canvas, Renderer::Outline(r, t, outlineColor, Renderer::Outline::All));
    if (t > 0)
    {
        // Example: a 100 x 40 rectangle with thickness 2 fills 96 x 36, starting at (2, 2).
        r.left += t;
        r.top += t;
        r.width -= 2 * t;
        r.height -= 2 * t;
    }
    // Any nonzero vertical selects direction 1.
    renderer.drawQuad(canvas, Renderer::Quad(r, vertical != 0 ? 1u : 0u, first, second));
}

} // namespace gui3
