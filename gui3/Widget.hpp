#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/CallbackList.hpp"
#include "gui3/Events.hpp"
#include "gui3/VertexSection.hpp"

namespace cfg
{
class Config;
}

namespace gui3
{

class Application;
class Canvas;
class Container;
class Interface;
class InvocationHandle;
class Piece;
class Renderer;

namespace res
{
class Image;
class ResourceManager;
} // namespace res

// The base of every element of the widget tree. A widget keeps its geometry, pieces, vertex
// array (a triangle list rebuilt only when stale), flags, z-order, optional renderer and
// cursor, deferred calls, and six listener channels: mouse, touch, key, controller, state and
// update. It never draws or routes events itself: its parent container does, and the widget's
// side of that contract is its stale flags and the change notice it sends the parent.
class Widget
{
public:
    using MouseChannel = CallbackList<const MouseEvent&>;
    using TouchChannel = CallbackList<const TouchEvent&>;
    using KeyChannel = CallbackList<const KeyEvent&>;
    using ControllerChannel = CallbackList<const ControllerEvent&>;
    using StateChannel = CallbackList<const StateEvent&>;
    using UpdateChannel = CallbackList<>;

    Widget();
    virtual ~Widget();
    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Local point inside [0, width) x [0, height) (mirrored for negative sizes).
    virtual bool contains(sf::Vector2f point) const;
    virtual Interface* getInterface() const;
    virtual void paint(Canvas& canvas);
    virtual void render(sf::RenderTarget& target, sf::RenderStates states);
    // Repaints the vertex array through a canvas with the effective renderer (nothing while
    // hidden: the old vertices stay).
    virtual void updateVertices();

    // Listener channels. Dropping the returned subscription leaves the listener registered for
    // the widget's life; keep it in a ScopedSubscription to remove it earlier.
    MouseChannel::Subscription addMouseListener(std::function<void(const MouseEvent&)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    TouchChannel::Subscription addTouchListener(std::function<void(const TouchEvent&)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    KeyChannel::Subscription addKeyListener(std::function<void(const KeyEvent&)> listener, std::uint32_t mask,
                                            std::int32_t priority);
    ControllerChannel::Subscription addControllerListener(std::function<void(const ControllerEvent&)> listener,
                                                          std::uint32_t mask, std::int32_t priority);
    StateChannel::Subscription addStateListener(std::function<void(const StateEvent&)> listener, std::uint32_t mask,
                                                std::int32_t priority);
    UpdateChannel::Subscription addUpdateListener(std::function<void()> listener, std::int32_t priority);

    void fireMouseEvent(const MouseEvent& event);
    void fireTouchEvent(const TouchEvent& event);
    void fireKeyEvent(const KeyEvent& event);
    void fireControllerEvent(const ControllerEvent& event);
    void fireStateEvent(std::uint32_t kind);
    void fireUpdate();

    // Geometry, in the parent's coordinates. Setting an equal value does nothing.
    sf::Vector2f getPosition() const { return position; }
    void setPosition(float x, float y);
    void setPosition(sf::Vector2f position) { setPosition(position.x, position.y); }
    sf::Vector2f getSize() const { return size; }
    void setSize(float width, float height);
    void setSize(sf::Vector2f size) { setSize(size.x, size.y); }
    sf::FloatRect getRect() const { return {position, size}; }
    // The position part first (Moved), then the size part (Resized).
    void setRect(float x, float y, float width, float height);
    void setRect(const sf::FloatRect& rect) { setRect(rect.left, rect.top, rect.width, rect.height); }
    sf::FloatRect getLocalRect() const { return {0, 0, size.x, size.y}; }

    sf::Transform getTransform() const;
    void setTransform(const sf::Transform& transform);
    sf::Transform getInnerTransform() const;
    void setInnerTransform(const sf::Transform& transform);
    // translate(position) x transform x inner transform, recomputed lazily.
    const sf::Transform& getLocalToParentTransform() const;
    // Its inverse (the identity for a singular matrix), recomputed lazily.
    const sf::Transform& getParentToLocalTransform() const;
    void invalidateTransform();

    // Tree. setParent is called only by containers as they add or remove the widget.
    Container* getParent() const { return parent; }
    void setParent(Container* parent);
    Application* getApplication() const;
    // The application's configuration, or a process-wide empty one.
    cfg::Config& getConfig() const;
    // The application's resource manager, or a process-wide null manager.
    res::ResourceManager& getResourceManager() const;
    bool isDescendantOf(const Widget* widget) const;

    // Order, focus and flags.
    std::int32_t getZOrder() const { return zOrder; }
    void setZOrder(std::int32_t z);
    void bringToFront();
    void sendToBack();
    bool isFocusable() const { return focusable; }
    void setFocusable(bool focusable);
    bool isFocused() const;
    void requestFocus();
    void focusInParent();
    void clearParentFocus();
    bool isVisible() const { return visible; }
    void setVisible(bool visible);
    bool isEnabled() const { return enabled; }
    void setEnabled(bool enabled);
    const std::shared_ptr<res::Image>& getCursor() const { return cursor; }
    void setCursor(std::shared_ptr<res::Image> cursor) { this->cursor = std::move(cursor); }

    // Rendering and pieces.
    Renderer* getOwnRenderer() const { return renderer; }
    Renderer* getRenderer() const;
    void setRenderer(Renderer* renderer);
    bool getSeparateRendering() const { return separateRendering; }
    void setSeparateRendering(bool separate);
    bool isRenderedSeparately() const { return separateRendering || pieceSeparate; }
    void updatePieceSeparation();
    void addPiece(std::unique_ptr<Piece> piece);
    VertexArray& getVertices() { return vertices; }
    const VertexArray& getVertices() const { return vertices; }
    void repaint();
    bool needsRepaint() const { return repaintNeeded; }
    bool needsUpdate() const { return repaintNeeded || placementChanged; }
    void clearPlacementChanged() { placementChanged = false; }
    void invalidateVertices(bool separationChanged = false);
    void invalidatePlacement();

    // Deferred calls: posted to the application (held until the widget has one), run after
    // the frame's drawing, cancelled when the widget goes.
    void invokeLater(std::function<void()> function, std::int32_t priority);
    void pruneInvocations();
    void cancelInvocations();
    void runInvocations();
    void scheduleInvocations();

private:
    struct PendingInvocation
    {
        bool awaitingApplication;
        std::function<void()> function;
        std::int32_t priority;
        std::weak_ptr<InvocationHandle> handle;
    };

    void onOwnStateEvent(const StateEvent& event);
    void notifyParent(bool separationChanged);

    sf::Vector2f position;
    sf::Vector2f size;
    std::unique_ptr<sf::Transform> innerTransform;
    std::unique_ptr<sf::Transform> transform;
    std::vector<std::unique_ptr<Piece>> pieces;
    mutable sf::Transform localToParent;
    mutable sf::Transform parentToLocal;
    mutable bool transformStale = true;
    mutable bool inverseStale = true;
    bool visible = true;
    bool enabled = true;
    bool focusable = true;
    std::int32_t zOrder = 0;
    Renderer* renderer = nullptr;
    std::shared_ptr<res::Image> cursor;
    std::vector<PendingInvocation> invocations;
    MouseChannel mouseChannel;
    TouchChannel touchChannel;
    KeyChannel keyChannel;
    ControllerChannel controllerChannel;
    StateChannel stateChannel;
    UpdateChannel updateChannel;
    Container* parent = nullptr;
    bool repaintNeeded = true;
    bool placementChanged = true;
    bool separateRendering = false;
    bool pieceSeparate = false;
    VertexArray vertices;
};

} // namespace gui3
