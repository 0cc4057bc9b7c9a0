/*
 * Checks the gradient widget's vertices. The outline is drawn inside the rectangle for a positive
 * thickness and outside it for a negative one, and the fill is placed after it. Colours run top to
 * bottom when the gradient is vertical. Setters mark a repaint only when a value actually changes.
 */
#include <gtest/gtest.h>

#include "gui3/Gradient.hpp"
#include "gui3/Renderer.hpp"

using namespace gui3;

namespace
{

TEST(Gradient, OutlineLiesInsideOrOutsideAndTheFillAvoidsAnInsideFrame)
{
    struct Case
    {
        float thickness;
        std::size_t count;
        sf::FloatRect fill;
    };
    // Thickness 2 gives 24 outline vertices before the fill, which is inset by 2 on each side to
    // 96 by 46. Thickness -2 also gives 24, but the fill keeps the whole 100 by 50. Thickness 0
    // gives the fill alone.
    for (const Case& c : {Case{2, 30, {2, 2, 96, 46}}, Case{-2, 30, {0, 0, 100, 50}}, Case{0, 6, {0, 0, 100, 50}}})
    {
        SCOPED_TRACE(c.thickness);
        Renderer renderer;
        Gradient gradient(1, sf::Color::Red, sf::Color::Blue);
        gradient.setRenderer(&renderer);
        gradient.setSize(100, 50);
        gradient.setOutlineColor(sf::Color::Green);
        gradient.setOutlineThickness(c.thickness);
        gradient.repaint();
        const VertexArray& v = gradient.getVertices();
        ASSERT_EQ(v.size(), c.count);
        // The fill's six vertices come last, so f is its first index: 24 with an outline and 0
        // without.
        const std::size_t f = c.count - 6;
        if (f > 0)
        {
            EXPECT_EQ(v[0].color, sf::Color::Green);
        }
        EXPECT_EQ(v[f].position, sf::Vector2f(c.fill.left, c.fill.top));
        EXPECT_EQ(v[f + 5].position, sf::Vector2f(c.fill.left + c.fill.width, c.fill.top + c.fill.height));
        EXPECT_EQ(v[f].color, sf::Color::Red);
        EXPECT_EQ(v[f + 1].color, sf::Color::Red); // top-right of a vertical gradient
        EXPECT_EQ(v[f + 5].color, sf::Color::Blue);
    }
}

TEST(Gradient, OneColourIsUniformAndOnlyChangesInvalidate)
{
    Renderer renderer;
    Gradient gradient(sf::Color(9, 8, 7));
    EXPECT_EQ(gradient.isVertical(), 0);
    EXPECT_EQ(gradient.getOutlineColor(), sf::Color(0, 0, 0, 255));
    EXPECT_EQ(gradient.getOutlineThickness(), 0);
    gradient.setRenderer(&renderer);
    gradient.setSize(10, 10);
    // A single colour looks the same whether vertical is 0 or any non-zero value.
    for (std::int32_t vertical : {0, 7})
    {
        gradient.setVertical(vertical);
        gradient.repaint();
        for (const sf::Vertex& v : gradient.getVertices())
            EXPECT_EQ(v.color, sf::Color(9, 8, 7));
    }
    // Each setter is given the value it already holds, so none of them asks for a repaint.
    gradient.setFirstColor(sf::Color(9, 8, 7));
    gradient.setSecondColor(sf::Color(9, 8, 7));
    gradient.setVertical(7);
    gradient.setOutlineThickness(0);
    gradient.setOutlineColor(sf::Color::Black);
    EXPECT_FALSE(gradient.needsRepaint());
    gradient.setSecondColor(sf::Color::White);
    EXPECT_TRUE(gradient.needsRepaint());
    // Vertical with distinct colours: the first two vertices take the first colour and the third
    // takes the second.
    gradient.repaint();
    EXPECT_EQ(gradient.getVertices()[0].color, sf::Color(9, 8, 7));
    EXPECT_EQ(gradient.getVertices()[1].color, sf::Color(9, 8, 7));
    EXPECT_EQ(gradient.getVertices()[2].color, sf::Color::White);
}

} // namespace
