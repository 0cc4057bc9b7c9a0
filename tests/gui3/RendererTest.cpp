/*
 * Checks how Renderer builds geometry through a Canvas that writes into a VertexArray. The tests
 * cover a quad's six vertices and gradient colours, overwriting in place with trim, growing the
 * tail, and the error for a start past the end. They also cover outlines made of up to four strips
 * chosen by side flags, and plain and base boxes. CountingRenderer records each quad rectangle
 * passed to drawQuad and then runs the base, so the tests can see which calls go through that
 * virtual slot.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/Error.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"

using namespace gui3;

namespace
{

// Two colours that differ in every channel, so each corner of a gradient can be told apart.
const sf::Color A(10, 20, 30, 255);
const sf::Color B(200, 100, 50, 128);

// Keeps only the positions, so a whole quad can be compared as one vector.
std::vector<sf::Vector2f> positions(const VertexArray& vertices)
{
    std::vector<sf::Vector2f> out;
    for (const sf::Vertex& v : vertices)
        out.push_back(v.position);
    return out;
}

// Counts the quads that reach the virtual slot, to show boxes and outlines go through it.
class CountingRenderer : public Renderer
{
public:
    void drawQuad(Canvas& canvas, const Quad& quad) override
    {
        quads.push_back(quad.rect);
        Renderer::drawQuad(canvas, quad);
    }
    std::vector<sf::FloatRect> quads;
};

} // namespace

TEST(RendererTest, QuadIsTwoTrianglesTopLeftTopRightBottomLeftBottomLeftTopRightBottomRight)
{
    Renderer renderer;
    for (std::uint32_t vertical : {0u, 1u})
    {
        VertexArray vertices;
        Canvas canvas(&vertices, &renderer);
        renderer.drawQuad(canvas, Renderer::Quad({1, 2, 10, 20}, vertical, A, B));
        // trim cuts the array to what the canvas has written.
        canvas.trim();
        ASSERT_EQ(vertices.size(), 6u);
        // The rectangle {1, 2, 10, 20} ends at x 1 + 10 = 11 and y 2 + 20 = 22.
        const sf::Vector2f tl(1, 2), tr(11, 2), bl(1, 22), br(11, 22);
        EXPECT_EQ(positions(vertices), (std::vector<sf::Vector2f>{tl, tr, bl, bl, tr, br}));
        // Horizontal: left A, right B. Vertical: top A, bottom B.
        const sf::Color topRight = vertical ? A : B, bottomLeft = vertical ? B : A;
        EXPECT_EQ(vertices[0].color, A);
        EXPECT_EQ(vertices[1].color, topRight);
        EXPECT_EQ(vertices[2].color, bottomLeft);
        EXPECT_EQ(vertices[3].color, bottomLeft);
        EXPECT_EQ(vertices[4].color, topRight);
        EXPECT_EQ(vertices[5].color, B);
        for (const sf::Vertex& v : vertices)
            EXPECT_EQ(v.texCoords, sf::Vector2f(0, 0));
    }

    // Negative sizes mirror the corners; still six vertices.
    VertexArray vertices;
    Canvas canvas(&vertices, &renderer);
    renderer.drawQuad(canvas, Renderer::Quad({10, 10, -4, -6}, A));
    // With a width of -4 and a height of -6, the last vertex is at (10 - 4, 10 - 6) = (6, 4).
    EXPECT_EQ(positions(vertices)[5], sf::Vector2f(6, 4));
}

TEST(RendererTest, QuadsOverwriteInPlaceAndTrimDropsOldVertices)
{
    Renderer renderer;
    // The array starts with 40 vertices, so two quads (12 vertices) fit without growing.
    VertexArray vertices(40);
    const sf::Vertex* storage = vertices.data();
    Canvas canvas(&vertices, &renderer);
    renderer.drawQuad(canvas, Renderer::Quad({0, 0, 1, 1}, A));
    renderer.drawQuad(canvas, Renderer::Quad({0, 0, 2, 2}, B));
    // Until trim, the size stays at 40 and the stale vertices after the twelfth remain.
    EXPECT_EQ(vertices.size(), 40u);
    EXPECT_EQ(vertices.data(), storage); // no reallocation while there is room
    canvas.trim();
    EXPECT_EQ(vertices.size(), 12u);
    // The last vertex of the second quad is its bottom-right corner, (0 + 2, 0 + 2).
    EXPECT_EQ(vertices[11].position, sf::Vector2f(2, 2));

    // A short tail grows to exactly what the quad needs.
    VertexArray shortArray(8);
    Canvas second(&shortArray, &renderer);
    // After grow(4) the quad starts at vertex 4 and needs 4 + 6 = 10 vertices, so the 8-long array
    // is resized to 10, not more.
    second.grow(4);
    renderer.drawQuad(second, Renderer::Quad({0, 0, 1, 1}, A));
    EXPECT_EQ(shortArray.size(), 10u);
    EXPECT_EQ(second.getVertexCount(), 10u);
}

TEST(RendererTest, CountPastTheEndFailsTheTailResize)
{
    Renderer renderer;
    VertexArray vertices(4);
    Canvas canvas(&vertices, &renderer);
    // Moves the canvas start to 5 in a 4-vertex array. drawQuad must then throw, and the array
    // keeps its 4 vertices.
    canvas.advance(5);
    try
    {
        renderer.drawQuad(canvas, Renderer::Quad({0, 0, 1, 1}, A));
        ADD_FAILURE() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Invalid section resize (section start past end of buffer)");
    }
    EXPECT_EQ(vertices.size(), 4u);
}

TEST(RendererTest, OutlineStripsRunTopBottomLeftRight)
{
    CountingRenderer renderer;
    VertexArray vertices;
    Canvas canvas(&vertices, &renderer);
    // Side mask 15 draws all four strips: 4 quads x 6 = 24 vertices.
    renderer.drawOutline(canvas, Renderer::Outline({0, 0, 100, 50}, 2, A, 15));
    EXPECT_EQ(canvas.getVertexCount(), 24u);
    // The left and right strips span 50 - 2 x 2 = 46 between the top and bottom ones, so the
    // corners are covered only once.
    const std::vector<sf::FloatRect> expected = {
        {0, 2, 100, -2},   // top
        {0, 50, 100, -2},  // bottom
        {2, 2, -2, 46},    // left
        {100, 2, -2, 46},  // right
    };
    EXPECT_EQ(renderer.quads, expected);
    for (const sf::Vertex& v : vertices)
        EXPECT_EQ(v.color, A);

    renderer.quads.clear();
    // Mask 0 draws no strip at all.
    renderer.drawOutline(canvas, Renderer::Outline({0, 0, 100, 50}, 2, A, 0));
    EXPECT_TRUE(renderer.quads.empty());
    // The strips come out in the fixed order top, bottom, left, right, whatever order the flags
    // are combined in.
    renderer.drawOutline(canvas, Renderer::Outline({0, 0, 100, 50}, 2, A, Renderer::Outline::Right | Renderer::Outline::Top));
    EXPECT_EQ(renderer.quads, (std::vector<sf::FloatRect>{expected[0], expected[3]}));
}

TEST(RendererTest, BaseBoxesIgnoreStateAndBoxesDrawTheirColourFlat)
{
    CountingRenderer renderer;
    VertexArray vertices;
    Canvas canvas(&vertices, &renderer);
    // Both boxes get the Pressed and Dark state; only the colour differs between the two calls.
    const Renderer::Box box({0, 0, 4, 4}, Renderer::Pressed | Renderer::Dark);
    // The base box comes out as a vertical white-to-black gradient, whatever the state and
    // whatever colour A is passed.
    renderer.drawBaseBox(canvas, Renderer::Box(box, A));
    ASSERT_EQ(vertices.size(), 6u);
    EXPECT_EQ(vertices[0].color, sf::Color::White);
    EXPECT_EQ(vertices[1].color, sf::Color::White); // top right: vertical gradient
    EXPECT_EQ(vertices[2].color, sf::Color::Black);
    EXPECT_EQ(vertices[5].color, sf::Color::Black);

    // drawBox appends after the base box's six vertices and paints all six of its own in B.
    renderer.drawBox(canvas, Renderer::Box(box, B));
    for (std::size_t i = 6; i < 12; ++i)
        EXPECT_EQ(vertices[i].color, B);
    // One quad per call, both going through the virtual drawQuad.
    EXPECT_EQ(renderer.quads.size(), 2u);
    EXPECT_EQ(renderer.getWhitePixel(), sf::Vector2f(0, 0));
}
