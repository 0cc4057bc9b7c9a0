#include "gui3/Container.hpp"

#include <algorithm>

#include "core/Error.hpp"

namespace gui3
{

namespace
{

// Keeps the iteration count right when a visited child throws.
struct IterationScope
{
    std::int32_t& depth;
    std::optional<std::vector<Widget*>>& snapshot;
    IterationScope(std::int32_t& depth, std::optional<std::vector<Widget*>>& snapshot) : depth(depth), snapshot(snapshot)
    {
        ++depth;
    }
    ~IterationScope()
    {
        if (--depth == 0)
            snapshot.reset();
    }
};

} // namespace

Container::Container()
{
    addStateListener([this](const StateEvent& event) { onOwnStateEvent(event); }, AllKinds, 0);
    addKeyListener([this](const KeyEvent& event) {
        if (focusedChild)
            focusedChild->fireKeyEvent(event);
    }, AllKinds, 0);
    addControllerListener([this](const ControllerEvent& event) {
        if (focusedChild)
            focusedChild->fireControllerEvent(event);
    }, AllKinds, 0);
    addUpdateListener([this] { forEachChild([](Widget* child) { child->fireUpdate(); }); }, 0);
}

Container::~Container()
{
    removeAll();
}

template <typename Visit>
void Container::forEachChild(Visit visit)
{
    IterationScope scope(iterationDepth, snapshot);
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
        visit(child);
    }
}

void Container::takeSnapshot()
{
    if (iterationDepth == 0 || snapshot)
        return;
    std::vector<Widget*> widgets;
    widgets.reserve(children.size());
    for (const Child& child : children)
        widgets.push_back(child.widget);
    snapshot = std::move(widgets);
}

bool Container::add(Widget* widget)
{
    if (!widget || widget == this || hasChild(widget) || isDescendantOf(widget))
        return false;
    if (Container* previous = widget->getParent())
        previous->remove(widget);
    takeSnapshot();
    children.push_back(Child{widget, 0, false, {}});
    widget->setParent(this);
    widget->invalidateVertices(true);
    // Among the children before it: after the last one of lower or equal z-order.
    const std::size_t index = indexOf(widget);
    if (index != npos)
        placeByZOrder(index, widget->getZOrder(), false, index);
    return true;
}

bool Container::remove(Widget* widget)
{
    const std::size_t index = indexOf(widget);
    if (index == npos)
        return false;
    if (focusedChild == widget)
        focusedChild = nullptr;
    if (children[index].separate)
    {
        children[index].separate = false;
        --separateCount;
        setSeparateRendering(forcedSeparate || separateCount != 0);
    }
    resizeVertexSection(getVertices(), getChildVertexOffset(widget), children[index].vertexCount, 0);
    children[index].subscription.unsubscribe();
    takeSnapshot();
    children.erase(children.begin() + static_cast<std::ptrdiff_t>(index));
    widget->setParent(nullptr);
    return true;
}

void Container::removeAll()
{
    while (!children.empty())
        remove(children.back().widget);
}

void Container::moveChild(std::size_t from, std::size_t to)
{
    if (from == to)
        return;
    if (from >= children.size() || to >= children.size())
        throw Error("Invalid widget move");
    const std::size_t count = children[from].vertexCount;
    if (count > 0)
    {
        const std::size_t start = getChildVertexOffset(children[from].widget);
        if (from < to)
        {
            const std::size_t end = getChildVertexOffset(children[to].widget) + children[to].vertexCount;
            rotateVertexSections(getVertices(), start, start + count, end);
        }
        else
        {
            const std::size_t begin = getChildVertexOffset(children[to].widget);
            rotateVertexSections(getVertices(), begin, start, start + count);
        }
    }
    if (from < to)
        std::rotate(children.begin() + from, children.begin() + from + 1, children.begin() + to + 1);
    else
        std::rotate(children.begin() + to, children.begin() + from, children.begin() + from + 1);
    invalidateVertices();
}

void Container::placeByZOrder(std::size_t index, std::int32_t z, bool beforeEquals, std::size_t searchCount)
{
    const auto first = children.begin();
    const auto last = first + static_cast<std::ptrdiff_t>(searchCount);
    const auto at = beforeEquals
                        ? std::lower_bound(first, last, z, [](const Child& c, std::int32_t v) { return c.widget->getZOrder() < v; })
                        : std::upper_bound(first, last, z, [](std::int32_t v, const Child& c) { return v < c.widget->getZOrder(); });
    const std::size_t k = static_cast<std::size_t>(at - first);
    moveChild(index, index < k ? k - 1 : k);
}

void Container::bringToFront(Widget* child)
{
    const std::size_t index = indexOf(child);
    if (index != npos)
        placeByZOrder(index, child->getZOrder(), false, children.size());
}

void Container::sendToBack(Widget* child)
{
    const std::size_t index = indexOf(child);
    if (index != npos)
        placeByZOrder(index, child->getZOrder(), true, children.size());
}

void Container::onChildZOrderChanged(Widget* child, std::int32_t z)
{
    const std::size_t index = indexOf(child);
    if (index != npos)
        placeByZOrder(index, z, false, children.size());
}

std::vector<Widget*> Container::getChildren() const
{
    std::vector<Widget*> widgets;
    widgets.reserve(children.size());
    for (const Child& child : children)
        widgets.push_back(child.widget);
    return widgets;
}

std::size_t Container::indexOf(const Widget* child) const
{
    for (std::size_t i = 0; i < children.size(); ++i)
        if (children[i].widget == child)
            return i;
    return npos;
}

std::size_t Container::getChildVertexOffset(const Widget* child) const
{
    std::size_t offset = 0;
    for (const Child& record : children)
    {
        if (record.widget == child)
            return offset;
        offset += record.vertexCount;
    }
    return 0;
}

std::size_t Container::getChildVertexCount(const Widget* child) const
{
    const std::size_t index = indexOf(child);
    return index == npos ? 0 : children[index].vertexCount;
}

void Container::setFocusedChild(Widget* child)
{
    if (child == focusedChild)
        return;
    Widget* previous = focusedChild;
    focusedChild = child;
    if (!isFocused())
        return;
    if (previous)
        previous->fireStateEvent(StateEvent::FocusLost);
    if (child)
        child->fireStateEvent(StateEvent::FocusGained);
}

void Container::onChildChanged(Widget* child, bool separationChanged)
{
    if (separationChanged)
    {
        const std::size_t index = indexOf(child);
        if (index == npos)
            return;
        setChildSeparate(index, child->isRenderedSeparately());
    }
    invalidateVertices();
}

void Container::setChildSeparate(std::size_t index, bool separate)
{
    Child& record = children.at(index);
    if (record.separate != separate)
    {
        record.separate = separate;
        separate ? ++separateCount : --separateCount;
    }
    setSeparateRendering(forcedSeparate || separateCount != 0);
}

void Container::onOwnStateEvent(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::Resized:
        forEachChild([](Widget* child) { child->fireStateEvent(StateEvent::ParentResized); });
        break;
    case StateEvent::FocusGained:
    case StateEvent::FocusLost:
        if (focusedChild)
            focusedChild->fireStateEvent(event.kind);
        break;
    case StateEvent::RendererChanged:
        forEachChild([&](Widget* child) {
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

} // namespace gui3
