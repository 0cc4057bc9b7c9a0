// Extra game instances hand their frames to the main thread through two draw buffers: batches
// per texture run, clipping against the widget, and a swapping thread racing the drawing one.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gfx/support/GraphicsHarness.hpp"
#include "gfx/support/Quads.hpp"
#include "support/LogCapture.hpp"

using gfxtest::GraphicsGame;
using gfxtest::quad;
using kvn::GraphicsManager;

namespace
{

const sf::Color red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);

// A buffer of quads 10 pixels wide side by side from x, with per-quad texture IDs (none when
// the list is empty); texture coordinates span the 4 × 4 test textures.
std::int32_t quadRow(GraphicsManager& g, float x, int quads, const std::vector<std::int32_t>& ids)
{
    const std::int32_t id = g.newVertexBuffer();
    for (int i = 0; i < quads; ++i)
    {
        auto q = quad(x + 10.f * float(i), 0, 10, 10, sf::Color::White, 0, 0, 4, 4);
        g.writeVertices(id, 6 * i, 6, q.data());
    }
    if (!ids.empty())
        g.writeVertexTextureIDs(id, 0, std::int32_t(ids.size()), ids.data());
    return id;
}

// The front buffer drawn on black into the whole target, the game mapped 1:1.
sf::Image drawFront(GraphicsGame& game, const sf::RenderStates& states = sf::RenderStates::Default,
                    sf::FloatRect rect = {0, 0, 400, 200})
{
    game.application.lookups.clear();
    game.target.clear(sf::Color::Black);
    game.graphics.drawFrontBuffer(game.target, states, game.application, rect);
    return test::capture(game.target);
}

} // namespace

TEST(InstanceDrawBuffers, EachCommandBecomesBatchesOfItsTextureRuns)
{
    GraphicsGame game(400, 200);
    auto& g = game.graphics;
    game.addTexture(100, red);
    game.addTexture(101, green);

    const std::int32_t a = quadRow(g, 0, 2, {100, 100});
    const std::int32_t b = quadRow(g, 50, 2, {100, 101});
    const std::int32_t gone = quadRow(g, 100, 1, {101});
    // No per-quad IDs: one batch with the default texture; the three vertices of an unfinished
    // quad after it travel along but are never drawn.
    const std::int32_t d = quadRow(g, 150, 1, {});
    g.setVertexBufferTexture(d, 101);
    const sf::Vertex stray[3] = {{{200, 0}, sf::Color::White}, {{250, 0}, sf::Color::White}, {{200, 50}, sf::Color::White}};
    g.writeVertices(d, 6, 3, stray);
    for (std::int32_t id : {a, b, gone, d})
        g.drawVertexBuffer(id);
    g.deleteVertexBuffer(gone);

    kvntest::LogCapture log({"GraphicsManager"});
    g.swapBuffers();
    g.clear();
    EXPECT_EQ(log.str(), "") << "a deleted buffer is left out silently";

    const sf::Image frame = drawFront(game);
    struct Case
    {
        unsigned x;
        sf::Color color;
    };
    const Case cases[] = {{5, red},    {15, red},   {55, red},          {65, green},
                          {105, sf::Color::Black}, {155, green}, {205, sf::Color::Black}};
    for (const Case& c : cases)
        EXPECT_EQ(frame.getPixel(c.x, 5), c.color) << "x " << c.x;
    // Texture lookups count the batches: (100: 2 quads), (100: 1), (101: 1), then the default.
    EXPECT_EQ(game.application.lookups[100], 2);
    EXPECT_EQ(game.application.lookups[101], 2);

    // The draw list was cleared after the swap: drawing again shows the same front buffer.
    EXPECT_EQ(drawFront(game).getPixel(65, 5), green);
    // A tick that queued nothing publishes an empty buffer.
    g.swapBuffers();
    EXPECT_EQ(test::boundsOf(drawFront(game), sf::Color::Black), sf::IntRect(0, 0, 400, 200));
}

TEST(InstanceDrawBuffers, DrawingStaysInsideTheWidgetAndClipsAgainstIt)
{
    GraphicsGame game(400, 200);
    auto& g = game.graphics;
    // The instance's 200 × 100 game shown 1:1 by a widget at (100, 50).
    sf::RenderStates states;
    states.transform.translate(100, 50);
    const sf::FloatRect widget(100, 50, 200, 100);

    // Larger than the game: cut at the widget.
    std::int32_t big = g.newVertexBuffer();
    auto q = quad(-50, -50, 300, 200, blue);
    g.writeVertices(big, 0, 6, q.data());
    g.drawVertexBuffer(big);
    g.swapBuffers();
    g.clear();
    EXPECT_EQ(test::boundsOf(drawFront(game, states, widget), blue), sf::IntRect(100, 50, 200, 100));

    // The right half of the game's view, from the widget's rectangle: pixels 200 to 300.
    std::int32_t half = g.newVertexBuffer();
    q = quad(0, 0, 200, 100, sf::Color::White);
    g.writeVertices(half, 0, 6, q.data());
    const double clip[4] = {0.5, 0, 0.5, 1};
    g.setClippingRectangle(half, clip);
    g.drawVertexBuffer(half);
    g.swapBuffers();
    g.clear();
    EXPECT_EQ(test::boundsOf(drawFront(game, states, widget), sf::Color::White), sf::IntRect(200, 50, 100, 100));
}

TEST(InstanceDrawBuffers, AnInstanceThreadSwapsWhileTheMainThreadDraws)
{
    GraphicsGame game(100, 20);
    auto& g = game.graphics;
    const std::int32_t left = g.newVertexBuffer();
    const std::int32_t right = g.newVertexBuffer();
    std::vector<sf::Vertex> quads[2] = {quad(0, 0, 10, 10), quad(50, 0, 10, 10)};
    for (std::int32_t id : {left, right})
        g.writeVertices(id, 0, 6, quads[id == right].data());

    // Each tick paints both quads one colour; a frame drawn from a half-copied buffer would
    // show two.
    std::atomic<bool> done{false};
    std::thread instance([&] {
        for (int tick = 0; tick < 1000; ++tick)
        {
            const sf::Color colour = tick % 2 ? red : blue;
            for (std::int32_t id : {left, right})
            {
                auto painted = quad(id == right ? 50.f : 0.f, 0, 10, 10, colour);
                g.writeVertices(id, 0, 6, painted.data());
                g.drawVertexBuffer(id);
            }
            g.swapBuffers();
            g.clear();
        }
        done = true;
    });

    int checked = 0;
    for (int frame = 0; frame < 1000; ++frame)
    {
        game.target.clear(sf::Color::Black);
        g.drawFrontBuffer(game.target, sf::RenderStates::Default, game.application, {0, 0, 100, 20});
        if (frame % 50 == 0)
        {
            const sf::Image image = test::capture(game.target);
            EXPECT_EQ(image.getPixel(5, 5), image.getPixel(55, 5)) << "frame " << frame;
            ++checked;
        }
    }
    instance.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(checked, 20);
    // The last tick's frame is in front.
    EXPECT_EQ(drawFront(game, sf::RenderStates::Default, {0, 0, 100, 20}).getPixel(55, 5), red);
}
