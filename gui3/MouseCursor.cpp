/*
 * Draws a cursor widget that follows mouse-moved events on its parent. At each update it picks the
 * cursor image of the deepest widget in the parent's hovered-child chain. Changing the image
 * switches separate rendering on or off and invalidates the vertices. paint appends the image as
 * six vertices to the shared canvas. render draws it as a sprite when it is rendered on its own.
 */
#include "gui3/MouseCursor.hpp"

#include <utility>

#include <SFML/Graphics/Sprite.hpp>

#include "gui3/Application.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Container.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace gui3
{

MouseCursor::MouseCursor()
{
    setZOrder(1000);
    addStateListener([this](const StateEvent& event) { onState(event); }, AllKinds, 0);
    addUpdateListener([this] { onUpdate(); }, 0);
}

MouseCursor::~MouseCursor() = default;

void MouseCursor::onState(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::ParentChanged:
        // A new parent gets a fresh moved-listener that copies the pointer position; losing the
        // parent resets the subscription.
        if (Container* parent = getParent())
            mouseSubscription = parent->addMouseListener(
                [this](const MouseEvent& e) { setPosition(sf::Vector2f(e.x, e.y)); }, MouseEvent::Moved, 0);
        else
            mouseSubscription.reset();
        break;
    case StateEvent::ResourceManagerChanged:
        updateRendering();
        break;
    default:
        break;
    }
}

void MouseCursor::onUpdate()
{
    // Walks from the parent down through hovered children until a widget is not a container or
    // hovers nothing. A later cursor overrides an earlier one, while a widget without one keeps
    // its ancestor's. For example, an arrow on the parent with a hand on the hovered button gives
    // the hand. With none found, the image is cleared.
    std::shared_ptr<res::Image> found;
    Widget* widget = getParent();
    while (widget)
    {
        if (widget->getCursor())
            found = widget->getCursor();
        auto* container = dynamic_cast<Container*>(widget);
        widget = container ? container->getHoveredChild() : nullptr;
    }
    if (found != image)
        setImage(std::move(found));
}

void MouseCursor::setImage(std::shared_ptr<res::Image> next)
{
    if (next == image)
        return;
    image = std::move(next);
    updateRendering();
}

void MouseCursor::updateRendering()
{
    setSeparateRendering(image && !image->isEmpty());
    invalidateVertices(true);
}

void MouseCursor::setPosition(sf::Vector2f next)
{
    // An unchanged position skips invalidation, so a still pointer causes no vertex rebuild.
    if (next == position)
        return;
    position = next;
    invalidateVertices();
}

sf::FloatRect MouseCursor::getBounds() const
{
    if (!image)
        return {};
    const sf::FloatRect rect = image->getTextureRect();
    return {position.x, position.y, rect.width, rect.height};
}

void MouseCursor::paint(Canvas& canvas)
{
    if (!image)
        return;
    const sf::FloatRect t = image->getTextureRect();
    const float x = position.x, y = position.y, w = t.width, h = t.height, u = t.left, v = t.top;
    const sf::Color white(255, 255, 255, 255);
    // Two triangles whose texture coordinates follow the image's rect in pixels. A rect (16, 32,
    // 8, 8) at position (100, 50) maps (100, 50) to (16, 32) and (108, 58) to (24, 40).
    const sf::Vertex quad[6] = {
        sf::Vertex({x, y}, white, {u, v}),
        sf::Vertex({x + w, y}, white, {u + w, v}),
        sf::Vertex({x + w, y + h}, white, {u + w, v + h}),
        sf::Vertex({x, y}, white, {u, v}),
        sf::Vertex({x + w, y + h}, white, {u + w, v + h}),
        sf::Vertex({x, y + h}, white, {u, v + h}),
    };
    VertexArray& vertices = canvas.getVertices();
    const std::size_t p = canvas.getVertexCount();
    // More room is asked for only when the array holds fewer than p + 6 vertices; the current tail
    // length after p is passed as 0 when the array is shorter than p.
    if (vertices.size() < p + 6)
        resizeVertexSection(vertices, p, vertices.size() >= p ? vertices.size() - p : 0, 6);
    for (std::size_t i = 0; i < 6; ++i)
        writeVertex(vertices, p + i, quad[i]);
    canvas.advance(6);
}

void MouseCursor::render(sf::RenderTarget& target, sf::RenderStates states)
{
    if (!image)
        return;
    Application* application = getApplication();
    // Without an application or a found texture, the sprite is still drawn, just with no texture
    // set.
    const sf::Texture* texture = application ? application->getTexture(image->getTexture()) : nullptr;
    const sf::FloatRect t = image->getTextureRect();
    sf::Sprite sprite;
    if (texture)
        sprite.setTexture(*texture);
    sprite.setTextureRect(sf::IntRect(static_cast<int>(t.left), static_cast<int>(t.top), static_cast<int>(t.width),
                                      static_cast<int>(t.height)));
    sprite.setPosition(position);
    target.draw(sprite, states);
}

} // namespace gui3
