/*
 * Tests the free functions that read, resize, rotate, transform, clip and write ranges of a
 * VertexArray, plus the Canvas that grows such an array while painting. Every section is given as
 * a start index and a count. The table-driven test checks that each bad range throws an Error with
 * its own message and leaves the array exactly as it was. The remaining tests check the result of
 * valid calls on arrays where each vertex's x position is its original index, so the output shows
 * where every vertex moved.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/Error.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Renderer.hpp"
#include "gui3/VertexSection.hpp"

using namespace gui3;

namespace
{

// Vertex i sits at (i, 0): positions tell where every vertex went.
VertexArray numbered(std::size_t n)
{
    VertexArray vertices;
    for (std::size_t i = 0; i < n; ++i)
        vertices.emplace_back(sf::Vector2f(float(i), 0), sf::Color::Red);
    return vertices;
}

// Extracts the x positions, which with numbered() are the original indices, so a whole array can
// be compared in one expectation.
std::vector<float> xs(const VertexArray& vertices)
{
    std::vector<float> out;
    for (const sf::Vertex& v : vertices)
        out.push_back(v.position.x);
    return out;
}

// A default sf::Vertex has a zero position, zero texture coordinates and opaque white colour.
// Grown slots are expected to hold exactly that.
bool isDefault(const sf::Vertex& v)
{
    return v.position == sf::Vector2f() && v.color == sf::Color(255, 255, 255, 255) && v.texCoords == sf::Vector2f();
}

} // namespace

TEST(VertexSectionTest, ChecksFailWithTheirOwnMessageAndLeaveTheArray)
{
    const sf::FloatRect anywhere(0, 0, 10, 10);
    // Each case runs on a fresh 10-vertex array. A null message means the call must succeed. The
    // boundary cases use start 10 or end 10, which are allowed. SIZE_MAX as a count must be
    // rejected even though start + count would wrap past zero.
    const struct
    {
        const char* what;
        std::function<void(VertexArray&)> op;
        const char* message; // null: no error
    } cases[] = {
        {"get past end", [](VertexArray& v) { getVertexSection(v, 8, 3); },
         "Invalid section request (section end past end of buffer)"},
        {"get start past end", [](VertexArray& v) { getVertexSection(v, 11, 0); },
         "Invalid section request (section end past end of buffer)"},
        {"get huge count", [](VertexArray& v) { getVertexSection(v, 2, SIZE_MAX); },
         "Invalid section request (section end past end of buffer)"},
        {"get empty at end", [](VertexArray& v) { getVertexSection(v, 10, 0); }, nullptr},
        {"resize past end", [](VertexArray& v) { resizeVertexSection(v, 9, 2, 5); },
         "Invalid section resize (section start past end of buffer)"},
        {"resize equal counts past end", [](VertexArray& v) { resizeVertexSection(v, 9, 2, 2); }, nullptr},
        {"rotate middle before first", [](VertexArray& v) { rotateVertexSections(v, 2, 1, 5); }, "Invalid section rotation"},
        {"rotate last past end", [](VertexArray& v) { rotateVertexSections(v, 0, 2, 11); }, "Invalid section rotation"},
        {"rotate middle past last", [](VertexArray& v) { rotateVertexSections(v, 0, 6, 5); }, "Invalid section rotation"},
        {"transform past end", [](VertexArray& v) { transformVertexSection(v, 5, 6, sf::Transform()); },
         "Invalid transformation request (section end past end of buffer)"},
        {"transform empty at end", [](VertexArray& v) { transformVertexSection(v, 10, 0, sf::Transform().translate(1, 1)); },
         nullptr},
        {"clip past end", [=](VertexArray& v) { clipVertexSection(v, 9, 3, anywhere); },
         "Invalid clipping request (section end past end of buffer)"},
        {"write at end", [](VertexArray& v) { writeVertex(v, 10, sf::Vertex()); },
         "Invalid vertex section write (end of buffer passed)"},
    };
    for (const auto& c : cases)
    {
        VertexArray vertices = numbered(10);
        if (c.message)
        {
            try
            {
                c.op(vertices);
                // Reaching this line means the call did not throw, so the case fails.
                ADD_FAILURE() << c.what << ": no error";
            }
            catch (const Error& e)
            {
                EXPECT_EQ(e.getMessage(), c.message) << c.what;
            }
        }
        else
        {
            EXPECT_NO_THROW(c.op(vertices)) << c.what;
        }
        // After every case, failing or not, all ten vertices must still be in their original
        // order.
        EXPECT_EQ(xs(vertices), xs(numbered(10))) << c.what;
    }
}

TEST(VertexSectionTest, ResizeGrowsWithDefaultsAndShrinksTheTail)
{
    VertexArray grown = numbered(10);
    // Section 3..4 grows from 2 to 5 vertices. Vertices 3 and 4 stay, three defaults fill 5..7,
    // and the old 5..9 shift up by 3 to 8..12, making the size 13.
    resizeVertexSection(grown, 3, 2, 5);
    ASSERT_EQ(grown.size(), 13u);
    for (std::size_t i = 5; i < 8; ++i)
        EXPECT_TRUE(isDefault(grown[i])) << i;
    EXPECT_EQ(grown[4].position.x, 4);
    EXPECT_EQ(grown[8].position.x, 5); // former 5..9 are now 8..12
    EXPECT_EQ(grown[12].position.x, 9);

    VertexArray shrunk = numbered(10);
    // A new count of 0 removes vertices 3 and 4 and closes the gap.
    resizeVertexSection(shrunk, 3, 2, 0);
    EXPECT_EQ(xs(shrunk), (std::vector<float>{0, 1, 2, 5, 6, 7, 8, 9}));
}

TEST(VertexSectionTest, RotateCopyAndTransform)
{
    VertexArray vertices = numbered(5);
    // Arguments are first, middle and last: the range 2..4 moves to the front, as with
    // std::rotate.
    rotateVertexSections(vertices, 0, 2, 5);
    EXPECT_EQ(xs(vertices), (std::vector<float>{2, 3, 4, 0, 1}));

    // The result is a copy of vertices 4..6, taken from a temporary array.
    EXPECT_EQ(xs(getVertexSection(numbered(10), 4, 3)), (std::vector<float>{4, 5, 6}));

    VertexArray moved = numbered(4);
    moved[1].texCoords = {7, 8};
    // Only positions 1 and 2 are translated. Texture coordinates and colour stay as they were.
    transformVertexSection(moved, 1, 2, sf::Transform().translate(10, 20));
    EXPECT_EQ(moved[0].position, sf::Vector2f(0, 0));
    EXPECT_EQ(moved[1].position, sf::Vector2f(11, 20));
    EXPECT_EQ(moved[2].position, sf::Vector2f(12, 20));
    EXPECT_EQ(moved[3].position, sf::Vector2f(3, 0));
    EXPECT_EQ(moved[1].texCoords, sf::Vector2f(7, 8));
    EXPECT_EQ(moved[1].color, sf::Color::Red);
}

TEST(VertexSectionTest, ClipReturnsTheSectionsNewLength)
{
    // [kept triangle][triangle left of the rectangle][triangle inside]; clip only the middle
    // two: the outside one goes, the vertices after it move down.
    VertexArray vertices = {sf::Vertex({-50, -50}), sf::Vertex({-40, -50}), sf::Vertex({-50, -40}),
                            sf::Vertex({-50, 1}),   sf::Vertex({-40, 1}),   sf::Vertex({-50, 2}),
                            sf::Vertex({1, 1}),     sf::Vertex({2, 1}),     sf::Vertex({1, 2}),
                            sf::Vertex({99, 99})};
    // The returned 3 is the section's new length: the triangle outside the rectangle is erased and
    // the inside one keeps its three vertices.
    EXPECT_EQ(clipVertexSection(vertices, 3, 6, {0, 0, 10, 10}), 3u);
    // Ten vertices minus the three erased leaves 7. The inside triangle moves from 6 to 3 and the
    // trailing vertex from 9 to 6.
    ASSERT_EQ(vertices.size(), 7u);
    EXPECT_EQ(vertices[0].position, sf::Vector2f(-50, -50)); // before the section: untouched
    EXPECT_EQ(vertices[3].position, sf::Vector2f(1, 1));
    EXPECT_EQ(vertices[6].position, sf::Vector2f(99, 99));
}

TEST(CanvasTest, NeedsARendererAndGrowsOnlyWhenShort)
{
    VertexArray vertices(100);
    try
    {
        Canvas canvas(&vertices, nullptr);
        ADD_FAILURE() << "no error";
    }
    catch (const Error& e)
    {
        EXPECT_EQ(e.getMessage(), "Failed to create canvas: renderer is null");
    }

    Renderer renderer;
    Canvas canvas(&vertices, &renderer);
    // The array already holds 100 vertices, so two grows of 6 only advance the count to 12 and
    // leave the size at 100.
    canvas.grow(6);
    canvas.grow(6);
    EXPECT_EQ(canvas.getVertexCount(), 12u);
    EXPECT_EQ(vertices.size(), 100u);
    // 12 + 100 = 112 exceeds the 100 held, so the array is extended to 112.
    canvas.grow(100);
    EXPECT_EQ(vertices.size(), 112u);
    // The count equals the size here, so trim leaves all 112 vertices.
    canvas.trim();
    EXPECT_EQ(vertices.size(), 112u);
}
