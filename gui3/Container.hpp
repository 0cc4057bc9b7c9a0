#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "gui3/Widget.hpp"

namespace gui3
{

// A widget that holds child widgets (not owned: plain pointers), ordered by ascending z-order,
// earlier children below. It forwards the update channel and subtree-wide state changes to its
// children, key and controller events to its focused child, and takes its children's change
// notices.
class Container : public Widget
{
public:
    Container();
    ~Container() override;

    // False when the widget is already a child, or is this container or one of its ancestors.
    bool add(Widget* widget);
    bool remove(Widget* widget);
    void removeAll();
    // Throws Error "Invalid widget move" when an index is out of range (unless from == to).
    void moveChild(std::size_t from, std::size_t to);
    void bringToFront(Widget* child);
    void sendToBack(Widget* child);
    void onChildZOrderChanged(Widget* child, std::int32_t z);

    std::vector<Widget*> getChildren() const;
    std::size_t indexOf(const Widget* child) const;
    bool hasChild(const Widget* child) const { return indexOf(child) != npos; }
    std::size_t getChildVertexOffset(const Widget* child) const;
    std::size_t getChildVertexCount(const Widget* child) const;

    void setFocusedChild(Widget* child);
    Widget* getFocusedChild() const { return focusedChild; }

    void onChildChanged(Widget* child, bool separationChanged);
    void setChildSeparate(std::size_t index, bool separate);
    bool isSeparateRenderingForced() const { return forcedSeparate; }

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    struct Child
    {
        Widget* widget;
        std::size_t vertexCount;
        bool separate;
        StateChannel::Subscription subscription;
    };

    // Visits the children as they were when the first change during the visit happened.
    template <typename Visit>
    void forEachChild(Visit visit);
    void takeSnapshot();
    void placeByZOrder(std::size_t index, std::int32_t z, bool beforeEquals, std::size_t searchCount);
    void onOwnStateEvent(const StateEvent& event);

    std::vector<Child> children;
    std::optional<std::vector<Widget*>> snapshot;
    std::int32_t iterationDepth = 0;
    Widget* focusedChild = nullptr;
    std::size_t separateCount = 0;
    bool forcedSeparate = false;
};

} // namespace gui3
