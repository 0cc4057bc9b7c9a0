/*
 * Implements the floating window as a container of six members, all laid out from style settings
 * read from the configuration at each use. Changing the window's position or size raises its own
 * state events, which the window turns into title-bar placement, clamping into the parent and a
 * fresh layout of the members. Mouse input flows two ways. The title bar starts a drag, and a
 * listener it keeps on the window's parent moves the window. The resize overlay records the
 * starting geometry on a press and recomputes the size on each move by converting to content size,
 * applying the aspect rule and limits, and converting back. Maximising saves the rect in savedRect
 * and fits the window to the parent until it is restored.
 */
#include "gui3/Window.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/pieces/Text.hpp"
#include "gui3/res/ResourceManager.hpp"

namespace gui3
{

namespace
{

// Configuration keys for every window style length and for the title bar colour.
struct WindowKeys
{
    cfg::TypedKey<double> titleBarHeight{"gui.widgets.window.titleBar.height"};
    cfg::TypedKey<double> margin{"gui.widgets.window.margin"};
    cfg::TypedKey<double> overlap{"gui.widgets.window.overlap"};
    cfg::TypedKey<double> resizeMargin{"gui.widgets.window.resizeMargin"};
    cfg::TypedKey<double> visibilityThreshold{"gui.widgets.window.visibilityThreshold"};
    cfg::ColorKey titleBarColor{"gui.widgets.window.titleBar.color"};
};

// A function-local static, so it is built on the first call.
const WindowKeys& windowKeys()
{
    static const WindowKeys instance;
    return instance;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const WindowKeys& windowKeysAtStart = windowKeys();

// Narrows the double setting to float. It is read on every call, so new configuration values apply
// at the next layout or paint.
float setting(const Widget& widget, const cfg::TypedKey<double>& key)
{
    return static_cast<float>(widget.getConfig().getDouble(key));
}

// The linear part of a transform applied to a vector.
sf::Vector2f transformVector(const sf::Transform& transform, sf::Vector2f vector)
{
    // Subtracting the image of the origin drops the translation. For example, under translate(5,
    // 0) then scale 2, (1, 0) maps to (7, 0), minus (5, 0) gives (2, 0).
    return transform.transformPoint(vector) - transform.transformPoint(0, 0);
}

float length(sf::Vector2f v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

// Example: aspect (16, 9) in a 100 by 100 area gives ratio 1.78 and a size of 100 by 56.25, which
// fits; it is centred at top 21.875. Aspect (1, 2) gives 100 by 200, which is too tall, so it
// becomes 50 by 100 at left 25.
sf::FloatRect fitToAspect(sf::Vector2f aspect, sf::FloatRect area)
{
    // Guards the divisions by aspect.y and by the ratio.
    if (aspect.x == 0 || aspect.y == 0 || area.width == 0 || area.height == 0)
        return {};
    const float ratio = aspect.x / aspect.y;
    sf::Vector2f size(area.width, area.width / ratio);
    if (size.y > area.height)
        size = {area.height * ratio, area.height};
    return {area.left + (area.width - size.x) * 0.5f, area.top + (area.height - size.y) * 0.5f, size.x, size.y};
}

// ---- title bar ----

Window::Titlebar::Titlebar(Window& window) : window(window)
{
    // The raw pointer is taken before ownership moves into the widget's pieces, which keep the
    // text alive as long as the title bar.
    auto piece = std::make_unique<pieces::Text>();
    title = piece.get();
    addPiece(std::move(piece));
    title->fillOwner();
    addMouseListener([this](const MouseEvent& event) { onMouse(event); }, AllKinds, 0);
    // Listens on the window, not on itself, to follow the window's parent and focus.
    window.addStateListener([this](const StateEvent& event) { onWindowState(event); }, AllKinds, 0);
    // Repaints because paint adds the Disabled state.
    addStateListener([this](const StateEvent&) { invalidateVertices(); }, StateEvent::EnabledChanged, 0);
}

Window::Titlebar::~Titlebar() = default;

void Window::Titlebar::setTitle(std::string text)
{
    title->setString(std::move(text));
}

const std::string& Window::Titlebar::getTitle() const
{
    return title->getString();
}

void Window::Titlebar::onMouse(const MouseEvent& event)
{
    if (event.kind == MouseEvent::ButtonPressed)
    {
        // A left press starts a drag only when the bar is enabled and the window is not maximised.
        // A middle press (button 2) calls Widget's own sendToBack on the window.
        if (event.button == 0 && isEnabled() && !window.isMaximized())
        {
            dragging = true;
            invalidateVertices();
        }
        else if (event.button == 2)
            window.Widget::sendToBack();
    }
    else if (event.kind == MouseEvent::ButtonReleased && event.button == 0)
    {
        // Any left release ends the drag, even one that never started.
        dragging = false;
        invalidateVertices();
    }
}

void Window::Titlebar::onWindowState(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::ParentChanged:
        // Drops the listener on the old parent before subscribing to the new one, so the bar
        // follows at most one parent.
        parentSubscription.reset();
        if (Container* parent = window.getParent())
            parentSubscription =
                parent->addMouseListener([this](const MouseEvent& e) { onParentMouse(e); }, AllKinds, 0);
        break;
    case StateEvent::FocusGained:
    case StateEvent::FocusLost:
        invalidateVertices();
        break;
    default:
        break;
    }
}

// Runs after the parent has routed the event, so a press on the title bar has already started
// the drag; the drag then follows the pointer anywhere over the parent.
void Window::Titlebar::onParentMouse(const MouseEvent& event)
{
    // Example: a left press at (150, 40) with the window at (100, 30) stores an offset of (50,
    // 10); a move to (300, 200) while dragging puts the window at (250, 190). The offset is stored
    // on every left press over the parent but is used only while dragging.
    const sf::Vector2f pointer(event.x, event.y);
    if (event.kind == MouseEvent::ButtonPressed && event.button == 0)
        grabOffset = pointer - window.getPosition();
    else if (event.kind == MouseEvent::Moved && dragging)
        window.setPosition(pointer - grabOffset);
}

void Window::Titlebar::paint(Canvas& canvas)
{
    // The flags combine: focused, pressed while dragging, and disabled.
    std::uint32_t state = 0;
    if (window.isFocused())
        state |= Renderer::Focused;
    if (dragging)
        state |= Renderer::Pressed;
    if (!isEnabled())
        state |= Renderer::Disabled;
    const sf::Color color = getConfig().getColor(windowKeys().titleBarColor);
    canvas.getRenderer().drawBox(canvas, Renderer::Box(Renderer::Box(getLocalRect(), state, 0), color));
    title->paint(canvas);
}

// ---- background ----

Window::Background::~Background() = default;

// Paints nothing; it only fills the body below the content at z -3.
void Window::Background::paint(Canvas&) {}

// ---- resize overlay ----

Window::ResizeOverlay::ResizeOverlay(Window& window) : window(window)
{
    addMouseListener([this](const MouseEvent& event) { onMouse(event); }, AllKinds, 0);
    // Reloads the cursor image whenever the resource manager changes.
    addStateListener(
        [this](const StateEvent&) { cursorImage = getResourceManager().getImage("gfx/cursor-resize.png"); },
        StateEvent::ResourceManagerChanged, 0);
}

Window::ResizeOverlay::~ResizeOverlay() = default;

bool Window::ResizeOverlay::contains(sf::Vector2f point) const
{
    // Hits only a band r wide along the four edges, and nothing while maximised, so points in the
    // interior fall through. Example: for a size of 200 by 100 and r = 4, (2, 50) and (100, 97)
    // hit while (100, 50) misses.
    if (window.isMaximized() || !Widget::contains(point))
        return false;
    const float r = setting(*this, windowKeys().resizeMargin);
    const sf::Vector2f size = getSize();
    return point.x < r || point.x >= size.x - r || point.y < r || point.y >= size.y - r;
}

void Window::ResizeOverlay::trackEdges(sf::Vector2f point)
{
    const float r = setting(*this, windowKeys().resizeMargin);
    const sf::Vector2f size = getSize();
    // -1 means the left or top edge, 1 the right or bottom, 0 neither. These tests are inclusive,
    // unlike contains. The cursor is set only when an edge is found.
    horizontalEdge = point.x <= r ? -1 : point.x >= size.x - r ? 1 : 0;
    verticalEdge = point.y <= r ? -1 : point.y >= size.y - r ? 1 : 0;
    if (horizontalEdge != 0 || verticalEdge != 0)
        setCursor(cursorImage);
}

void Window::ResizeOverlay::onMouse(const MouseEvent& event)
{
    const sf::Vector2f pointer(event.x, event.y);
    switch (event.kind)
    {
    case MouseEvent::Moved:
        if (resizing)
        {
            // Skips moves that arrive while resizeTo is itself moving and sizing the window, so
            // the resize does not re-enter itself.
            if (!applying)
                resizeTo(pointer);
        }
        else
            trackEdges(pointer);
        break;
    case MouseEvent::Left:
        if (!resizing)
            horizontalEdge = verticalEdge = 0;
        break;
    case MouseEvent::ButtonPressed:
        if (event.button != 0)
            break;
        // Re-reads the edges at the press point and records the pointer, position and size from
        // which every later move is measured.
        trackEdges(pointer);
        startPointer = pointer;
        startPosition = window.getPosition();
        startSize = window.getSize();
        resizing = true;
        break;
    case MouseEvent::ButtonReleased:
        if (event.button != 0)
            break;
        // resizing is cleared first because updateTitleBarPosition and clampPosition return early
        // while it is set.
        resizing = false;
        window.updateTitleBarPosition();
        window.clampPosition();
        break;
    default:
        break;
    }
}

void Window::ResizeOverlay::resizeTo(sf::Vector2f pointer)
{
    // The pointer is in the window's coordinates, which move with the window when a left or top
    // edge is dragged: take that move out again.
    const sf::Vector2f delta =
        transformVector(window.getParentToLocalTransform(), startPosition - window.getPosition());
    // Motion times the edge sign plus the start size. Example: the left edge (-1) with motion -30
    // gives start width + 30. An axis with edge 0 keeps its start size.
    const sf::Vector2f size((pointer.x - startPointer.x - delta.x) * static_cast<float>(horizontalEdge) + startSize.x,
                            (pointer.y - startPointer.y - delta.y) * static_cast<float>(verticalEdge) + startSize.y);
    // A vertical edge alone lets the height drive (mode 1), a corner uses mode 2, and otherwise
    // the width drives.
    const std::int32_t mode = verticalEdge == 0 ? 0 : horizontalEdge == 0 ? 1 : 2;
    sf::Vector2f content = window.applyAspectRatio(window.windowToContentSize(size), mode);
    content = window.clampContentSize(content);
    const sf::Vector2f newSize = window.contentToWindowSize(content);
    // A left or top edge moves the window so that the opposite edge stays put.
    const sf::Vector2f shift = transformVector(
        window.getLocalToParentTransform(),
        {(newSize.x - startSize.x) * static_cast<float>(std::min(0, horizontalEdge)),
         (newSize.y - startSize.y) * static_cast<float>(std::min(0, verticalEdge))});
    applying = true;
    window.setPosition(startPosition + shift);
    window.setSize(newSize);
    applying = false;
}

// ---- window ----

Window::Window()
    : titleBar(*this), background(*this), closeButton("x"), maximizeButton("+"), overlay(*this),
      maximumSize(std::numeric_limits<float>::max(), std::numeric_limits<float>::max())
{
    // Bottom to top: background -3, content -2, title bar -1, buttons 0, overlay 1. Only content
    // and overlay stay focusable. Container::add is named because Window::add sends widgets into
    // the content panel.
    const std::pair<Widget*, std::int32_t> members[] = {
        {&titleBar, -1}, {&background, -3}, {&closeButton, 0}, {&maximizeButton, 0}, {&content, -2}, {&overlay, 1},
    };
    for (const auto& [member, z] : members)
    {
        member->setZOrder(z);
        if (member != &content && member != &overlay)
            member->setFocusable(false);
        Container::add(member);
    }

    // Relays out the members on every Resized; onState handles the other kinds.
    addStateListener([this](const StateEvent&) { layoutChildren(); }, StateEvent::Resized, -1);
    addStateListener([this](const StateEvent& event) { onState(event); }, AllKinds, 0);

    // The two buttons overlap by the overlap setting, so the hovered one is raised above the
    // other.
    closeButton.addMouseListener([this](const MouseEvent&) { closeButton.bringToFront(); }, MouseEvent::Entered, 0);
    // Closing only hides the window.
    closeButton.addClickListener([this] { setVisible(false); }, 0);
    maximizeButton.addMouseListener([this](const MouseEvent&) { maximizeButton.bringToFront(); }, MouseEvent::Entered,
                                    0);
    maximizeButton.addClickListener([this] { toggleMaximized(); }, 0);

    // The Resized event from this first rect lays out the members.
    setRect(0, 0, 100, 100);
}

Window::~Window()
{
    // The members are children: they leave before they are destroyed.
    removeAll();
}

Window::Style Window::style() const
{
    // Example: T = 24 and O = 4 give frame 20 while bordered; borderless, margin and frame are 0.
    Style s;
    s.titleBarHeight = setting(*this, windowKeys().titleBarHeight);
    s.overlap = setting(*this, windowKeys().overlap);
    s.resizeMargin = setting(*this, windowKeys().resizeMargin);
    s.visibility = setting(*this, windowKeys().visibilityThreshold);
    const bool bordered = titleBar.isVisible();
    s.margin = bordered ? setting(*this, windowKeys().margin) : 0.f;
    s.frame = bordered ? s.titleBarHeight - s.overlap : 0.f;
    return s;
}

void Window::onState(const StateEvent& event)
{
    switch (event.kind)
    {
    case StateEvent::Moved:
        // The title bar placement comes first because it changes the inner transform that
        // clampPosition measures with.
        updateTitleBarPosition();
        clampPosition();
        break;
    case StateEvent::ParentResized:
        // Refits only while maximised, then keeps the window reachable.
        fitToParent();
        clampPosition();
        break;
    case StateEvent::ConfigChanged: {
        // The frame follows new style values around the content.
        setContentSize(content.getSize());
        // The buttons are squares of the title bar height.
        const float t = setting(*this, windowKeys().titleBarHeight);
        closeButton.setSize(t, t);
        maximizeButton.setSize(t, t);
        // Fired explicitly because an unchanged window size sets nothing, yet the button sizes may
        // have changed and need a new layout.
        fireStateEvent(StateEvent::Resized);
        invalidateVertices();
        break;
    }
    default:
        break;
    }
}

void Window::add(std::shared_ptr<Widget> widget)
{
    content.add(std::move(widget));
}

void Window::remove(Widget* widget)
{
    content.remove(widget);
}

sf::Vector2f Window::getContentSize() const
{
    return content.getSize();
}

void Window::setContentSize(sf::Vector2f size)
{
    setSize(contentToWindowSize(size));
}

void Window::setTitle(std::string title)
{
    titleBar.setTitle(std::move(title));
}

std::string Window::getTitle() const
{
    return titleBar.getTitle();
}

void Window::setAspectRatio(float ratio)
{
    // Exact float comparison; an equal value does nothing.
    if (ratio == aspectRatio)
        return;
    aspectRatio = ratio;
    applyAspectRule();
}

void Window::setKeepAspectRatio(bool keep)
{
    if (keep == keepAspectRatio)
        return;
    keepAspectRatio = keep;
    applyAspectRule();
}

void Window::applyAspectRule()
{
    // fitToParent does nothing unless the window is maximised.
    if (!keepAspectRatio || maximized)
    {
        fitToParent();
        return;
    }
    const sf::Vector2f size = content.getSize();
    // Keeps the content width and derives the height. Example: width 160 at ratio 1.6 gives height
    // 100. A ratio of 0 keeps the size.
    setContentSize(aspectRatio != 0 ? sf::Vector2f(size.x, size.x / aspectRatio) : size);
}

bool Window::isBorderless() const
{
    return !titleBar.isVisible();
}

void Window::setBorderless(bool borderless)
{
    if (borderless == isBorderless())
        return;
    // Taken before the bar is hidden, because style and contentToWindowSize depend on its
    // visibility. Resizing afterwards keeps the content size while the frame appears or
    // disappears.
    const sf::Vector2f size = content.getSize();
    titleBar.setVisible(!borderless);
    closeButton.setVisible(!borderless);
    maximizeButton.setVisible(!borderless);
    updateTitleBarPosition();
    if (maximized)
        layoutChildren();
    else
        setContentSize(size);
}

void Window::setMaximized(bool next)
{
    if (next == maximized)
        return;
    toggleMaximized();
}

void Window::toggleMaximized()
{
    // Clearing the flag before setRect lets the resulting Moved event clamp the window. When
    // maximising, the rect is saved before fitToParent changes it, and the flag is set first
    // because fitToParent requires it.
    if (maximized)
    {
        maximized = false;
        setRect(savedRect);
    }
    else
    {
        maximized = true;
        savedRect = getRect();
        fitToParent();
    }
}

void Window::setResizable(bool resizable)
{
    // Resizability is the overlay's visibility.
    overlay.setVisible(resizable);
}

bool Window::isResizable() const
{
    return overlay.isVisible();
}

sf::Vector2f Window::getMinimumSize() const
{
    const Style s = style();
    // Example: R = 4, T = 24 and a stored minimum of (0, 0) give (max(8, 0, 48), max(32, 0)) =
    // (48, 32).
    return {std::max({2 * s.resizeMargin, minimumSize.x, 2 * s.titleBarHeight}),
            std::max(s.titleBarHeight + 2 * s.resizeMargin, minimumSize.y)};
}

sf::Vector2f Window::contentToWindowSize(sf::Vector2f size) const
{
    if (isBorderless())
        return size;
    const Style s = style();
    // Example: content (200, 100) with M = 3 and F = 20 gives a window of (206, 126).
    return {size.x + 2 * s.margin, size.y + s.frame + 2 * s.margin};
}

sf::Vector2f Window::windowToContentSize(sf::Vector2f size) const
{
    if (isBorderless())
        return size;
    const Style s = style();
    return {size.x - 2 * s.margin, size.y - s.frame - 2 * s.margin};
}

sf::Vector2f Window::applyAspectRatio(sf::Vector2f size, std::int32_t mode) const
{
    if (!keepAspectRatio)
        return size;
    const float r = aspectRatio;
    switch (mode)
    {
    case 0:
        return r != 0 ? sf::Vector2f(size.x, size.x / r) : size;
    case 1:
        return {size.y * r, size.y};
    case 2: {
        // Projects the size onto (r, 1). Example: r = 2 and size (100, 100) give e = sqrt(5), f =
        // 300 / sqrt(5), and a result of (120, 60).
        const float e = std::sqrt(r * r + 1);
        const float f = (size.y + r * size.x) / e;
        return {r * f / e, f / e};
    }
    default:
        return size;
    }
}

sf::Vector2f Window::clampContentSize(sf::Vector2f size) const
{
    const sf::Vector2f minimum = getMinimumSize();
    float minimumHeight = minimum.y;
    float maximumHeight = maximumSize.y;
    // When the ratio is kept, the height limits derive from the width limits. Example: a minimum
    // width of 48 at r = 2 gives a minimum height of 24.
    if (keepAspectRatio && aspectRatio != 0)
    {
        minimumHeight = minimum.x / aspectRatio;
        maximumHeight = maximumSize.x / aspectRatio;
    }
    auto limit = [](float value, float low, float high) {
        // The upper limit is tested first, so it wins when low exceeds high.
        if (value >= high)
            return high;
        if (value <= low)
            return low;
        return value;
    };
    return {limit(size.x, minimum.x, maximumSize.x), limit(size.y, minimumHeight, maximumHeight)};
}

void Window::setTitleBarMovedDown(bool movedDown)
{
    if (movedDown == titleBarMovedDown)
        return;
    titleBarMovedDown = movedDown;
    sf::Transform inner;
    // Moving the bar down shifts the window's inner coordinates down by the frame.
    if (movedDown)
        inner.translate(0, style().frame);
    setInnerTransform(inner);
    layoutChildren();
}

sf::Vector2f Window::getTitleBarOffset() const
{
    return titleBarMovedDown ? sf::Vector2f(0, style().frame) : sf::Vector2f(0, 0);
}

void Window::updateTitleBarPosition()
{
    if (overlay.isResizing())
        return;
    bool movedDown = false;
    if (titleBar.isVisible())
    {
        const Style s = style();
        const float shift = titleBarMovedDown ? s.frame : 0.f;
        // Tests a point T - V - O below the bar's top. Subtracting the current shift cancels the
        // inner translation, so the same spot is probed in both placements. Example: T = 24, V =
        // 8, O = 4 give local y 12; a window at parent y -12 probes 0 and the bar moves down.
        const sf::Vector2f probe =
            getLocalToParentTransform().transformPoint(0, s.titleBarHeight - s.visibility - s.overlap - shift);
        movedDown = probe.y <= 0;
    }
    setTitleBarMovedDown(movedDown);
}

void Window::clampPosition()
{
    Container* parent = getParent();
    if (!parent || overlay.isResizing() || maximized)
        return;
    const Style s = style();
    const sf::Transform& l = getLocalToParentTransform();
    // Local unit lengths in parent space, so local lengths can be compared with parent positions.
    const float sx = length(transformVector(l, {1, 0}));
    const float sy = length(transformVector(l, {0, 1}));
    const sf::Vector2f parentSize = parent->getSize();
    sf::Vector2f p = getPosition();
    // The title bar ends at maximizeX + O, so this keeps at least V of the bar inside the left
    // edge. The next lines keep V of the window inside the right edge, at least O of it below the
    // top, and T above the bottom.
    p.x = std::max(p.x, (s.visibility - maximizeButton.getPosition().x - s.overlap) * sx);
    p.x = std::min(p.x, parentSize.x - s.visibility * sx);
    p.y = std::max(p.y, (s.overlap - getSize().y) * sy);
    p.y = std::min(p.y, parentSize.y - s.titleBarHeight * sy);
    setPosition(p);
}

void Window::fitToParent()
{
    Container* parent = getParent();
    if (!maximized || !parent)
        return;
    const sf::Vector2f parentSize = parent->getSize();
    if (!keepAspectRatio)
    {
        setRect(0, 0, parentSize.x, parentSize.y);
        return;
    }
    const sf::Vector2f area = windowToContentSize(parentSize);
    const float r = aspectRatio;
    sf::Vector2f fitted;
    if (r != 0 && area.x != 0 && area.y != 0)
        fitted = r < area.x / area.y ? sf::Vector2f(area.y * r, area.y) : sf::Vector2f(area.x, area.x / r);
    const sf::Vector2f size = contentToWindowSize(fitted);
    setRect((area.x - fitted.x) * 0.5f, (area.y - fitted.y) * 0.5f, size.x, size.y);
}

void Window::layoutChildren()
{
    const Style s = style();
    const sf::Vector2f size = getSize();
    const bool bordered = titleBar.isVisible();
    // Normally the bar is at the top and the body starts one frame below it; when moved down, the
    // bar sits at the bottom and the body at 0.
    float barTop = 0, bodyTop = s.frame;
    if (bordered && titleBarMovedDown)
    {
        barTop = size.y - s.titleBarHeight;
        bodyTop = 0;
    }
    closeButton.setPosition(size.x - closeButton.getSize().x, barTop);
    // Maximise sits left of close, overlapping it by O; the title bar reaches O past maximise's
    // left edge, under both buttons.
    const float maximizeX = closeButton.getPosition().x - closeButton.getSize().x + s.overlap;
    maximizeButton.setPosition(maximizeX, barTop);
    background.setRect(0, bodyTop, size.x, size.y - s.frame);
    content.setRect(s.margin, bodyTop + s.margin, size.x - 2 * s.margin, size.y - s.frame - 2 * s.margin);
    titleBar.setRect(0, barTop, maximizeX + s.overlap, s.titleBarHeight);
    // Covers the whole window; its contains narrows hits to the edge band.
    overlay.setRect(0, 0, size.x, size.y);
}

} // namespace gui3
