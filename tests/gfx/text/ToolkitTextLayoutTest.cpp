/*
 * Checks that once the engine's text layout is installed, the toolkit's layout factory hands out
 * engine layouts, and that such a layout places a fixed-width bitmap font's glyphs by colour,
 * position, scale and size limit.
 */
#include <gtest/gtest.h>

#include "gfx/text/ToolkitTextLayout.hpp"
#include "gfx/text/support/GridFont.hpp"

TEST(ToolkitTextLayout, ToolkitLayoutsAreTheEnginesOnceInstalled)
{
    kvn::text::installToolkitTextLayout();
    std::unique_ptr<gui3::TextLayout> layout = gui3::TextLayout::create();
    gui3::TextLayout::setFactory({});
    ASSERT_NE(dynamic_cast<kvn::text::ToolkitTextLayout*>(layout.get()), nullptr);

    layout->setFont(texttest::fixedWidthFont());
    layout->setString(U"AB");
    layout->setColor(sf::Color::Red);
    layout->setPosition(10, 20);
    const std::vector<sf::Vertex>& vertices = layout->getVertices();
    // Six vertices per glyph, so vertex 6 starts "B", one advance of 8 right of x = 10; the bounds
    // are that advance plus B's 7-pixel width, 15, by 12 high.
    ASSERT_EQ(vertices.size(), 12u);
    EXPECT_EQ(vertices[6].position, sf::Vector2f(18, 20));
    EXPECT_EQ(vertices[6].color, sf::Color::Red);
    EXPECT_EQ(layout->getLocalBounds(), sf::FloatRect(10, 20, 15, 12));

    layout->setScale(2, 1);
    // Scale 2 doubles the advance: 10 + 2 × 8 = 26.
    EXPECT_EQ(layout->getVertices()[6].position, sf::Vector2f(26, 20));
    layout->setMaxSize(7.5f, 0); // shrinks the unwrapped text to half its width, before scaling
    // The width of 15 is halved to 7.5, then the scale of 2 doubles it back to 15.
    EXPECT_EQ(layout->getLocalBounds().width, 15.f);
}
