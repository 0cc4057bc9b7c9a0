/*
 * Checks how KVNRenderer turns a box's colour, its state flags and the kvn.gui.renderer.box
 * settings into vertices. By default it draws a flat six-vertex quad. Settings add a vertical
 * gradient, state colours and fades, and outline strips drawn before the fill. Each test writes
 * settings into the fixture's Config through style(), draws one box through a Canvas over a fresh
 * VertexArray, and inspects vertex colours and positions. The renderer keeps a pointer to that
 * Config, so new settings show in the next draw without setting the pointer again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/KVNRenderer.hpp"
#include "gui3/support/Settings.hpp"

using gui3::Renderer;

namespace
{

class KVNRendererTest : public ::testing::Test
{
protected:
    KVNRendererTest()
    {
        // The renderer reads settings through this pointer, so config must outlive it, and
        // declaring config before renderer ensures that.
        renderer.setConfig(&config);
        renderer.setWhitePixel({3.5f, 7.5f});
    }

    void style(const std::string& json) { gui3test::setSettings(config, json); }

    gui3::VertexArray draw(const Renderer::Box& box, bool base = false)
    {
        gui3::VertexArray vertices;
        gui3::Canvas canvas(&vertices, &renderer);
        if (base)
            renderer.drawBaseBox(canvas, box);
        else
            renderer.drawBox(canvas, box);
        canvas.trim();
        return vertices;
    }

    static Renderer::Box box(std::uint32_t state, sf::Color color, sf::FloatRect rect = {0, 0, 20, 10})
    {
        // The inner Box carries the rect and state flags with a zero third argument, and the outer
        // one adds the fill colour; the default rect is 20 by 10 at the origin.
        return Renderer::Box(Renderer::Box(rect, state, 0), color);
    }

    cfg::Config config;
    KVNRenderer renderer;
};

// Top colour of a fill quad starting at index i, and its bottom colour.
sf::Color top(const gui3::VertexArray& v, std::size_t i = 0)
{
    return v.at(i).color;
}
sf::Color bottom(const gui3::VertexArray& v, std::size_t i = 0)
{
    // In a six-vertex quad the last vertex, i + 5, is the bottom-right corner (the first test puts
    // it at (20, 10)), so it holds the bottom colour of a vertical gradient.
    return v.at(i + 5).color;
}

TEST_F(KVNRendererTest, WithoutSettingsABoxIsFlatInItsOwnColourAndABaseBoxIsOpaqueBlack)
{
    EXPECT_EQ(renderer.getConfig(), &config);
    EXPECT_EQ(renderer.getWhitePixel(), sf::Vector2f(3.5f, 7.5f));
    // With no state settings, Hover and Pressed change nothing: all six vertices keep the box
    // colour, alpha included.
    const gui3::VertexArray flat = draw(box(Renderer::Hover | Renderer::Pressed, sf::Color(10, 20, 30, 40)));
    ASSERT_EQ(flat.size(), 6u);
    for (const sf::Vertex& v : flat)
        EXPECT_EQ(v.color, sf::Color(10, 20, 30, 40));
    EXPECT_EQ(flat[0].position, sf::Vector2f(0, 0));
    EXPECT_EQ(flat[5].position, sf::Vector2f(20, 10));

    // A base box ignores the White box colour and falls back to opaque black while baseColor is
    // unset.
    const gui3::VertexArray base = draw(box(0, sf::Color::White), true);
    ASSERT_EQ(base.size(), 6u);
    EXPECT_EQ(top(base), sf::Color(0, 0, 0, 255));
    EXPECT_EQ(bottom(base), sf::Color(0, 0, 0, 255));
}

TEST_F(KVNRendererTest, GradientLightensTheTopAndDarkensTheBottomPressedSwapsThem)
{
    style(R"({"kvn": {"gui": {"renderer": {"box": {"baseGradient": 0.25, "baseColor": [128, 128, 128]}}}}})");
    const gui3::VertexArray normal = draw(box(0, sf::Color(128, 128, 128)));
    ASSERT_EQ(normal.size(), 6u);
    // The expected values match moving a quarter of the way to white, 128 + 0.25 * 127 = 159.75
    // truncated to 159, and a quarter of the way to black, 128 * 0.75 = 96.
    EXPECT_EQ(top(normal), sf::Color(159, 159, 159, 255));
    EXPECT_EQ(normal[1].color, sf::Color(159, 159, 159, 255)); // vertical: the top-right too
    EXPECT_EQ(bottom(normal), sf::Color(96, 96, 96, 255));

    const gui3::VertexArray pressed = draw(box(Renderer::Pressed, sf::Color::Red), true); // base colour wins
    EXPECT_EQ(top(pressed), sf::Color(96, 96, 96, 255));
    EXPECT_EQ(bottom(pressed), sf::Color(159, 159, 159, 255));
}

TEST_F(KVNRendererTest, StatesBlendInTableOrderAndFadesMultiply)
{
    style(R"({"kvn": {"gui": {"renderer": {"box": {
        "hover":   {"color": [0, 0, 255, 0], "interpolation": 0.5, "fade": 0.5},
        "marked":  {"color": [255, 0, 0], "interpolation": 1},
        "focused": {"fade": 0.5, "gradientChange": 0},
        "dark":    {"color": [255, 255, 255], "interpolation": 2},
        "disabled": {"fade": 1}
    }}}}})");

    // Marked first (fill becomes red), then hover blends half of blue into it; the state
    // colour's zero alpha does not matter. Two fades of one half leave a quarter.
    const gui3::VertexArray both = draw(box(Renderer::Hover | Renderer::Marked | Renderer::Focused, sf::Color(0, 255, 0)));
    ASSERT_EQ(both.size(), 6u);
    // Traced: marked at interpolation 1 gives (255, 0, 0), and hover at 0.5 towards blue gives
    // (127.5, 0, 127.5), truncated to 127. Alpha is 255 * 0.5 * 0.5 = 63.75, which gives 63.
    EXPECT_EQ(top(both), sf::Color(127, 0, 127, 63));

    // Interpolation 2 overshoots and is limited per channel.
    EXPECT_EQ(top(draw(box(Renderer::Dark, sf::Color(100, 200, 0)))), sf::Color(255, 255, 255, 255));
    // Both rows clamp. In the row above, red goes 100 + 2 * 155 = 410 and is held at 255; here red
    // goes 200 + 2 * 55 = 310, also held at 255.
    EXPECT_EQ(top(draw(box(Renderer::Dark, sf::Color(200, 250, 255)))), sf::Color(255, 255, 255, 255));

    // A fade of 1 takes everything away.
    EXPECT_TRUE(draw(box(Renderer::Disabled | Renderer::Hover, sf::Color::White)).empty());
}

TEST_F(KVNRendererTest, OutlineIsDrawnFirstInsideOrOutsideByTheSignOfItsThickness)
{
    struct Case
    {
        double thickness;
        sf::FloatRect fill;
        float outerTopY; // top edge of the top strip
    };
    // A positive thickness draws the outline inside the rect and insets the fill by it, so 20 by
    // 10 becomes 16 by 6 at (2, 2). A negative thickness draws the outline outside, from y = -2,
    // and leaves the fill at full size.
    for (const Case c : {Case{2, {2, 2, 16, 6}, 0}, Case{-2, {0, 0, 20, 10}, -2}})
    {
        SCOPED_TRACE(c.thickness);
        style(R"({"kvn": {"gui": {"renderer": {"box": {"outlineColor": [255, 0, 0], "outlineThickness": )" +
              std::to_string(c.thickness) + "}}}}}");
        const gui3::VertexArray v = draw(box(0, sf::Color(0, 0, 255)));
        // Four outline strips of six vertices each come first (indices 0 to 23), then the fill
        // quad at 24 to 29, thirty in all.
        ASSERT_EQ(v.size(), 30u);
        for (std::size_t i = 0; i < 24; ++i)
            EXPECT_EQ(v[i].color, sf::Color(255, 0, 0, 255));
        // The top strip spans the full width at the outer edge.
        EXPECT_FLOAT_EQ(std::min(v[0].position.y, v[2].position.y), c.outerTopY);
        EXPECT_FLOAT_EQ(std::max(v[0].position.y, v[2].position.y), c.outerTopY + 2);
        EXPECT_EQ(v[24].position, sf::Vector2f(c.fill.left, c.fill.top));
        EXPECT_EQ(v[29].position, sf::Vector2f(c.fill.left + c.fill.width, c.fill.top + c.fill.height));
        EXPECT_EQ(v[24].color, sf::Color(0, 0, 255, 255));
    }
}

TEST_F(KVNRendererTest, TransparentFillStillDrawsAVisibleOutlineAndAnInvisibleOutlineIsSkipped)
{
    style(R"({"kvn": {"gui": {"renderer": {"box": {"outlineColor": [255, 0, 0, 255], "outlineThickness": 1}}}}})");
    // A fill with zero alpha is dropped, leaving only the four outline strips.
    EXPECT_EQ(draw(box(0, sf::Color(0, 0, 255, 0))).size(), 24u);
    style(R"({"kvn": {"gui": {"renderer": {"box": {"outlineColor": [255, 0, 0, 0], "outlineThickness": 1}}}}})");
    const gui3::VertexArray v = draw(box(0, sf::Color(0, 0, 255)));
    ASSERT_EQ(v.size(), 6u);
    // The fill is still inset by a thickness whose outline was not drawn.
    EXPECT_EQ(v[0].position, sf::Vector2f(1, 1));
}

TEST_F(KVNRendererTest, SettingsAreReadAtEveryDraw)
{
    style(R"({"kvn": {"gui": {"renderer": {"box": {"baseColor": [1, 2, 3]}}}}})");
    EXPECT_EQ(top(draw(box(0, sf::Color::White), true)), sf::Color(1, 2, 3));
    // Changing one element of the colour array directly in the Config is enough; the renderer is
    // not told about it.
    config.setString("kvn.gui.renderer.box.baseColor[0]", "200");
    EXPECT_EQ(top(draw(box(0, sf::Color::White), true)), sf::Color(200, 2, 3));
}

} // namespace
