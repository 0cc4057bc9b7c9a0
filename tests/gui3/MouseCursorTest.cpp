/*
 * Checks MouseCursor and RenderWidget. The fixture nests containers that have their own cursor
 * images under a root that also holds the cursor widget. Mouse moves enter through fireMouseEvent,
 * and the cursor's position follows the pointer at once. On the next fireUpdate the cursor takes
 * the image of the deepest hovered widget that has one. Image A, on texture 0, goes into the
 * cursor's own quad, while image B, on texture 3, makes the cursor render separately.
 */
#include <gtest/gtest.h>

#include <memory>

#include "gui3/MouseCursor.hpp"
#include "gui3/Panel.hpp"
#include "gui3/RenderWidget.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;

namespace
{

class FakeImage : public gui3::res::Image
{
public:
    // Returns a fixed rectangle and texture index instead of a loaded resource, so each test can
    // choose both.
    FakeImage(sf::FloatRect rect, std::size_t texture) : Image("cursor"), rect(rect), texture(texture) {}
    sf::FloatRect getTextureRect() const override { return rect; }
    std::size_t getTexture() const override { return texture; }

    sf::FloatRect rect;
    std::size_t texture;
};

// root > outer (cursor A, 0..200) > inner (cursor B, 50..100 in outer) > plain (no cursor)
class MouseCursorTest : public ::testing::Test
{
protected:
    MouseCursorTest()
    {
        tree.root.setSize(400, 400);
        tree.root.add(&outer);
        outer.setRect(0, 0, 200, 200);
        outer.setCursor(imageA);
        outer.add(&inner);
        inner.setRect(50, 50, 50, 50);
        inner.setCursor(imageB);
        inner.add(&plain);
        plain.setRect(0, 0, 10, 10);
        tree.root.add(&cursor);
    }

    void move(Container& on, float x, float y)
    {
        MouseEvent e;
        e.kind = MouseEvent::Moved;
        e.x = x;
        e.y = y;
        on.fireMouseEvent(e);
    }

    gui3test::TestTree tree;
    std::shared_ptr<gui3::res::Image> imageA = std::make_shared<FakeImage>(sf::FloatRect(10, 20, 16, 8), 0);
    std::shared_ptr<gui3::res::Image> imageB = std::make_shared<FakeImage>(sf::FloatRect(0, 0, 32, 32), 3);
    Container outer, inner;
    Widget plain;
    MouseCursor cursor;
};

TEST_F(MouseCursorTest, TakesTheImageOfTheDeepestHoveredWidgetThatHasOne)
{
    struct Case
    {
        sf::Vector2f pointer;
        std::shared_ptr<gui3::res::Image> image;
    };
    // Plain has no cursor of its own, so the pointer at (52, 52) over it falls back to inner's
    // image B. At (300, 300) no widget with a cursor is hovered, giving no image, and the last
    // case shows image A coming back.
    const Case cases[] = {
        {{10, 10}, imageA},
        {{70, 70}, imageB},
        {{52, 52}, imageB}, // over the plain widget inside inner
        {{300, 300}, nullptr},
        {{10, 10}, imageA},
    };
    for (const Case& c : cases)
    {
        move(tree.root, c.pointer.x, c.pointer.y);
        // The image changes only on update, while the position already followed the move event.
        tree.root.fireUpdate();
        EXPECT_EQ(cursor.getImage(), c.image) << c.pointer.x;
        EXPECT_EQ(cursor.getPosition(), c.pointer);
    }
    // The bounds are the last pointer position (10, 10) with the 16 by 8 size of image A's rect.
    EXPECT_EQ(cursor.getBounds(), sf::FloatRect(10, 10, 16, 8));
    // A cursor takes no mouse input.
    EXPECT_FALSE(cursor.contains({0, 0}));
}

TEST_F(MouseCursorTest, AnAtlasImageIsMergedAndAnyOtherIsDrawnApart)
{
    move(tree.root, 10, 10);
    tree.root.fireUpdate();
    EXPECT_FALSE(cursor.isRenderedSeparately());
    tree.root.repaint();
    const VertexArray& v = cursor.getVertices();
    ASSERT_EQ(v.size(), 6u);
    // The quad is two triangles, top-left, top-right, bottom-right and top-left, bottom-right,
    // bottom-left. Positions run from the pointer (10, 10) to (26, 18) by image A's size, and
    // texture coordinates run from the rect corner (10, 20) to (26, 28).
    const sf::Vector2f positions[] = {{10, 10}, {26, 10}, {26, 18}, {10, 10}, {26, 18}, {10, 18}};
    const sf::Vector2f coords[] = {{10, 20}, {26, 20}, {26, 28}, {10, 20}, {26, 28}, {10, 28}};
    for (std::size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[i].position, positions[i]) << i;
        EXPECT_EQ(v[i].texCoords, coords[i]) << i;
        EXPECT_EQ(v[i].color, sf::Color::White);
    }

    move(tree.root, 70, 70);
    tree.root.fireUpdate();
    EXPECT_TRUE(cursor.isRenderedSeparately());

    move(tree.root, 300, 300);
    tree.root.fireUpdate();
    EXPECT_FALSE(cursor.isRenderedSeparately());
    tree.root.repaint();
    // With no image, the cursor leaves its vertex array empty.
    EXPECT_TRUE(cursor.getVertices().empty());
}

TEST_F(MouseCursorTest, FollowsOnlyItsCurrentParent)
{
    // From here only events that reach outer move the cursor; one sent straight to inner does not.
    outer.add(&cursor);
    move(tree.root, 30, 40); // reaches outer as (30, 40)
    EXPECT_EQ(cursor.getPosition(), sf::Vector2f(30, 40));
    move(inner, 5, 5);
    EXPECT_EQ(cursor.getPosition(), sf::Vector2f(30, 40));

    inner.add(&cursor);
    move(outer, 90, 90); // routed into inner at (40, 40)
    EXPECT_EQ(cursor.getPosition(), sf::Vector2f(40, 40));
    // After removal, no move sent to inner reaches the cursor.
    inner.remove(&cursor);
    move(inner, 1, 1);
    EXPECT_EQ(cursor.getPosition(), sf::Vector2f(40, 40));
}

TEST(RenderWidgetTest, PassesTheMouseThroughAndDrawsOnlyWithAFunction)
{
    int calls = 0;
    RenderWidget widget([&](sf::RenderTarget&, sf::RenderStates) { ++calls; });
    widget.setSize(50, 50);
    EXPECT_TRUE(widget.getSeparateRendering());
    EXPECT_FALSE(widget.contains({10, 10}));

    RenderWidget empty;
    EXPECT_FALSE(empty.getDrawFunction());
    empty.setDrawFunction(widget.getDrawFunction());
    EXPECT_TRUE(empty.getDrawFunction());

    // growRect moves each edge out by the given amounts: left 10 - 1, top 20 - 2, width 30 + 2 *
    // 1, height 40 + 2 * 2.
    EXPECT_EQ(growRect({10, 20, 30, 40}, {1, 2}), sf::FloatRect(9, 18, 32, 44));
    EXPECT_EQ(componentProduct({2, 3}, {4, 5}), sf::Vector2f(8, 15));
}

} // namespace
