/*
 * Checks debug views by rendering them and reading the pixels back with the support capture
 * helpers. NoiseViewer's picture is compared with the noise function computed pixel by pixel.
 * PlotRenderer's points are checked on a render texture, and TestWidget's single box through the
 * recording renderer.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <SFML/Graphics/RenderTexture.hpp>

#include "gui3/debug/DebugViews.hpp"
#include "gui3/support/RecordingRenderer.hpp"
#include "script/ffi/Noise.hpp"
#include "support/Display.hpp"

namespace
{

// Recomputes one pixel the way the viewer is expected to: sampled at (i + 1000, j + 500), NaN
// taken as white, clamped to [0, 1] and truncated to 0..255, e.g. 0.5 gives 127.
sf::Uint8 expectedGrey(const NoiseViewer::Parameters& p, int i, int j)
{
    float v = noise::ridgedFractal2D(i + 1000, j + 500, p.seed, p.frequencyFactor, p.amplitudeFactor, p.offset,
                                     static_cast<std::int32_t>(p.octaves), p.scaleX, p.scaleY);
    if (std::isnan(v))
        v = 1;
    v = std::fmin(std::fmax(v, 0.f), 1.f);
    return static_cast<sf::Uint8>(v * 255);
}

TEST(NoiseViewerTest, ThePictureFollowsResizesAndRegenerationOnly)
{
    NoiseViewer viewer;
    EXPECT_FALSE(viewer.isValid());
    EXPECT_TRUE(viewer.getSeparateRendering());
    EXPECT_EQ(viewer.getParameters().seed, 1223535);

    // A height below one pixel leaves the viewer without a texture. Then 24.9 wide gives a texture
    // 24 pixels wide.
    viewer.setSize(24, 0.5f);
    EXPECT_FALSE(viewer.isValid());
    viewer.setSize(24.9f, 16);
    ASSERT_TRUE(viewer.isValid());
    EXPECT_EQ(viewer.getTexture().getSize(), sf::Vector2u(24, 16));

    const NoiseViewer::Parameters initial = viewer.getParameters();
    sf::Image picture = viewer.getTexture().copyToImage();
    int grey = 0;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 24; ++i)
        {
            const sf::Uint8 g = expectedGrey(initial, i, j);
            ASSERT_EQ(picture.getPixel(i, j), sf::Color(g, g, g, 255)) << i << ", " << j;
            // Counts the pixels strictly between black and white.
            grey += g != 0 && g != 255;
        }
    EXPECT_GT(grey, 0); // not a flat picture

    NoiseViewer::Parameters other = initial;
    other.seed = 7;
    other.scaleX = 0.5f;
    // New parameters alone keep the old picture; only regenerate redraws it.
    viewer.setParameters(other);
    EXPECT_EQ(viewer.getTexture().copyToImage().getPixel(3, 3), picture.getPixel(3, 3));
    viewer.regenerate();
    const sf::Uint8 g = expectedGrey(other, 3, 3);
    EXPECT_EQ(viewer.getTexture().copyToImage().getPixel(3, 3), sf::Color(g, g, g, 255));

    sf::RenderTexture target;
    ASSERT_TRUE(target.create(40, 30));
    target.clear(sf::Color::Blue);
    sf::RenderStates states;
    // The draw follows the transform in the states, so pixel (3, 3) lands at (13, 8). The pixels
    // just outside the 24 x 16 area stay blue.
    states.transform.translate(10, 5);
    viewer.render(target, states);
    const sf::Image drawn = test::capture(target);
    EXPECT_EQ(drawn.getPixel(10 + 3, 5 + 3), sf::Color(g, g, g, 255));
    EXPECT_EQ(drawn.getPixel(9, 4), sf::Color::Blue);
    EXPECT_EQ(drawn.getPixel(10 + 24, 5), sf::Color::Blue);

    // A zero size drops the texture, and render then draws nothing.
    viewer.setSize(0, 0);
    EXPECT_FALSE(viewer.isValid());
    target.clear(sf::Color::Blue);
    viewer.render(target, states);
    EXPECT_EQ(test::countOf(test::capture(target), sf::Color::Blue), 40u * 30u);
}

TEST(PlotRendererTest, AddsItsPointsToWhatIsThere)
{
    PlotRenderer plot;
    // Each point lights the pixel that contains it: (2.5, 3.5) is pixel (2, 3).
    plot.addPoint(2.5f, 3.5f);
    plot.addPoint(7.5f, 1.5f);
    ASSERT_EQ(plot.getVertexArray().getVertexCount(), 2u);
    EXPECT_EQ(plot.getVertexArray().getPrimitiveType(), sf::Points);

    sf::RenderTexture target;
    ASSERT_TRUE(target.create(10, 10));
    target.clear(sf::Color(0, 0, 100));
    plot.render(target, sf::RenderStates::Default);
    sf::Image image = test::capture(target);
    EXPECT_EQ(image.getPixel(2, 3), sf::Color::White);
    EXPECT_EQ(image.getPixel(7, 1), sf::Color::White);
    EXPECT_EQ(test::countOf(image, sf::Color::White), 2u);

    plot.clear();
    EXPECT_EQ(plot.getVertexArray().getVertexCount(), 0u);
}

TEST(TestWidgetTest, PaintsItsButton)
{
    gui3test::RecordingRenderer renderer;
    gui3::TestWidget widget;
    EXPECT_TRUE(widget.getSeparateRendering());
    widget.setRenderer(&renderer);
    widget.setSize(80, 20);
    widget.repaint();
    // Exactly one box, covering the widget's own size.
    ASSERT_EQ(renderer.boxes.size(), 1u);
    EXPECT_EQ(renderer.boxes[0].rect, sf::FloatRect(0, 0, 80, 20));
}

} // namespace
