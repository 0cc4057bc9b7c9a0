/*
 * Tests ScissorGuard, drawClipped, DrawableWrapper and transformVector on an 800x600 render
 * texture. ScissorGuard takes boxes in OpenGL's bottom-up pixels and intersects them with the
 * enclosing guard's box. It applies the result while it lives, then on destruction restores the
 * outer box or switches the test off, so guards must be nested in scope order. getCurrent reports
 * the innermost live box. drawClipped takes top-down rectangles, flips them and skips the draw
 * when its guard ends up inactive.
 */
#include <functional>

#include <gtest/gtest.h>

#include <SFML/Graphics/RectangleShape.hpp>
#include <SFML/OpenGL.hpp>

#include "gui3/render/DrawableWrapper.hpp"
#include "gui3/render/ScissorGuard.hpp"
#include "gui3/render/support/ScissorBox.hpp"
#include "support/Display.hpp"

namespace
{

using gui3rendertest::glBox;

// What getCurrent returns when no guard is live.
const sf::IntRect none(-1, -1, -1, -1);

bool scissorTestOn()
{
    return glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

// An 800x600 target cleared to black, and a white rectangle that covers it.
class ScissorGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(target.create(800, 600));
        ASSERT_TRUE(target.setActive(true));
        // Clearing to black means any white or red counted later was written by a guarded draw.
        target.clear(sf::Color::Black);
        cover.setSize(sf::Vector2f(800.f, 600.f));
        cover.setFillColor(sf::Color::White);
    }

    sf::RenderTexture target;
    sf::RectangleShape cover;
};

TEST_F(ScissorGuardTest, OuterGuardSwitchesTheTestOnAndOffAgain)
{
    ASSERT_FALSE(scissorTestOn());
    {
        ScissorGuard guard(sf::IntRect(10, 20, 30, 40));
        EXPECT_TRUE(guard.isActive());
        EXPECT_TRUE(scissorTestOn());
        EXPECT_EQ(glBox(), sf::IntRect(10, 20, 30, 40));
        EXPECT_EQ(ScissorGuard::getCurrent(), sf::IntRect(10, 20, 30, 40));
    }
    EXPECT_FALSE(scissorTestOn());
    EXPECT_EQ(ScissorGuard::getCurrent(), none);
}

// The outer box is (100, 100, 200, 200) in bottom-up pixels, that is rows 300..499 from the top.
TEST_F(ScissorGuardTest, NestedGuardsDrawOnlyInTheOverlapAndRestoreTheOuterBox)
{
    {
        ScissorGuard outer(sf::IntRect(100, 100, 200, 200));
        {
            // The intersection of x 200..400 with 100..300 is 200..300, and likewise for y, which
            // gives (200, 200, 100, 100). As top-down rows, that box starts at 600 - 200 - 100 =
            // 300.
            ScissorGuard inner(sf::IntRect(200, 200, 200, 200)); // half over the outer box on each axis
            ASSERT_TRUE(inner.isActive());
            EXPECT_EQ(glBox(), sf::IntRect(200, 200, 100, 100));
            target.draw(cover);
        }
        EXPECT_TRUE(scissorTestOn());
        EXPECT_EQ(glBox(), sf::IntRect(100, 100, 200, 200));
        EXPECT_EQ(ScissorGuard::getCurrent(), sf::IntRect(100, 100, 200, 200));
    }
    sf::Image image = test::capture(target);
    // Bottom-up rows 200..299 are top-down rows 300..399.
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(200, 300, 100, 100));
    EXPECT_EQ(test::countOf(image, sf::Color::White), 100u * 100u);
}

TEST_F(ScissorGuardTest, NestedGuardOutsideTheOuterBoxChangesNothing)
{
    ScissorGuard outer(sf::IntRect(100, 100, 200, 200));
    // The first two rects meet the outer box only along an edge or at a corner, and a zero-size
    // overlap counts as none.
    for (const sf::IntRect& rect : {sf::IntRect(300, 100, 50, 50),  // touches the right edge only
                                    sf::IntRect(0, 0, 100, 100),    // touches the corner only
                                    sf::IntRect(400, 400, 10, 10)}) // far away
    {
        ScissorGuard inner(rect);
        EXPECT_FALSE(inner.isActive());
        EXPECT_EQ(glBox(), sf::IntRect(100, 100, 200, 200));
        EXPECT_EQ(ScissorGuard::getCurrent(), sf::IntRect(100, 100, 200, 200));
    }
    // drawClipped skips the draw under an inactive guard.
    drawClipped(cover, target, sf::RenderStates::Default, sf::IntRect(0, 0, 50, 50));
    EXPECT_EQ(test::countOf(test::capture(target), sf::Color::White), 0u);
}

TEST_F(ScissorGuardTest, DrawClippedFlipsTopDownRectanglesAndDrawsOnlyInside)
{
    sf::IntRect seen;
    DrawableWrapper probe([&](sf::RenderTarget& t, sf::RenderStates states) {
        seen = glBox();
        t.draw(cover, states);
    });
    drawClipped(probe, target, sf::RenderStates::Default, sf::IntRect(10, 20, 100, 50));
    // The bottom is 600 - 20 - 50 = 530. With no outer guard, the test is off again afterwards.
    EXPECT_EQ(seen, sf::IntRect(10, 530, 100, 50));
    EXPECT_FALSE(scissorTestOn());

    // Two triangles covering the whole target go through the vertex-array overload, which must
    // clip them to the 30x20 box.
    sf::Vertex quad[6];
    const sf::Vector2f corners[6] = {{0, 0}, {800, 0}, {800, 600}, {0, 0}, {800, 600}, {0, 600}};
    for (int i = 0; i < 6; ++i)
        quad[i] = sf::Vertex(corners[i], sf::Color::Red);
    drawClipped(quad, 6, sf::Triangles, target, sf::RenderStates::Default, sf::IntRect(500, 400, 30, 20));

    sf::Image image = test::capture(target);
    EXPECT_EQ(test::boundsOf(image, sf::Color::White), sf::IntRect(10, 20, 100, 50));
    EXPECT_EQ(test::countOf(image, sf::Color::White), 100u * 50u);
    EXPECT_EQ(test::boundsOf(image, sf::Color::Red), sf::IntRect(500, 400, 30, 20));
    EXPECT_EQ(test::countOf(image, sf::Color::Red), 30u * 20u);
}

TEST(DrawableWrapperTest, PassesTheTargetAndStatesAndRefusesAnEmptyFunction)
{
    sf::RenderTexture target;
    ASSERT_TRUE(target.create(4, 4));
    sf::RenderStates states;
    states.transform.translate(3.f, 4.f);
    sf::RenderTarget* seenTarget = nullptr;
    sf::Transform seenTransform;
    DrawableWrapper wrapper([&](sf::RenderTarget& t, sf::RenderStates s) {
        seenTarget = &t;
        seenTransform = s.transform;
    });
    target.draw(wrapper, states);
    EXPECT_EQ(seenTarget, &target);
    EXPECT_EQ(seenTransform.transformPoint(0.f, 0.f), sf::Vector2f(3.f, 4.f));

    // An empty std::function throws std::bad_function_call when called, and drawing the wrapper
    // calls it.
    DrawableWrapper empty{DrawableWrapper::Function()};
    EXPECT_THROW(target.draw(empty), std::bad_function_call);
}

TEST(TransformVectorTest, DropsTheTranslation)
{
    sf::Transform translation;
    translation.translate(100.f, -50.f);
    EXPECT_EQ(transformVector(translation, sf::Vector2f(3.f, 4.f)), sf::Vector2f(3.f, 4.f));

    sf::Transform scaled;
    scaled.translate(7.f, 9.f).scale(2.f, 3.f);
    // Only the linear part is applied: scale (2, 3) takes (3, 4) to (6, 12), and the translation
    // (7, 9) is ignored.
    EXPECT_EQ(transformVector(scaled, sf::Vector2f(3.f, 4.f)), sf::Vector2f(6.f, 12.f));
}

} // namespace
