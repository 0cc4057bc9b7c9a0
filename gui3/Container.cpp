/*
 * Keeps child widgets in a list ordered by z-order from back to front. Each record owns one
 * consecutive section of the container's own vertex array, so the section of record i starts after
 * the vertex counts of all earlier records. Listeners on the container's own channels route events
 * down: mouse events go to the topmost visible child under the pointer or to the child that
 * captured the button, and key and controller input go to the focused child. updateVertices
 * refills changed sections with transformed, optionally clipped child vertices, and render draws
 * them merged, breaking runs around separately rendered children.
 */
#include "gui3/Container.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <SFML/Graphics/RenderTarget.hpp>

#include "core/Error.hpp"
#include "gui3/render/Clipping.hpp"
#include "gui3/render/DrawableWrapper.hpp"
#include "gui3/render/ScissorGuard.hpp"

namespace gui3
{

namespace
{


// The same event at another position (for the receiving widget's coordinates).
MouseEvent movedTo(const MouseEvent& event, sf::Vector2f position)
{
    MouseEvent copy = event;
    copy.x = position.x;
    copy.y = position.y;
    return copy;
}

MouseEvent plainEvent(std::uint32_t kind, sf::Vector2f position)
{
    // Value-initialised, so a synthesized event carries button 0 and zero in every field it does
    // not set.
    MouseEvent event{};
    event.kind = kind;
    event.x = position.x;
    event.y = position.y;
    return event;
}

MouseEvent buttonEvent(std::uint32_t kind, sf::Vector2f position, std::int32_t button)
{
    MouseEvent event = plainEvent(kind, position);
    event.button = button;
    return event;
}

sf::Vector2f into(const Widget* child, sf::Vector2f position)
{
    // Maps a point in this container's coordinates into the child's local coordinates.
    return child->getParentToLocalTransform().transformPoint(position);
}

} // namespace

MouseMonitor::MouseMonitor(Widget& widget, std::int32_t priority)
    : subscription(widget.addMouseListener([this](const MouseEvent& event) { handleEvent(event); }, AllKinds, priority))
{
}

MouseMonitor::~MouseMonitor() = default;

namespace
{

std::size_t buttonBit(std::int64_t button)
{
    // Bit 0 is reserved for the pointer being inside, so buttons 0 to 5 use bits 1 to 6 (button 2
    // tests bit 3). Any other button throws std::out_of_range, including a press or release of it
    // seen by handleEvent.
    if (button < 0 || button > 5)
        throw std::out_of_range("invalid bitset position");
    return static_cast<std::size_t>(button) + 1;
}

} // namespace

bool MouseMonitor::isButtonPressed(unsigned button) const
{
    return buttons.test(buttonBit(button));
}

void MouseMonitor::handleEvent(const MouseEvent& event)
{
    // Entered and Left set and clear bit 0, presses and releases set and clear the button bits,
    // and moves record the last position.
    switch (event.kind)
    {
    case MouseEvent::ButtonPressed:
        buttons.set(buttonBit(event.button));
        break;
    case MouseEvent::ButtonReleased:
        buttons.reset(buttonBit(event.button));
        break;
    case MouseEvent::Moved:
        position = sf::Vector2f(event.x, event.y);
        break;
    case MouseEvent::Entered:
        buttons.set(0);
        break;
    case MouseEvent::Left:
        buttons.reset(0);
        break;
    default:
        break;
    }
}

// Priority -50 puts the monitor ahead of the routing listeners at priority 0, so routing and
// updateHover read pointer state that already includes the current event.
Container::Container() : monitor(*this, -50)
{
    // The handles are dropped: the listeners live as long as the channels.
    addStateListener([this](const StateEvent& event) { routeState(event); }, AllKinds, 0);
    addMouseListener([this](const MouseEvent& event) { routeMouse(event); }, AllKinds, 0);
    addKeyListener([this](const KeyEvent& event) { forwardKey(event); }, AllKinds, 0);
    addControllerListener([this](const ControllerEvent& event) { forwardController(event); }, AllKinds, 0);
    addUpdateListener([this] { forwardUpdate(); }, 0);
}

Container::~Container()
{
    // Detaching each child empties its section, ends its hover listener and sets its parent to
    // null.
    removeAll();
}

template <typename F> void Container::forEachChild(F&& f)
{
    // Counts nested iterations. The snapshot is dropped only when the outermost loop ends, since
    // an inner loop may still be reading it.
    struct Depth
    {
        Container& c;
        explicit Depth(Container& c) : c(c) { ++c.iterationDepth; }
        ~Depth()
        {
            if (--c.iterationDepth == 0)
                c.snapshot.reset();
        }
    } depth(*this);
    // The size is checked on every step because a callback may add or remove children. The first
    // such change makes a snapshot equal to the list the loop was walking, so index i keeps naming
    // the same child and the loop finishes over the snapshot.
    for (std::size_t i = 0;; ++i)
    {
        Widget* child;
        if (snapshot)
        {
            if (i >= snapshot->size())
                break;
            child = (*snapshot)[i];
        }
        else
        {
            if (i >= children.size())
                break;
            child = children[i].widget;
        }
        f(child);
    }
}

void Container::keepSnapshot()
{
    // Outside an iteration a change needs no copy, and later changes must keep the first snapshot,
    // which the running loops are indexing.
    if (iterationDepth == 0 || snapshot)
        return;
    snapshot.emplace();
    snapshot->reserve(children.size());
    for (const ChildRecord& record : children)
        snapshot->push_back(record.widget);
}

bool Container::add(Widget* widget)
{
    // Rejects null, the container itself, a present child and any ancestor of this container,
    // which would make a cycle. A widget held by another container is taken out of it first.
    if (!widget || widget == this || hasChild(widget) || isDescendantOf(widget))
        return false;
    if (Container* previous = widget->getParent())
        previous->remove(widget);

    // Hover depends on child geometry, so a move, resize, transform or visibility change of any
    // child replays the pointer position.
    auto subscription = widget->addStateListener(
        [this](const StateEvent& event) {
            if (event.kind == StateEvent::Moved || event.kind == StateEvent::Resized ||
                event.kind == StateEvent::Transformed || event.kind == StateEvent::VisibilityChanged)
                updateHover();
        },
        AllKinds, 0);
    // Taken before the push, so a running forEachChild does not visit the new child.
    keepSnapshot();
    children.push_back(ChildRecord{widget, 0, false, subscription});

    widget->setParent(this);
    widget->invalidateVertices(true);

    // Last among the children before it whose z-order is at most its own.
    std::size_t index = indexOf(widget);
    if (index == npos) // a listener took it away again
        return true;
    // upper_bound over the earlier children finds the first one with a higher z-order, and the new
    // child goes there, after any child of equal z. With z-orders 0, 0, 2 and a new child of z 1
    // at index 3, the bound is 2, and moveChild(3, 2) gives 0, 0, 1, 2.
    std::int32_t z = widget->getZOrder();
    auto end = children.begin() + static_cast<std::ptrdiff_t>(index);
    auto at = std::upper_bound(children.begin(), end, z,
                               [](std::int32_t value, const ChildRecord& r) { return value < r.widget->getZOrder(); });
    moveChild(index, static_cast<std::size_t>(at - children.begin()));
    return true;
}

bool Container::remove(Widget* widget)
{
    std::size_t index = indexOf(widget);
    if (index == npos)
        return false;

    // Dropping the hover, capture and focus references keeps routing from reaching a detached
    // widget.
    if (hoveredChild == widget)
        hoveredChild = nullptr;
    for (Widget*& pressed : pressedChildren)
        if (pressed == widget)
            pressed = nullptr;
    if (focusedChild == widget)
        focusedChild = nullptr;

    ChildRecord& record = children[index];
    // The child stops counting as separate; separate rendering stays on only while forced or while
    // another child is separate.
    if (record.separate)
    {
        record.separate = false;
        --separateCount;
        setSeparateRendering(forcedSeparate || separateCount != 0);
    }
    // The section is emptied while the index still gives its start; after the erase, the later
    // sections would no longer line up with their records.
    resizeVertexSection(getVertices(), sectionStart(index), record.vertexCount, 0);
    record.vertexCount = 0;
    // The hover listener must not keep firing into this container once the child has left.
    record.subscription.unsubscribe();
    keepSnapshot();
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    // The merged copy in this container's own parent still holds the child's triangles.
    invalidateVertices();

    // The pointer may now be over another child, which then gets Entered.
    updateHover();
    // The parent is cleared last, once the container's records no longer mention the child.
    widget->setParent(nullptr);
    return true;
}

void Container::removeAll()
{
    // Removing from the back means no remaining section start shifts.
    while (!children.empty())
        remove(children.back().widget);
}

std::size_t Container::sectionStart(std::size_t index) const
{
    // Sums the vertex counts of the earlier records: counts 6, 12, 3 give record 2 a start of 18.
    // The cost is linear in the index.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i)
        start += children[i].vertexCount;
    return start;
}

void Container::moveChild(std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    if (from >= children.size() || to >= children.size())
        throw Error("Invalid widget move");

    // The vertex sections are rotated along with the records, so each record keeps lining up with
    // its section. With counts 6, 12, 3 and a move from 0 to 2, the range 0 to 21 is rotated at 6,
    // giving sections 12, 3, 6, and the records become 1, 2, 0.
    std::size_t count = children[from].vertexCount;
    if (count > 0)
    {
        auto& vertices = getVertices();
        std::size_t fromStart = sectionStart(from);
        if (from < to)
        {
            std::size_t end = sectionStart(to) + children[to].vertexCount;
            rotateVertexSections(vertices, fromStart, fromStart + count, end);
        }
        else
        {
            // Moving backwards, the section is rotated down so it starts where the target record's
            // section started.
            std::size_t toStart = sectionStart(to);
            rotateVertexSections(vertices, toStart, fromStart, fromStart + count);
        }
    }
    auto base = children.begin();
    if (from < to)
        std::rotate(base + static_cast<std::ptrdiff_t>(from), base + static_cast<std::ptrdiff_t>(from) + 1,
                    base + static_cast<std::ptrdiff_t>(to) + 1);
    else
        std::rotate(base + static_cast<std::ptrdiff_t>(to), base + static_cast<std::ptrdiff_t>(from),
                    base + static_cast<std::ptrdiff_t>(from) + 1);
    // A new order can change the topmost child under the pointer and the order of the merged
    // vertices.
    updateHover();
    invalidateVertices();
}

void Container::placeAt(std::size_t index, std::size_t insertion)
{
    // insertion is a slot in the list before the child is taken out. When the child sits before
    // that slot, the slot shifts down by one: index 1 and insertion 4 move it to 3.
    moveChild(index, index < insertion ? insertion - 1 : insertion);
}

void Container::bringToFront(Widget* child)
{
    std::size_t index = indexOf(child);
    if (index == npos)
        return;
    std::int32_t z = child->getZOrder();
    // Takes the slot after the last child whose z-order is at most the child's own, making it the
    // frontmost of its z-order. With z-orders 0, 1, 1, 2 and the child at index 1, the slot is 3
    // and the move goes to 2.
    auto at = std::upper_bound(children.begin(), children.end(), z,
                               [](std::int32_t value, const ChildRecord& r) { return value < r.widget->getZOrder(); });
    placeAt(index, static_cast<std::size_t>(at - children.begin()));
}

void Container::sendToBack(Widget* child)
{
    std::size_t index = indexOf(child);
    if (index == npos)
        return;
    std::int32_t z = child->getZOrder();
    // Takes the first slot whose z-order is not below the child's own, making it the rearmost of
    // its z-order. With z-orders 0, 1, 1, 2 and the child at index 2, the slot is 1 and the move
    // goes to 1.
    auto at = std::lower_bound(children.begin(), children.end(), z,
                               [](const ChildRecord& r, std::int32_t value) { return r.widget->getZOrder() < value; });
    placeAt(index, static_cast<std::size_t>(at - children.begin()));
}

void Container::onChildZOrderChanged(Widget* child, std::int32_t zOrder)
{
    std::size_t index = indexOf(child);
    if (index == npos)
        return;
    // Places the child after every child whose z-order is at most the new value, as add does.
    auto at = std::upper_bound(children.begin(), children.end(), zOrder,
                               [](std::int32_t value, const ChildRecord& r) { return value < r.widget->getZOrder(); });
    placeAt(index, static_cast<std::size_t>(at - children.begin()));
}

std::vector<Widget*> Container::getChildren() const
{
    std::vector<Widget*> list;
    list.reserve(children.size());
    for (const ChildRecord& record : children)
        list.push_back(record.widget);
    return list;
}

std::size_t Container::indexOf(const Widget* child) const
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].widget == child)
            return i;
    return npos;
}

bool Container::hasChild(const Widget* child) const
{
    return indexOf(child) != npos;
}

std::size_t Container::getChildVertexOffset(const Widget* child) const
{
    std::size_t index = indexOf(child);
    // A widget that is not a child reports offset 0 here and count 0 below.
    return index == npos ? 0 : sectionStart(index);
}

std::size_t Container::getChildVertexCount(const Widget* child) const
{
    std::size_t index = indexOf(child);
    return index == npos ? 0 : children[index].vertexCount;
}

void Container::setFocusedChild(Widget* child)
{
    if (child == focusedChild)
        return;
    Widget* previous = focusedChild;
    focusedChild = child;
    // The choice is stored even while the container lacks focus, and FocusLost and FocusGained
    // fire only when it has focus. routeState later passes the container's FocusGained on to the
    // stored child.
    if (!isFocused())
        return;
    if (previous)
        previous->fireStateEvent(StateEvent::FocusLost);
    if (child)
        child->fireStateEvent(StateEvent::FocusGained);
}

Widget* Container::getPressedChild(unsigned button) const
{
    // Buttons past the end of the list have no capture.
    return button < pressedChildren.size() ? pressedChildren[button] : nullptr;
}

void Container::setPressedChild(unsigned button, Widget* child)
{
    if (!child)
    {
        if (button < pressedChildren.size())
            pressedChildren[button] = nullptr;
        // Trailing empty slots are trimmed, so the list is only as long as the highest captured
        // button plus one.
        while (!pressedChildren.empty() && !pressedChildren.back())
            pressedChildren.pop_back();
        return;
    }
    // Only a current child can capture a button.
    if (child->getParent() != this)
        return;
    // The list grows with empty slots: capturing button 3 in an empty list gives four slots.
    if (button >= pressedChildren.size())
        pressedChildren.resize(button + 1, nullptr);
    pressedChildren[button] = child;
}

void Container::updateHover()
{
    // Replays a Moved at the last pointer position, so hover, Left and Entered follow a change of
    // layout or order. This is skipped when the pointer is outside and no button is held.
    if (monitor.isMouseOver() || monitor.isAnyButtonPressed())
        routeMouse(plainEvent(MouseEvent::Moved, monitor.getPosition()));
}

void Container::setClippingEnabled(bool enabled)
{
    if (enabled == clipping)
        return;
    clipping = enabled;
    // Every section has to be recopied with or without clipping, not only the sections of changed
    // children.
    rebuildAll = true;
    invalidateVertices();
}

void Container::setSeparateRenderingForced(bool forced)
{
    if (forced == forcedSeparate)
        return;
    forcedSeparate = forced;
    if (forced)
        rebuildAll = true;
    // Separate rendering stays on while it is forced or while any child is separate.
    setSeparateRendering(forcedSeparate || separateCount != 0);
    invalidateVertices();
}

void Container::onChildChanged(Widget* child, bool separationChanged)
{
    if (separationChanged)
    {
        std::size_t index = indexOf(child);
        if (index == npos)
            return;
        setChildSeparate(index, child->isRenderedSeparately());
    }
    invalidateVertices();
}

void Container::setChildSeparate(std::size_t index, bool separate)
{
    // at() throws std::out_of_range for an index past the end. separateCount moves only when the
    // flag actually changes, so repeating a value keeps the count right.
    ChildRecord& record = children.at(index);
    if (record.separate != separate)
    {
        record.separate = separate;
        if (separate)
            ++separateCount;
        else
            --separateCount;
    }
    setSeparateRendering(forcedSeparate || separateCount != 0);
}

void Container::routeState(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::Resized:
        // Children hear of the container's resize as ParentResized.
        forEachChild([](Widget* child) { child->fireStateEvent(StateEvent::ParentResized); });
        break;
    case StateEvent::FocusGained:
    case StateEvent::FocusLost:
        // Focus events pass only to the focused child, so they go down a single chain of widgets.
        if (focusedChild)
            focusedChild->fireStateEvent(event.kind);
        break;
    case StateEvent::RendererChanged:
        forEachChild([&](Widget* child) {
            // A child with its own renderer is not affected by a change of the inherited one.
            if (!child->getOwnRenderer())
                child->fireStateEvent(event.kind);
        });
        break;
    case StateEvent::ResourceManagerChanged:
    case StateEvent::ApplicationChanged:
    case StateEvent::ConfigChanged:
    case StateEvent::InterfaceClosing:
        forEachChild([&](Widget* child) { child->fireStateEvent(event.kind); });
        break;
    default:
        break;
    }
}

void Container::routeMouse(const MouseEvent& event)
{
    // In this container's coordinates.
    const sf::Vector2f position(event.x, event.y);
    switch (event.kind)
    {
    case MouseEvent::ButtonPressed:
    case MouseEvent::ButtonReleased:
    case MouseEvent::Moved:
    case MouseEvent::HorizontalWheel:
    case MouseEvent::VerticalWheel:
        break;
    case MouseEvent::Left:
        // Leaving the container also leaves the hovered child, which gets Left at the pointer
        // mapped into it.
        if (hoveredChild)
        {
            Widget* left = std::exchange(hoveredChild, nullptr);
            left->fireMouseEvent(plainEvent(MouseEvent::Left, into(left, position)));
        }
        return;
    default: // Click and Entered: the children get their own
        return;
    }

    // The topmost visible child under the pointer.
    Widget* target = nullptr;
    sf::Vector2f local;
    // Later records are drawn over earlier ones, so the search runs from the back and stops at the
    // first visible child containing the point.
    for (std::size_t i = children.size(); i-- > 0;)
    {
        Widget* child = children[i].widget;
        sf::Vector2f mapped = into(child, position);
        if (child->isVisible() && child->contains(mapped))
        {
            target = child;
            local = mapped;
            break;
        }
    }

    if (event.kind == MouseEvent::ButtonReleased)
    {
        // Only the child that captured the button hears of its release.
        unsigned button = static_cast<unsigned>(event.button);
        Widget* captured = getPressedChild(button);
        // A release of a button that no child captured goes nowhere.
        if (!captured)
            return;
        sf::Vector2f mapped = into(captured, position);
        captured->fireMouseEvent(buttonEvent(MouseEvent::ButtonReleased, mapped, event.button));
        // The Released event reaches the capturing child wherever the pointer is, but a Click
        // follows only when the pointer is still over that child.
        if (captured == target)
            captured->fireMouseEvent(buttonEvent(MouseEvent::Click, mapped, event.button));
        setPressedChild(button, nullptr);
        return;
    }

    bool entered = false;
    // Hover changes only on moves. The old child gets Left first, and the new one gets Entered
    // after the Moved itself.
    if (event.kind == MouseEvent::Moved && target != hoveredChild)
    {
        if (hoveredChild)
            hoveredChild->fireMouseEvent(plainEvent(MouseEvent::Left, into(hoveredChild, position)));
        hoveredChild = target;
        entered = true;
    }
    if (target)
    {
        if (event.kind == MouseEvent::ButtonPressed)
        {
            // A press captures that button for the target. A left press also raises the target to
            // the front of its z-order and focuses it within this container.
            setPressedChild(static_cast<unsigned>(event.button), target);
            if (event.button == 0)
            {
                target->bringToFront();
                target->focusInParent();
            }
        }
        MouseEvent routed = movedTo(event, local);
        // A routed move always carries button 0.
        if (event.kind == MouseEvent::Moved)
            routed.button = 0;
        // Presses, moves and wheel turns reach the target in its own coordinates; with no target
        // they stop here.
        target->fireMouseEvent(routed);
        if (entered)
            target->fireMouseEvent(plainEvent(MouseEvent::Entered, local));
    }
    if (event.kind == MouseEvent::Moved)
    {
        // A captured child follows the drag outside itself.
        for (std::size_t b = 0; b < pressedChildren.size(); ++b)
        {
            Widget* captured = pressedChildren[b];
            // The target already got this move.
            if (captured && captured != target)
                captured->fireMouseEvent(plainEvent(MouseEvent::Moved, into(captured, position)));
        }
    }
}

void Container::forwardKey(const KeyEvent& event)
{
    // Without a focused child, key events stop at the container.
    if (focusedChild)
        focusedChild->fireKeyEvent(event);
}

void Container::forwardController(const ControllerEvent& event)
{
    if (focusedChild)
        focusedChild->fireControllerEvent(event);
}

void Container::forwardUpdate()
{
    // Goes through forEachChild, so a child's update may add or remove children while the walk
    // continues over the snapshot.
    forEachChild([](Widget* child) { child->fireUpdate(); });
}

void Container::updateVertices()
{
    // A hidden container leaves its sections and rebuildAll as they are until it is shown again.
    if (!isVisible())
        return;
    auto& vertices = getVertices();
    const sf::FloatRect bounds(0.f, 0.f, getSize().x, getSize().y);
    // start is the running offset of the current record's section.
    std::size_t start = 0;
    for (ChildRecord& record : children)
    {
        Widget* child = record.widget;
        bool changed = child->needsUpdate();
        // A pending repaint runs first, so the vertices copied below are current.
        if (child->needsRepaint())
            child->repaint();
        // An unchanged child keeps its section, and only the offset advances.
        if (changed || rebuildAll)
        {
            child->clearPlacementChanged();
            // Hidden and separately rendered children get an empty section; render draws the
            // separate ones itself.
            if (child->isVisible() && !child->isRenderedSeparately())
            {
                const sf::Transform& transform = child->getLocalToParentTransform();
                const auto& source = child->getVertices();
                if (clipping)
                {
                    // Clipping needs the vertices in container coordinates, so a copy is
                    // transformed before clipTriangles cuts it to the container's area. The
                    // section then takes the clipped count, which can differ from the child's.
                    std::vector<sf::Vertex> clipped(source.begin(), source.end());
                    for (sf::Vertex& vertex : clipped)
                        vertex.position = transform.transformPoint(vertex.position);
                    clipTriangles(clipped, bounds);
                    resizeVertexSection(vertices, start, record.vertexCount, clipped.size());
                    std::copy(clipped.begin(), clipped.end(), vertices.begin() + static_cast<std::ptrdiff_t>(start));
                    record.vertexCount = clipped.size();
                }
                else
                {
                    // Without clipping, the vertices are copied first and then transformed in
                    // place within the section.
                    resizeVertexSection(vertices, start, record.vertexCount, source.size());
                    std::copy(source.begin(), source.end(), vertices.begin() + static_cast<std::ptrdiff_t>(start));
                    record.vertexCount = source.size();
                    transformVertexSection(vertices, start, record.vertexCount, transform);
                }
            }
            else
            {
                resizeVertexSection(vertices, start, record.vertexCount, 0);
                record.vertexCount = 0;
            }
        }
        start += record.vertexCount;
    }
    rebuildAll = false;
}

void Container::render(sf::RenderTarget& target, sf::RenderStates states)
{
    const auto& vertices = getVertices();
    // With no separate child, all vertices go out in one draw call.
    if (separateCount == 0)
    {
        target.draw(vertices.data(), vertices.size(), sf::Triangles, states);
        return;
    }

    sf::IntRect scissor;
    if (clipping)
    {
        // The container's bounds on the target, rounded to whole pixels.
        sf::FloatRect clip = states.transform.transformRect(sf::FloatRect(0.f, 0.f, getSize().x, getSize().y));
        // Each edge is rounded to the nearest pixel boundary: a left edge of 10.3 gives 10 and a
        // right edge of 60.7 gives 61, so the scissor is 51 wide.
        int left = static_cast<int>(std::ceil(clip.left - 0.5f));
        int top = static_cast<int>(std::ceil(clip.top - 0.5f));
        int right = static_cast<int>(std::floor(clip.left + clip.width + 0.5f));
        int bottom = static_cast<int>(std::floor(clip.top + clip.height + 0.5f));
        scissor = sf::IntRect(left, top, right - left, bottom - top);
    }

    std::size_t start = 0, end = 0;
    for (const ChildRecord& record : children)
    {
        Widget* child = record.widget;
        if (!child->isVisible())
            continue;
        // Merged children extend the pending run. Separate children have empty sections, so each
        // run is contiguous in the array.
        if (!record.separate)
        {
            end += record.vertexCount;
            continue;
        }
        // The pending run is flushed before the separate child, so the drawing order follows the
        // child order.
        target.draw(vertices.data() + start, end - start, sf::Triangles, states);
        sf::RenderStates childStates = states;
        // The child's own transform is applied inside the container's.
        childStates.transform = states.transform * child->getLocalToParentTransform();
        if (!clipping)
            child->render(target, childStates);
        else
            drawClipped(DrawableWrapper([child](sf::RenderTarget& t, sf::RenderStates s) { child->render(t, s); }),
                        target, childStates, scissor);
        start = end;
    }
    // Flushes the vertices that follow the last separate child.
    target.draw(vertices.data() + start, end - start, sf::Triangles, states);
}

} // namespace gui3
