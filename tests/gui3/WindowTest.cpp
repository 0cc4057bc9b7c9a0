/*
 * Exercises Window in an 800 x 600 root against the frame style the fixture writes into the
 * settings. Mouse input goes through the root, so hit testing decides which part gets it: the
 * title bar for dragging, the resize overlay for edges, or the buttons. place() must run before
 * any event, because it adds the window to the root and gives it a 300 x 200 rect at (100, 100).
 * The expected rects are worked from those style values.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui3/MouseCursor.hpp"
#include "gui3/Window.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

// T = 24, M = 4, O = 2, R = 6, V = 16.
class WindowTest : public ::testing::Test
{
protected:
    WindowTest()
    {
        gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {"window": {
            "titleBar": {"height": 24, "color": [10, 20, 30]}, "margin": 4, "overlap": 2,
            "resizeMargin": 6, "visibilityThreshold": 16}}}})");
        // The root size bounds the clamping and maximising cases, e.g. 784 = 800 - 16 and 576 =
        // 600 - 24.
        tree.root.setSize(800, 600);
    }

    // A 300 x 200 window at (100, 100) in the root.
    Window& place()
    {
        tree.root.add(&window);
        window.setRect(100, 100, 300, 200);
        return window;
    }

    // Only pressed and released events get a button; moves carry none.
    void mouse(std::uint32_t kind, float x, float y, std::int32_t button = 0)
    {
        MouseEvent e;
        e.kind = kind;
        e.x = x;
        e.y = y;
        if (kind != MouseEvent::Moved)
            e.button = button;
        tree.root.fireMouseEvent(e);
    }

    // Press at one root point, move to another, release there.
    void drag(sf::Vector2f from, sf::Vector2f to, std::int32_t button = 0)
    {
        // The leading move puts the pointer at the press point before the press, as the tests do
        // by hand elsewhere.
        mouse(MouseEvent::Moved, from.x, from.y);
        mouse(MouseEvent::ButtonPressed, from.x, from.y, button);
        mouse(MouseEvent::Moved, to.x, to.y);
        mouse(MouseEvent::ButtonReleased, to.x, to.y, button);
    }

    gui3test::TestTree tree;
    // Declared after the tree, the window is destroyed first, while the root it was added to still
    // exists.
    Window window;
};

// A 16 x 16 image on texture 0 under the resize cursor's path, compared by pointer in the cursor
// test.
class ResizeCursor : public gui3::res::Image
{
public:
    ResizeCursor() : Image("gfx/cursor-resize.png") {}
    sf::FloatRect getTextureRect() const override { return {0, 0, 16, 16}; }
    std::size_t getTexture() const override { return 0; }
};

// Serves the resize cursor and nothing else.
class CursorResources : public gui3::res::ResourceManager
{
public:
    std::shared_ptr<gui3::res::Image> getImage(gui3::res::ResourcePath path) override
    {
        // Any other path gets nullptr.
        return path.path == "gfx/cursor-resize.png" ? cursor : nullptr;
    }
    std::shared_ptr<gui3::res::Image> cursor = std::make_shared<ResizeCursor>();
};

// Swaps in the resource manager so the window's resize band finds the ResizeCursor image.
class CursorApplication : public gui3test::TestApplication
{
public:
    gui3::res::ResourceManager& getResourceManager() override { return cursorResources; }
    CursorResources cursorResources;
};

TEST_F(WindowTest, LaysOutTheFrameFromTheStyle)
{
    place();
    // The close button sits flush right: 300 - 24 = 276. The maximise button overlaps it by 2, at
    // 276 - 24 + 2 = 254, and the title bar reaches into that overlap, 254 + 2 = 256 wide.
    EXPECT_EQ(window.getCloseButton().getRect(), sf::FloatRect(276, 0, 24, 24));
    EXPECT_EQ(window.getMaximizeButton().getRect(), sf::FloatRect(254, 0, 24, 24));
    EXPECT_EQ(window.getTitleBar().getRect(), sf::FloatRect(0, 0, 256, 24));
    // Content: left margin 4, top 24 - 2 + 4 = 26, width 300 - 2 x 4 = 292, height 200 - 26 - 4 =
    // 170.
    EXPECT_EQ(window.getContentPanel().getRect(), sf::FloatRect(4, 26, 292, 170));
    EXPECT_EQ(window.getContentSize(), sf::Vector2f(292, 170));
    EXPECT_EQ(window.getResizeOverlay().getRect(), sf::FloatRect(0, 0, 300, 200));
    EXPECT_EQ(window.getMinimumSize(), sf::Vector2f(48, 36));

    // Setting the content size it already has leaves the outer size unchanged.
    window.setContentSize({292, 170});
    EXPECT_EQ(window.getSize(), sf::Vector2f(300, 200));

    // Borderless, the window shrinks around the content, which keeps its size.
    window.setBorderless(true);
    EXPECT_TRUE(window.isBorderless());
    EXPECT_EQ(window.getSize(), sf::Vector2f(292, 170));
    EXPECT_EQ(window.getContentPanel().getRect(), sf::FloatRect(0, 0, 292, 170));
    // Turning the frame back on adds the 8 in width and 30 in height again.
    window.setBorderless(false);
    EXPECT_EQ(window.getSize(), sf::Vector2f(300, 200));
}

TEST_F(WindowTest, DraggingTheTitleBarMovesFlipsAndClampsTheWindow)
{
    place();
    const sf::Vector2f grab(150, 110); // on the title bar
    mouse(MouseEvent::Moved, grab.x, grab.y);
    mouse(MouseEvent::ButtonPressed, grab.x, grab.y);
    // This press starts a title bar drag, which the following moves feed without further presses.
    ASSERT_TRUE(window.getTitleBar().isDragging());

    struct Case
    {
        float dx, dy;
        sf::Vector2f position;
        bool movedDown;
    };
    // Each move is relative to the grab point and is applied in turn without a release. The
    // position is the window's, while the flip moves only the title bar inside it.
    const Case cases[] = {
        {0, -94, {100, 6}, false},    // 22 - 16 + 6 > 0: the title bar stays on top
        {0, -106, {100, -6}, true},   // 22 - 16 - 6 = 0: it moves to the bottom edge
        {0, -1000, {100, -198}, true}, // stopped at O - H
        {0, 0, {100, 100}, false},
        {2000, 0, {784, 100}, false},  // parent width - V
        {-2000, 0, {-240, 100}, false}, // V - title bar width
        {0, 2000, {100, 576}, false},  // parent height - T
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.dx << ", " << c.dy);
        mouse(MouseEvent::Moved, grab.x + c.dx, grab.y + c.dy);
        EXPECT_EQ(window.getPosition(), c.position);
        EXPECT_EQ(window.isTitleBarMovedDown(), c.movedDown);
        // Moved down, the body stays where it was and the title bar sits at the bottom edge.
        EXPECT_EQ(window.getTitleBarOffset(), sf::Vector2f(0, c.movedDown ? 22.f : 0.f));
        // The bar at the bottom starts at 200 - 24 = 176. The content then starts at the margin,
        // 4, instead of 26, and the offset is 24 - 2 = 22.
        EXPECT_EQ(window.getTitleBar().getPosition().y, c.movedDown ? 176.f : 0.f);
        EXPECT_EQ(window.getContentPanel().getPosition().y, c.movedDown ? 4.f : 26.f);
    }
    // The release ends the drag at the last clamped position, so the later move back to the grab
    // point no longer moves the window.
    mouse(MouseEvent::ButtonReleased, grab.x, grab.y + 2000);
    EXPECT_FALSE(window.getTitleBar().isDragging());
    mouse(MouseEvent::Moved, grab.x, grab.y);
    EXPECT_EQ(window.getPosition(), sf::Vector2f(100, 576));
}

TEST_F(WindowTest, EdgesResizeAndLeftAndTopEdgesMoveTheWindow)
{
    struct Case
    {
        const char* name;
        sf::Vector2f from, to;
        sf::FloatRect rect;
        bool keepRatio = false;
    };
    // Presses land within 6 of an edge, e.g. x 398 is 2 inside the right edge at 400. Dragging it
    // 50 further gives width 350.
    const Case cases[] = {
        {"right edge", {398, 200}, {448, 200}, {100, 100, 350, 200}},
        {"left edge", {101, 200}, {51, 200}, {50, 100, 350, 200}},
        {"bottom edge", {250, 298}, {250, 318}, {100, 100, 300, 220}},
        {"top edge", {250, 101}, {250, 71}, {100, 70, 300, 230}},
        {"bottom-right corner", {398, 298}, {408, 318}, {100, 100, 310, 220}},
        // Below the minimum the content stays 48 x 36.
        {"right edge to the minimum", {398, 200}, {0, 200}, {100, 100, 56, 200}},
        {"left edge to the minimum", {101, 200}, {700, 200}, {344, 100, 56, 200}},
        {"bottom edge to the minimum", {250, 298}, {250, 0}, {100, 100, 300, 66}},
        // Keeping 292 / 170, the width drives: 342 / (292 / 170) = 199.1...
        {"right edge keeping the ratio", {398, 200}, {448, 200}, {100, 100, 350, 30 + 342 * 170 / 292.f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh window for each case, removed at the end, so each case starts from the same
        // rect.
        Window w;
        tree.root.add(&w);
        w.setRect(100, 100, 300, 200);
        if (c.keepRatio)
        {
            w.setAspectRatio(292 / 170.f);
            w.setKeepAspectRatio(true);
        }
        mouse(MouseEvent::Moved, c.from.x, c.from.y);
        mouse(MouseEvent::ButtonPressed, c.from.x, c.from.y);
        ASSERT_TRUE(w.getResizeOverlay().isResizing());
        mouse(MouseEvent::Moved, c.to.x, c.to.y);
        mouse(MouseEvent::ButtonReleased, c.to.x, c.to.y);
        EXPECT_FALSE(w.getResizeOverlay().isResizing());
        EXPECT_FLOAT_EQ(w.getRect().left, c.rect.left);
        EXPECT_FLOAT_EQ(w.getRect().top, c.rect.top);
        EXPECT_FLOAT_EQ(w.getRect().width, c.rect.width);
        EXPECT_FLOAT_EQ(w.getRect().height, c.rect.height);
        tree.root.remove(&w);
    }
}

TEST_F(WindowTest, MaximisedBorderlessWindowKeepsItsRatioCentredInTheParent)
{
    // Without a parent only the state is recorded; the next parent resize fits it.
    window.setBorderless(true);
    window.setAspectRatio(16 / 9.f);
    window.setKeepAspectRatio(true);
    window.setMaximized(true);
    EXPECT_TRUE(window.isMaximized());
    const sf::FloatRect before = window.getRect();
    // Adding it to the root alone does not fit it; only the later setSize does.
    tree.root.add(&window);
    EXPECT_EQ(window.getRect(), before);

    tree.root.setSize(1000, 1000);
    // 1000 x 9 / 16 = 562.5 high, centred at (1000 - 562.5) / 2 = 218.75. Borderless, the content
    // is the whole rect.
    EXPECT_EQ(window.getRect(), sf::FloatRect(0, 218.75f, 1000, 562.5f));
    EXPECT_EQ(window.getContentSize(), sf::Vector2f(1000, 562.5f));
    // Now the height limits the fit: 1000 x 16 / 9 = 1777.78 wide, centred at 1000 - 888.89.
    tree.root.setSize(2000, 1000);
    EXPECT_FLOAT_EQ(window.getPosition().x, 1000 - 1777.7778f / 2);
    EXPECT_FLOAT_EQ(window.getSize().x, 1777.7778f);
    EXPECT_EQ(window.getPosition().y, 0);
    EXPECT_EQ(window.getSize().y, 1000);

    // Unmaximising restores the rect recorded before maximising.
    window.setMaximized(false);
    EXPECT_EQ(window.getRect(), before);

    EXPECT_EQ(fitToAspect({16, 9}, {0, 0, 1000, 1000}), sf::FloatRect(0, 218.75f, 1000, 562.5f));
    // A zero width in the ratio yields an empty rect.
    EXPECT_EQ(fitToAspect({0, 9}, {0, 0, 1000, 1000}), sf::FloatRect());
}

TEST_F(WindowTest, MaximiseButtonFillsTheParentAndAMaximisedWindowNeitherDragsNorResizes)
{
    place();
    // Click the maximise button (its centre, in root coordinates).
    drag({100 + 254 + 12, 112}, {100 + 254 + 12, 112});
    ASSERT_TRUE(window.isMaximized());
    EXPECT_EQ(window.getRect(), sf::FloatRect(0, 0, 800, 600));

    // A title bar drag and a drag from the right edge band both leave the rect at the full parent.
    drag({50, 10}, {150, 110});
    EXPECT_EQ(window.getRect(), sf::FloatRect(0, 0, 800, 600));
    drag({798, 300}, {700, 300});
    EXPECT_EQ(window.getRect(), sf::FloatRect(0, 0, 800, 600));

    // Maximised, the window follows a parent resize. Its maximise button is then at 640 - 24 - 22
    // = 594, with its centre at 606.
    tree.root.setSize(640, 480);
    EXPECT_EQ(window.getRect(), sf::FloatRect(0, 0, 640, 480));
    drag({640 - 24 - 22 + 12, 12}, {640 - 24 - 22 + 12, 12});
    EXPECT_FALSE(window.isMaximized());
    // Restoring brings back the rect from before maximising, not the parent's size.
    EXPECT_EQ(window.getRect(), sf::FloatRect(100, 100, 300, 200));
}

TEST_F(WindowTest, MiddleClickSendsBackAndCloseHidesWithoutOtherEvents)
{
    place();
    Window other;
    tree.root.add(&other);
    other.setRect(500, 300, 100, 100);
    auto children = tree.root.getChildren();
    // Added last, the other window is the last child.
    ASSERT_EQ(children.back(), &other);

    // A middle click on the title bar moves the window to the front of the child list without
    // moving it on screen.
    drag({200, 110}, {200, 110}, 2);
    EXPECT_EQ(tree.root.getChildren().front(), &window);
    EXPECT_EQ(window.getPosition(), sf::Vector2f(100, 100));

    // The press focuses the window; the click itself only hides it.
    mouse(MouseEvent::Moved, 388, 112);
    mouse(MouseEvent::ButtonPressed, 388, 112);
    std::vector<std::uint32_t> states;
    // Recording starts after the press, so any state change the press caused is left out.
    gui3test::recordStates(window, states);
    mouse(MouseEvent::ButtonReleased, 388, 112);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(states, std::vector<std::uint32_t>({StateEvent::VisibilityChanged}));
}

TEST_F(WindowTest, ContentPanelOwnsTheWindowsWidgets)
{
    place();
    auto child = std::make_shared<Widget>();
    std::weak_ptr<Widget> weak = child;
    window.add(child);
    // After the reset, the test's only handle is the weak pointer.
    child.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(weak.lock()->getParent(), &window.getContentPanel());
    window.remove(weak.lock().get());
    // Whether the child was released is checked only after the application's queued invocations
    // have run.
    tree.application.runInvocations();
    EXPECT_TRUE(weak.expired());
}

TEST_F(WindowTest, TitleBarPaintsItsColourAndState)
{
    gui3test::RecordingRenderer renderer;
    tree.root.setRenderer(&renderer);
    place();
    auto paintedState = [&] {
        renderer.boxes.clear();
        window.getTitleBar().repaint();
        EXPECT_FALSE(renderer.boxes.empty());
        EXPECT_EQ(renderer.boxes[0].color, sf::Color(10, 20, 30));
        EXPECT_EQ(renderer.boxes[0].rect, sf::FloatRect(0, 0, 256, 24));
        // 0xffffffff stands in for a missing box, after the expectation above has already failed.
        return renderer.boxes.empty() ? 0xffffffffu : renderer.boxes[0].state;
    };
    EXPECT_EQ(paintedState(), 0u);
    window.requestFocus();
    ASSERT_TRUE(window.isFocused());
    // Focus, and then the press, each change the state value the renderer receives.
    EXPECT_EQ(paintedState(), 32u);
    mouse(MouseEvent::Moved, 150, 110);
    mouse(MouseEvent::ButtonPressed, 150, 110);
    EXPECT_EQ(paintedState(), 34u);
    mouse(MouseEvent::ButtonReleased, 150, 110);
    window.setTitleBarEnabled(false);
    EXPECT_EQ(paintedState(), 36u);
    // A disabled title bar starts no drag.
    mouse(MouseEvent::ButtonPressed, 150, 110);
    mouse(MouseEvent::Moved, 250, 210);
    mouse(MouseEvent::ButtonReleased, 250, 210);
    EXPECT_EQ(window.getPosition(), sf::Vector2f(100, 100));
}

TEST_F(WindowTest, NewStyleValuesResizeTheFrameAroundTheContent)
{
    place();
    gui3test::setSettings(tree.application.config, R"({"gui": {"widgets": {"window": {
        "titleBar": {"height": 30}, "margin": 5, "overlap": 0, "resizeMargin": 6, "visibilityThreshold": 16}}}})");
    // Nothing changes until ConfigChanged reaches the window. The content keeps 292 x 170 and the
    // frame is rebuilt around it: 292 + 2 x 5 = 302 and 170 + 30 + 5 + 5 = 210, with no overlap.
    tree.root.fireStateEvent(StateEvent::ConfigChanged);
    EXPECT_EQ(window.getContentSize(), sf::Vector2f(292, 170));
    EXPECT_EQ(window.getSize(), sf::Vector2f(302, 210));
    // 272 = 302 - 30. The content top is 30 + 5 = 35.
    EXPECT_EQ(window.getCloseButton().getRect(), sf::FloatRect(272, 0, 30, 30));
    EXPECT_EQ(window.getContentPanel().getRect(), sf::FloatRect(5, 35, 292, 170));
}

// The resize band shows its cursor image, and a mouse cursor in the root picks it up as the
// deepest hovered widget's image.
TEST(WindowCursorTest, TheResizeBandLendsItsImageToTheMouseCursor)
{
    // Built without the fixture, so this application can serve the cursor image.
    CursorApplication application;
    gui3test::setSettings(application.config, R"({"gui": {"widgets": {"window": {"resizeMargin": 6}}}})");
    gui3::Interface interface{&application};
    gui3test::RootContainer root{&interface};
    root.setSize(800, 600);
    Window window;
    root.add(&window);
    window.setRect(100, 100, 300, 200);
    MouseCursor cursor;
    root.add(&cursor);

    auto move = [&](float x, float y) {
        MouseEvent e;
        e.kind = MouseEvent::Moved;
        e.x = x;
        e.y = y;
        root.fireMouseEvent(e);
        // Each move is followed by fireUpdate before the cursor's image is read.
        root.fireUpdate();
    };
    move(250, 200); // the window's inner area
    EXPECT_EQ(cursor.getImage(), nullptr);
    // x 101 lies 1 inside the left edge at 100, within the band of 6, so the edges are (-1, 0).
    move(101, 200); // its left edge
    EXPECT_EQ(window.getResizeOverlay().getResizeEdges(), sf::Vector2f(-1, 0));
    EXPECT_EQ(cursor.getImage(), application.cursorResources.cursor);
    move(500, 500); // outside
    EXPECT_EQ(cursor.getImage(), nullptr);
}

} // namespace
