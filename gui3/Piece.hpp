#pragma once

#include <functional>
#include <memory>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderTarget.hpp>

#include "gui3/VertexSection.hpp"

namespace cfg
{
class Config;
}

namespace gui3
{

class Canvas;
class Widget;

namespace res
{
class ResourceManager;
}

// A drawable element owned by a widget: keeps its rectangle in the owner's local coordinates,
// follows the owner's size through a bounds function, and paints into the owner's canvas (or,
// when rendered separately, into a vertex array of its own).
class Piece
{
public:
    using BoundsFunction = std::function<sf::FloatRect(sf::Vector2f)>;

    Piece();
    virtual ~Piece();
    Piece(const Piece&) = delete;
    Piece& operator=(const Piece&) = delete;

    virtual void paint(Canvas& canvas);
    // Paints into the piece's own array with the owner's renderer and draws it.
    virtual void render(sf::RenderTarget& target, sf::RenderStates states);
    virtual void onAttached();
    // Both invalidate the owner's vertices.
    virtual void onMoved();
    virtual void onResized();

    // Called once, by Widget::addPiece.
    void attach(Widget* owner);
    Widget* getOwner() const { return owner; }

    // Installs the bounds function, switches auto layout on and applies it.
    void setBoundsFunction(BoundsFunction bounds);
    // Insets of the owner's local rectangle: for a size (w, h) the rectangle
    // (left, top, w - right - left, h - bottom - top).
    static BoundsFunction marginBounds();
    static BoundsFunction marginBounds(float horizontal, float vertical);
    static BoundsFunction marginBounds(float left, float top, float right, float bottom);
    void fillOwner();
    // The bounds function stays stored but is no longer applied.
    void disableAutoLayout() { autoLayout = false; }
    void updateRect();

    sf::Vector2f getPosition() const { return {rect.left, rect.top}; }
    sf::Vector2f getSize() const { return {rect.width, rect.height}; }
    sf::FloatRect getRect() const { return rect; }
    // The setters keep auto layout on: the owner's next resize replaces the rectangle.
    void setPosition(float x, float y);
    void setPosition(sf::Vector2f position) { setPosition(position.x, position.y); }
    void setSize(float width, float height);
    void setSize(sf::Vector2f size) { setSize(size.x, size.y); }
    void setRect(float x, float y, float width, float height);
    void setRect(const sf::FloatRect& rect) { setRect(rect.left, rect.top, rect.width, rect.height); }

    bool isSeparateRendering() const { return separateRendering; }
    void setSeparateRendering(bool separate);
    void invalidate();

    cfg::Config& getConfig() const;
    res::ResourceManager& getResourceManager() const;

private:
    std::unique_ptr<VertexArray> ownVertices;
    Widget* owner = nullptr;
    bool separateRendering = false;
    bool autoLayout = false;
    BoundsFunction bounds;
    sf::FloatRect rect;
};

// A piece that shows an image; it adds nothing to the base.
class Image : public Piece
{
public:
    ~Image() override;
};

} // namespace gui3
