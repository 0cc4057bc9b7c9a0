#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <SFML/System/Vector2.hpp>

#include "gui3/Widget.hpp"

namespace gui3
{

// The mouse state of one widget as its mouse channel reports it: whether the pointer is inside
// (between Entered and Left), which buttons are held (pressed and not yet released to it) and
// where the pointer last moved, in the widget's coordinates. The listener goes with the monitor.
class MouseMonitor
{
public:
    MouseMonitor(Widget& widget, std::int32_t priority);
    ~MouseMonitor();
    MouseMonitor(const MouseMonitor&) = delete;
    MouseMonitor& operator=(const MouseMonitor&) = delete;

    void handleEvent(const MouseEvent& event);

    bool isMouseOver() const { return buttons.test(0); }
    // Buttons 0 to 5; a larger one throws std::out_of_range "invalid bitset position" (so does
    // an event for one).
    bool isButtonPressed(unsigned button) const;
    bool isAnyButtonPressed() const { return (buttons >> 1).any(); }
    sf::Vector2f getPosition() const { return position; }

private:
    // Bit 0: pointer inside; bit b + 1: button b held.
    std::bitset<7> buttons;
    sf::Vector2f position;
    Widget::MouseChannel::ScopedSubscription subscription;
};

// A widget holding child widgets (not owned: panels own theirs). It routes mouse events to the
// child under the pointer, with capture of pressed buttons and synthesised Entered, Left and
// Click events; key and controller events to its focused child; selected state events down the
// tree; and the update channel to every child, depth first.
//
// It merges its children's vertices, moved into its own coordinates and clipped to its
// rectangle, into its own vertex array, one section per child in child order, so a window's
// whole GUI is one draw call. Children that draw themselves (separately rendered ones) are drawn
// between the merged runs, under a scissor of the container's bounds.
//
// Children are kept in ascending z-order: later children are drawn on top and hit first. Any
// listener may add, remove, reorder or refocus children while the container routes or iterates:
// an iteration that sees the list change goes on over the list as it was (so a removed child
// must stay alive until the iteration ends; panels defer its release).
class Container : public Widget
{
public:
    Container();
    ~Container() override;

    // False for a child already here, the container itself or one of its ancestors; otherwise
    // takes the widget from its previous parent, attaches it and places it last among the
    // children of its z-order.
    bool add(Widget* widget);
    // False for a widget that is not a child. Its hover, capture and focus go without events.
    bool remove(Widget* widget);
    // Every child, the last first.
    void removeAll();

    // Moves a child record, the others keeping their order. Equal indices do nothing; an index
    // out of range throws Error "Invalid widget move".
    void moveChild(std::size_t from, std::size_t to);
    // Last (on top) among the children of its z-order, or first; non-children are ignored.
    void bringToFront(Widget* child);
    void sendToBack(Widget* child);
    // Called by Widget::setZOrder before the value changes: places the child last among the
    // children whose z-order is at most the new one.
    void onChildZOrderChanged(Widget* child, std::int32_t zOrder);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::vector<Widget*> getChildren() const;
    // npos for a widget that is not a child.
    std::size_t indexOf(const Widget* child) const;
    bool hasChild(const Widget* child) const;
    std::size_t getChildVertexOffset(const Widget* child) const;
    std::size_t getChildVertexCount(const Widget* child) const;

    // Focus moves without events unless the container itself is focused: then the previous
    // child gets FocusLost and the new one FocusGained.
    void setFocusedChild(Widget* child);
    Widget* getFocusedChild() const { return focusedChild; }
    Widget* getHoveredChild() const { return hoveredChild; }
    Widget* getPressedChild(unsigned button) const;
    // Null clears the button's capture; only a child of this container can capture.
    void setPressedChild(unsigned button, Widget* child);

    // Re-runs the hit test at the pointer's last position when the pointer is inside or a
    // button is held, so hover and capture follow layout changes.
    void updateHover();

    void setClippingEnabled(bool enabled);
    bool isClippingEnabled() const { return clipping; }
    void setSeparateRenderingForced(bool forced);
    bool isSeparateRenderingForced() const { return forcedSeparate; }

    const MouseMonitor& getMouseMonitor() const { return monitor; }

    // Called by the widget base when a child changed (and with the flag set, when its separate
    // rendering may have changed).
    void onChildChanged(Widget* child, bool separationChanged);
    void setChildSeparate(std::size_t index, bool separate);

    void render(sf::RenderTarget& target, sf::RenderStates states) override;
    void updateVertices() override;

private:
    struct ChildRecord
    {
        Widget* widget;
        std::size_t vertexCount;
        bool separate;
        Widget::StateChannel::Subscription subscription;
    };

    void routeState(const StateEvent& event);
    void routeMouse(const MouseEvent& event);
    void forwardKey(const KeyEvent& event);
    void forwardController(const ControllerEvent& event);
    void forwardUpdate();

    // Calls f on every child, over the list as it was when an iteration first changed it.
    template <typename F> void forEachChild(F&& f);
    // Before any change of the child list.
    void keepSnapshot();
    void placeAt(std::size_t index, std::size_t insertion);
    std::size_t sectionStart(std::size_t index) const;

    std::vector<ChildRecord> children;
    std::optional<std::vector<Widget*>> snapshot;
    std::int32_t iterationDepth = 0;
    MouseMonitor monitor;
    Widget* hoveredChild = nullptr;
    std::vector<Widget*> pressedChildren;
    Widget* focusedChild = nullptr;
    std::size_t separateCount = 0;
    bool clipping = true;
    bool rebuildAll = true;
    bool forcedSeparate = false;
};

} // namespace gui3
