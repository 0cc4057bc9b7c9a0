#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gui3/render/Clipping.hpp"

namespace
{

const sf::FloatRect Rect(0, 0, 10, 10);

sf::Vertex at(float x, float y, sf::Color color = sf::Color::White, sf::Vector2f tex = {})
{
    return sf::Vertex({x, y}, color, tex);
}

double area(const std::vector<sf::Vertex>& v)
{
    double total = 0;
    for (std::size_t i = 0; i + 2 < v.size(); i += 3)
    {
        const sf::Vector2f a = v[i].position, b = v[i + 1].position, c = v[i + 2].position;
        total += std::abs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
    }
    return total;
}

bool allInside(const std::vector<sf::Vertex>& v, const sf::FloatRect& r)
{
    return std::all_of(v.begin(), v.end(), [&](const sf::Vertex& p) {
        return p.position.x >= r.left - 1e-4f && p.position.x <= r.left + r.width + 1e-4f &&
               p.position.y >= r.top - 1e-4f && p.position.y <= r.top + r.height + 1e-4f;
    });
}

const sf::Vertex* find(const std::vector<sf::Vertex>& v, sf::Vector2f position)
{
    for (const sf::Vertex& p : v)
        if (std::abs(p.position.x - position.x) < 1e-4f && std::abs(p.position.y - position.y) < 1e-4f)
            return &p;
    return nullptr;
}

} // namespace

TEST(ClippingTest, InsideStaysOutsideGoesEdgesCountAsInside)
{
    std::vector<sf::Vertex> inside = {at(1, 1), at(9, 1), at(1, 9)};
    std::vector<sf::Vertex> copy = inside;
    clipTriangles(inside, Rect);
    ASSERT_EQ(inside.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inside[i].position, copy[i].position);

    std::vector<sf::Vertex> onEdges = {at(0, 0), at(10, 0), at(0, 10)};
    clipTriangles(onEdges, Rect);
    EXPECT_EQ(onEdges.size(), 3u);
    EXPECT_EQ(onEdges[1].position, sf::Vector2f(10, 0));

    std::vector<sf::Vertex> left = {at(-5, 1), at(-1, 1), at(-3, 9), at(1, 1), at(2, 1), at(1, 2)};
    clipTriangles(left, Rect);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].position, sf::Vector2f(1, 1));
}

TEST(ClippingTest, OneVertexAcrossOneSideBecomesTwoTriangles)
{
    std::vector<sf::Vertex> v = {at(1, 1, sf::Color(0, 0, 0, 255)), at(20, 1, sf::Color(200, 0, 0, 255)),
                                 at(1, 9, sf::Color(0, 0, 0, 255))};
    clipTriangles(v, Rect);
    ASSERT_EQ(v.size(), 6u);
    EXPECT_TRUE(allInside(v, Rect));
    // Area 76 before; the tip beyond x = 10 has base 10 and height 80/19.
    EXPECT_NEAR(area(v), 76.0 - 400.0 / 19.0, 1e-3);
    // The crossing 9/19 of the way along the red edge: 200 * 9/19 = 94.7, truncated.
    const sf::Vertex* cut = find(v, {10, 1});
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->color.r, 94);
    EXPECT_NE(find(v, {10, 1 + 80.f / 19.f}), nullptr);
}

TEST(ClippingTest, CrossingsThroughCornersAreKeptTwiceAsDegenerateTriangles)
{
    // Inside vertices on the rectangle's edges meet the side crossings at the same points; the
    // polygon keeps every point, so some fan triangles have no area.
    std::vector<sf::Vertex> v = {at(0, 0), at(20, 0), at(0, 10)};
    clipTriangles(v, Rect);
    EXPECT_EQ(v.size() % 3, 0u);
    EXPECT_TRUE(allInside(v, Rect));
    EXPECT_NEAR(area(v), 75.0, 1e-3);
}

TEST(ClippingTest, TriangleOverTheWholeRectangleBecomesTheRectangle)
{
    // Texture coordinates equal to positions make the interpolation checkable at the corners.
    std::vector<sf::Vertex> v = {at(-100, -100, sf::Color::White, {-100, -100}), at(300, -100, sf::Color::White, {300, -100}),
                                 at(-100, 300, sf::Color::White, {-100, 300})};
    clipTriangles(v, Rect);
    ASSERT_EQ(v.size(), 6u); // four corners: two fan triangles
    EXPECT_NEAR(area(v), 100.0, 1e-3);
    for (sf::Vector2f corner : {sf::Vector2f(0, 0), sf::Vector2f(10, 0), sf::Vector2f(10, 10), sf::Vector2f(0, 10)})
    {
        const sf::Vertex* p = find(v, corner);
        ASSERT_NE(p, nullptr) << corner.x << "," << corner.y;
        EXPECT_NEAR(p->texCoords.x, corner.x, 1e-3);
        EXPECT_NEAR(p->texCoords.y, corner.y, 1e-3);
        EXPECT_GE(p->color.r, 252); // weights summing to one, each product truncated before the sum
    }
}

TEST(ClippingTest, RangeLeavesTheRestAndMovesTheTail)
{
    std::vector<sf::Vertex> v = {at(-50, 5), at(50, 5), at(0, 50), // would be cut, but lies before first
                                 at(-1, 1), at(20, 1), at(5, 8),   // cut: grows
                                 at(100, 100), at(101, 100), at(100, 101)};
    clipTriangleRange(v, 3, 6, Rect);
    EXPECT_GT(v.size(), 9u);
    EXPECT_EQ(v[0].position, sf::Vector2f(-50, 5));
    EXPECT_EQ(v[2].position, sf::Vector2f(0, 50));
    EXPECT_EQ(v[v.size() - 3].position, sf::Vector2f(100, 100));
    EXPECT_EQ(v.back().position, sf::Vector2f(100, 101));
    EXPECT_EQ((v.size() - 6) % 3, 0u);
    const std::vector<sf::Vertex> clipped(v.begin() + 3, v.end() - 3);
    EXPECT_TRUE(allInside(clipped, Rect));

    // A range past the end or with a partial triangle is read only as far as it goes.
    std::vector<sf::Vertex> partial = {at(-5, -5), at(-4, -5), at(-5, -4), at(50, 50), at(60, 60)};
    clipTriangleRange(partial, 0, 99, Rect);
    ASSERT_EQ(partial.size(), 2u);
    EXPECT_EQ(partial[0].position, sf::Vector2f(50, 50));
}

TEST(ClippingTest, RandomTrianglesStayInsideAndNeverGainArea)
{
    // Cheap deterministic generator: positions over [-20, 30) around a 10 x 10 rectangle.
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24) * 50.f - 20.f;
    };
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<sf::Vertex> v = {at(next(), next()), at(next(), next()), at(next(), next())};
        const double before = area(v);
        clipTriangles(v, Rect);
        ASSERT_EQ(v.size() % 3, 0u);
        EXPECT_TRUE(allInside(v, Rect)) << round;
        EXPECT_LE(area(v), std::min(before, 100.0) + 1e-2) << round;
    }
}
