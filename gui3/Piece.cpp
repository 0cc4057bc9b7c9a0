/*
 * A piece keeps a rectangle in its owner's coordinates and tells the owner to rebuild its vertices
 * whenever that rectangle moves or changes size. Once attached, a resize listener on the owner
 * reruns the bounds function, but only while auto layout is on. When a piece renders on its own,
 * it paints into a private vertex array and draws it as triangles. While a piece has no owner, its
 * config and resource manager come from shared static fallbacks.
 */
#include "gui3/Piece.hpp"

#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Widget.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace gui3
{

Piece::Piece() = default;
Piece::~Piece() = default;

void Piece::paint(Canvas&) {}

void Piece::render(sf::RenderTarget& target, sf::RenderStates states)
{
    // Created on the first render and reused by every later one.
    if (!ownVertices)
        ownVertices = std::make_unique<VertexArray>();
    Canvas canvas(ownVertices.get(), owner ? owner->getRenderer() : nullptr);
    paint(canvas);
    canvas.trim();
    if (!ownVertices->empty())
        target.draw(ownVertices->data(), ownVertices->size(), sf::Triangles, states);
}

void Piece::onAttached() {}

void Piece::onMoved()
{
    if (owner)
        owner->invalidateVertices();
}

void Piece::onResized()
{
    if (owner)
        owner->invalidateVertices();
}

void Piece::attach(Widget* widget)
{
    owner = widget;
    // Registered before the first updateRect, so the layout follows every later resize. The owner
    // recomputes piece separation only after the rectangle is set and onAttached has run.
    owner->addStateListener([this](const StateEvent&) { updateRect(); }, StateEvent::Resized, 0);
    updateRect();
    onAttached();
    owner->updatePieceSeparation();
}

void Piece::setBoundsFunction(BoundsFunction function)
{
    bounds = std::move(function);
    autoLayout = true;
    updateRect();
}

Piece::BoundsFunction Piece::marginBounds()
{
    return marginBounds(0, 0, 0, 0);
}

Piece::BoundsFunction Piece::marginBounds(float horizontal, float vertical)
{
    return marginBounds(horizontal, vertical, horizontal, vertical);
}

Piece::BoundsFunction Piece::marginBounds(float left, float top, float right, float bottom)
{
    // For example, marginBounds(2, 3, 4, 5) on a size of (100, 50) gives (2, 3, 94, 42).
    return [=](sf::Vector2f size) { return sf::FloatRect(left, top, size.x - right - left, size.y - bottom - top); };
}

void Piece::fillOwner()
{
    setBoundsFunction(marginBounds());
}

void Piece::updateRect()
{
    // A bounds function set before attach is only stored here; attach applies it.
    if (!autoLayout || !owner)
        return;
    const sf::FloatRect r = bounds(owner->getSize());
    rect.left = r.left;
    rect.top = r.top;
    // onMoved fires between the two halves, so an override sees the new position with the old
    // size.
    onMoved();
    rect.width = r.width;
    rect.height = r.height;
    onResized();
}

void Piece::setPosition(float x, float y)
{
    rect.left = x;
    rect.top = y;
    onMoved();
}

void Piece::setSize(float width, float height)
{
    rect.width = width;
    rect.height = height;
    onResized();
}

void Piece::setRect(float x, float y, float width, float height)
{
    setPosition(x, y);
    setSize(width, height);
}

void Piece::setSeparateRendering(bool separate)
{
    // An unchanged flag does nothing. Otherwise the owner regroups its pieces before it redraws.
    if (separate == separateRendering)
        return;
    separateRendering = separate;
    if (owner)
    {
        owner->updatePieceSeparation();
        owner->invalidateVertices();
    }
}

void Piece::invalidate()
{
    if (owner)
        owner->invalidateVertices();
}

cfg::Config& Piece::getConfig() const
{
    if (owner)
        return owner->getConfig();
    // One object shared by every unattached piece, so anything written to it is seen by all of
    // them.
    static cfg::Config empty;
    return empty;
}

res::ResourceManager& Piece::getResourceManager() const
{
    if (owner)
        return owner->getResourceManager();
    static res::NullResourceManager none;
    return none;
}

Image::~Image() = default;

} // namespace gui3
