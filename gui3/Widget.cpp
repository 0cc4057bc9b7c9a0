/*
 * The base widget: it holds position, size, transforms, focus, visibility, renderer lookup, pieces
 * and the vertex list painted into, plus one callback channel per event family. Changes mark flags
 * such as repaintNeeded and placementChanged and report once to the parent through notifyParent,
 * which later calls repaint to refill the vertices via paint. Parent, application and renderer are
 * found by walking up the parent chain. Deferred calls made before the widget has an application
 * are held in invocations and handed to the application when ApplicationChanged fires.
 */
#include "gui3/Widget.hpp"

#include <algorithm>

#include "core/cfg/Config.hpp"
#include "gui3/Application.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Container.hpp"
#include "gui3/Interface.hpp"
#include "gui3/Piece.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace gui3
{

namespace
{

bool sameMatrix(const sf::Transform& a, const sf::Transform& b)
{
    // Compares all 16 floats of the 4x4 matrices exactly.
    return std::equal(a.getMatrix(), a.getMatrix() + 16, b.getMatrix());
}

} // namespace

Widget::Widget()
{
    // The widget listens to its own state channel so that renderer, parent-size and application
    // changes update its flags and pending calls.
    stateChannel.addCallback([this](const StateEvent& event) { onOwnStateEvent(event); },
                             StateEvent::RendererChanged | StateEvent::ParentResized | StateEvent::ApplicationChanged, 0);
}

Widget::~Widget()
{
    // Only calls already handed to the application are cancelled here.
    cancelInvocations();
    // Channels are emptied before detaching, so any event fired on this widget during
    // parent->remove reaches no listener.
    keyChannel.clear();
    controllerChannel.clear();
    mouseChannel.clear();
    touchChannel.clear();
    stateChannel.clear();
    updateChannel.clear();
    if (parent)
        parent->remove(this);
}

bool Widget::contains(sf::Vector2f point) const
{
    // min and max allow a negative size. With width -10, x ranges over [-10, 0); the far edges are
    // excluded.
    return point.x >= std::min(0.f, size.x) && point.x < std::max(0.f, size.x) && point.y >= std::min(0.f, size.y) &&
           point.y < std::max(0.f, size.y);
}

Interface* Widget::getInterface() const
{
    return parent ? parent->getInterface() : nullptr;
}

void Widget::paint(Canvas&) {}

void Widget::render(sf::RenderTarget& target, sf::RenderStates states)
{
    if (!vertices.empty())
        target.draw(vertices.data(), vertices.size(), sf::Triangles, states);
}

void Widget::updateVertices()
{
    // An invisible widget returns before a canvas is made, so paint is not called.
    if (!visible)
        return;
    Canvas canvas(&vertices, getRenderer());
    paint(canvas);
    canvas.trim();
}

Widget::MouseChannel::Subscription Widget::addMouseListener(std::function<void(const MouseEvent&)> listener,
                                                            std::uint32_t mask, std::int32_t priority)
{
    return mouseChannel.addCallback(std::move(listener), mask, priority);
}

Widget::TouchChannel::Subscription Widget::addTouchListener(std::function<void(const TouchEvent&)> listener,
                                                            std::uint32_t mask, std::int32_t priority)
{
    return touchChannel.addCallback(std::move(listener), mask, priority);
}

Widget::KeyChannel::Subscription Widget::addKeyListener(std::function<void(const KeyEvent&)> listener, std::uint32_t mask,
                                                        std::int32_t priority)
{
    return keyChannel.addCallback(std::move(listener), mask, priority);
}

Widget::ControllerChannel::Subscription Widget::addControllerListener(
    std::function<void(const ControllerEvent&)> listener, std::uint32_t mask, std::int32_t priority)
{
    return controllerChannel.addCallback(std::move(listener), mask, priority);
}

Widget::StateChannel::Subscription Widget::addStateListener(std::function<void(const StateEvent&)> listener,
                                                            std::uint32_t mask, std::int32_t priority)
{
    return stateChannel.addCallback(std::move(listener), mask, priority);
}

Widget::UpdateChannel::Subscription Widget::addUpdateListener(std::function<void()> listener, std::int32_t priority)
{
    // Update listeners all use mask 1, matching the kind passed by fireUpdate.
    return updateChannel.addCallback(std::move(listener), 1, priority);
}

void Widget::fireMouseEvent(const MouseEvent& event)
{
    mouseChannel.fire(event.kind, event);
}

void Widget::fireTouchEvent(const TouchEvent& event)
{
    touchChannel.fire(event.kind, event);
}

void Widget::fireKeyEvent(const KeyEvent& event)
{
    keyChannel.fire(event.kind, event);
}

void Widget::fireControllerEvent(const ControllerEvent& event)
{
    controllerChannel.fire(event.kind, event);
}

void Widget::fireStateEvent(std::uint32_t kind)
{
    StateEvent event;
    event.kind = kind;
    stateChannel.fire(kind, event);
}

void Widget::fireUpdate()
{
    updateChannel.fire(1);
}

void Widget::setPosition(float x, float y)
{
    if (x == position.x && y == position.y)
        return;
    position = {x, y};
    // Moving changes only the transform and placement, not the vertices, so no repaint is
    // requested.
    invalidateTransform();
    invalidatePlacement();
    fireStateEvent(StateEvent::Moved);
}

void Widget::setSize(float width, float height)
{
    if (width == size.x && height == size.y)
        return;
    size = {width, height};
    // The parent is told only on the first change that makes a repaint pending; Resized fires
    // either way.
    if (!repaintNeeded)
    {
        repaintNeeded = true;
        notifyParent(false);
    }
    fireStateEvent(StateEvent::Resized);
}

void Widget::setRect(float x, float y, float width, float height)
{
    setPosition(x, y);
    setSize(width, height);
}

sf::Transform Widget::getTransform() const
{
    return transform ? *transform : sf::Transform::Identity;
}

void Widget::setTransform(const sf::Transform& next)
{
    if (!transform)
        transform = std::make_unique<sf::Transform>();
    // A newly created transform is identity, so setting identity the first time creates it but
    // fires nothing.
    if (sameMatrix(*transform, next))
        return;
    *transform = next;
    invalidateTransform();
    invalidatePlacement();
    fireStateEvent(StateEvent::Transformed);
}

sf::Transform Widget::getInnerTransform() const
{
    return innerTransform ? *innerTransform : sf::Transform::Identity;
}

void Widget::setInnerTransform(const sf::Transform& next)
{
    if (!innerTransform)
        innerTransform = std::make_unique<sf::Transform>();
    if (sameMatrix(*innerTransform, next))
        return;
    *innerTransform = next;
    invalidateTransform();
    invalidatePlacement();
    fireStateEvent(StateEvent::InnerTransformed);
}

const sf::Transform& Widget::getLocalToParentTransform() const
{
    if (transformStale)
    {
        // Rebuilt only when stale, as translate(position) * transform * innerTransform. A point is
        // mapped by the inner transform first. Example: position (10, 0) and transform scale 2 map
        // (1, 0) to (12, 0).
        localToParent = sf::Transform::Identity;
        localToParent.translate(position);
        if (transform)
            localToParent.combine(*transform);
        if (innerTransform)
            localToParent.combine(*innerTransform);
        transformStale = false;
    }
    return localToParent;
}

const sf::Transform& Widget::getParentToLocalTransform() const
{
    if (inverseStale)
    {
        // The inverse has its own flag, so it is computed only when asked for after a change.
        parentToLocal = getLocalToParentTransform().getInverse();
        inverseStale = false;
    }
    return parentToLocal;
}

void Widget::invalidateTransform()
{
    transformStale = true;
    inverseStale = true;
}

void Widget::setParent(Container* next)
{
    // Old application and renderer are captured before switching, since both are found through the
    // parent chain.
    Application* oldApplication = getApplication();
    Renderer* oldRenderer = getRenderer();
    parent = next;
    fireStateEvent(StateEvent::ParentChanged);
    if (getApplication() != oldApplication)
    {
        fireStateEvent(StateEvent::ApplicationChanged);
        fireStateEvent(StateEvent::ResourceManagerChanged);
        // ApplicationChanged also reaches onOwnStateEvent, which posts any calls still waiting for
        // an application.
        fireStateEvent(StateEvent::ConfigChanged);
    }
    if (getRenderer() != oldRenderer)
        fireStateEvent(StateEvent::RendererChanged);
}

Application* Widget::getApplication() const
{
    Interface* interface = getInterface();
    return interface ? interface->getApplication() : nullptr;
}

cfg::Config& Widget::getConfig() const
{
    if (Application* application = getApplication())
        return application->getConfig();
    // Widgets with no application share this one empty config.
    static cfg::Config empty;
    return empty;
}

res::ResourceManager& Widget::getResourceManager() const
{
    if (Application* application = getApplication())
        return application->getResourceManager();
    static res::NullResourceManager none;
    return none;
}

bool Widget::isDescendantOf(const Widget* widget) const
{
    // The walk starts at the parent, so a widget is never its own descendant.
    for (const Widget* up = parent; up; up = up->parent)
        if (up == widget)
            return true;
    return false;
}

void Widget::setZOrder(std::int32_t z)
{
    if (z == zOrder)
        return;
    // The parent is told before zOrder changes, so it gets the new value as z while the widget
    // still holds the old one.
    if (parent)
        parent->onChildZOrderChanged(this, z);
    zOrder = z;
}

void Widget::bringToFront()
{
    if (parent)
        parent->bringToFront(this);
}

void Widget::sendToBack()
{
    if (parent)
        parent->sendToBack(this);
}

void Widget::setFocusable(bool value)
{
    // Read before the change, since focus is judged from the parent chain rather than the flag.
    const bool wasFocused = isFocused();
    focusable = value;
    if (!value && wasFocused && parent)
        parent->setFocusedChild(nullptr);
}

bool Widget::isFocused() const
{
    const Widget* on = this;
    // Focused only if every ancestor's focused child is the one on the path. Example: for A over B
    // over C, C is focused when B's focused child is C and A's is B. A widget with no parent
    // counts as focused.
    for (const Container* up = parent; up; on = up, up = up->getParent())
        if (up->getFocusedChild() != on)
            return false;
    return true;
}

void Widget::requestFocus()
{
    // Each focusable level along the way is made its parent's focused child; non-focusable levels
    // are skipped and the walk goes on upward.
    for (Widget* on = this; on && on->parent; on = on->parent)
        if (on->focusable)
            on->parent->setFocusedChild(on);
}

void Widget::focusInParent()
{
    if (focusable && parent)
        parent->setFocusedChild(this);
}

void Widget::clearParentFocus()
{
    if (parent)
        parent->setFocusedChild(nullptr);
}

void Widget::setVisible(bool value)
{
    if (value == visible)
        return;
    visible = value;
    fireStateEvent(StateEvent::VisibilityChanged);
    invalidateVertices();
}

void Widget::setEnabled(bool value)
{
    if (value == enabled)
        return;
    enabled = value;
    fireStateEvent(StateEvent::EnabledChanged);
}

Renderer* Widget::getRenderer() const
{
    // The nearest own or ancestor renderer wins.
    for (const Widget* on = this; on; on = on->parent)
        if (on->renderer)
            return on->renderer;
    return nullptr;
}

void Widget::setRenderer(Renderer* next)
{
    if (next == renderer)
        return;
    renderer = next;
    // Through the widget's own listener, this marks a repaint as needed.
    fireStateEvent(StateEvent::RendererChanged);
}

void Widget::setSeparateRendering(bool separate)
{
    if (separate == separateRendering)
        return;
    separateRendering = separate;
    repaintNeeded = true;
    // Separation changes always reach the parent, even when a repaint is already pending.
    notifyParent(true);
}

void Widget::updatePieceSeparation()
{
    const bool before = isRenderedSeparately();
    pieceSeparate = std::any_of(pieces.begin(), pieces.end(), [](const auto& piece) { return piece->isSeparateRendering(); });
    // The parent hears only when the combined separate-rendering result actually flips.
    if (isRenderedSeparately() != before)
    {
        repaintNeeded = true;
        notifyParent(true);
    }
}

void Widget::addPiece(std::unique_ptr<Piece> piece)
{
    Piece* added = piece.get();
    pieces.push_back(std::move(piece));
    // Attached after the push, so the piece is already in the list when attach runs.
    added->attach(this);
}

void Widget::repaint()
{
    updateVertices();
    // The flag is cleared after painting, so invalidations made during paint are lost.
    repaintNeeded = false;
}

void Widget::invalidateVertices(bool separationChanged)
{
    // A pending repaint already reported to the parent; only a separation change needs a second
    // notice.
    if (repaintNeeded && !separationChanged)
        return;
    repaintNeeded = true;
    notifyParent(separationChanged);
}

void Widget::invalidatePlacement()
{
    // A pending repaint or placement change has already notified the parent, so it is told once.
    if (repaintNeeded || placementChanged)
        return;
    placementChanged = true;
    notifyParent(false);
}

void Widget::notifyParent(bool separationChanged)
{
    if (parent)
        parent->onChildChanged(this, separationChanged);
}

void Widget::onOwnStateEvent(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::RendererChanged:
        if (!repaintNeeded)
        {
            repaintNeeded = true;
            notifyParent(false);
        }
        break;
    case StateEvent::ParentResized:
        invalidatePlacement();
        break;
    case StateEvent::ApplicationChanged:
        scheduleInvocations();
        break;
    default:
        break;
    }
}

void Widget::invokeLater(std::function<void()> function, std::int32_t priority)
{
    pruneInvocations();
    // A copy of the function stays in the record so it can be run or rescheduled later; the
    // original is moved to the application.
    PendingInvocation record{true, function, priority, {}};
    if (Application* application = getApplication())
    {
        record.awaitingApplication = false;
        record.handle = application->invokeLater(std::move(function), priority);
    }
    invocations.push_back(std::move(record));
}

void Widget::pruneInvocations()
{
    // Records still waiting for an application are kept. Handed-over ones go once their handle has
    // expired or is no longer pending.
    std::erase_if(invocations, [](const PendingInvocation& record) {
        if (record.awaitingApplication)
            return false;
        auto handle = record.handle.lock();
        return !handle || !handle->isPending();
    });
}

void Widget::cancelInvocations()
{
    for (const PendingInvocation& record : invocations)
        if (auto handle = record.handle.lock())
            handle->cancel();
}

void Widget::runInvocations()
{
    // Over a copy: a call may post or prune this widget's invocations.
    const std::vector<PendingInvocation> records = invocations;
    for (const PendingInvocation& record : records)
    {
        // Calls that never reached an application are run directly; the others run through their
        // application handle.
        if (record.awaitingApplication)
            record.function();
        else if (auto handle = record.handle.lock())
            handle->invoke();
    }
}

void Widget::scheduleInvocations()
{
    Application* application = getApplication();
    if (!application)
        return;
    for (PendingInvocation& record : invocations)
    {
        // Records already handed over are skipped, so no call is posted twice.
        if (!record.awaitingApplication)
            continue;
        record.awaitingApplication = false;
        record.handle = application->invokeLater(record.function, record.priority);
    }
}

} // namespace gui3
