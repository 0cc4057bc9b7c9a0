#include "gui3/render/Clipping.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

enum Outside : unsigned
{
    LeftOut = 1,
    RightOut = 2,
    TopOut = 4,
    BottomOut = 8
};

unsigned outsideFlags(const sf::Vector2f& p, float left, float top, float right, float bottom)
{
    unsigned flags = 0;
    if (left > p.x)
        flags |= LeftOut;
    if (p.x > right)
        flags |= RightOut;
    if (top > p.y)
        flags |= TopOut;
    if (p.y > bottom)
        flags |= BottomOut;
    return flags;
}

// One channel times a weight, truncated towards zero; the weight may stray a rounding step
// outside [0, 1], so the product is kept inside the byte's range.
int weighted(std::uint8_t channel, float weight)
{
    const float value = float(channel) * weight;
    if (!(value > 0.f))
        return 0;
    return value >= 255.f ? 255 : static_cast<int>(value);
}

std::uint8_t saturate(int value)
{
    return static_cast<std::uint8_t>(std::min(value, 255));
}

// Colour of weights over two or three vertices: per channel the saturating sum of the
// truncated weighted channels, in vertex order.
sf::Color blend(const sf::Vertex* const* vertices, const float* weights, int n)
{
    int r = 0, g = 0, b = 0, a = 0;
    for (int i = 0; i < n; ++i)
    {
        const sf::Color& c = vertices[i]->color;
        r = std::min(255, r + weighted(c.r, weights[i]));
        g = std::min(255, g + weighted(c.g, weights[i]));
        b = std::min(255, b + weighted(c.b, weights[i]));
        a = std::min(255, a + weighted(c.a, weights[i]));
    }
    return sf::Color(saturate(r), saturate(g), saturate(b), saturate(a));
}

sf::Vertex pointOnSegment(const sf::Vertex& p, const sf::Vertex& q, sf::Vector2f at)
{
    const sf::Vector2f pq = q.position - p.position;
    const sf::Vector2f pl = at - p.position;
    const float u = (pl.x * pq.x + pl.y * pq.y) / (pq.x * pq.x + pq.y * pq.y);
    const sf::Vertex* ends[2] = {&p, &q};
    const float weights[2] = {1.f - u, u};
    return sf::Vertex(at, blend(ends, weights, 2), p.texCoords * (1.f - u) + q.texCoords * u);
}

// Crossing of p -> q with the horizontal side at height y from x0 over length w.
void crossHorizontal(const sf::Vertex& p, const sf::Vertex& q, float y, float x0, float w, std::vector<sf::Vertex>& out)
{
    const sf::Vector2f a = p.position, b = q.position;
    const float d = (a.y - b.y) * w;
    if (d == 0.f)
        return;
    const float t = (a.y - y) * w / d;
    const float s = ((x0 - a.x) * (b.y - a.y) + (b.x - a.x) * (a.y - y)) / d;
    if (t < 0.f || t > 1.f || s < 0.f || s > 1.f)
        return;
    out.push_back(pointOnSegment(p, q, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}));
}

// Crossing of p -> q with the vertical side at x from y0 over length h.
void crossVertical(const sf::Vertex& p, const sf::Vertex& q, float x, float y0, float h, std::vector<sf::Vertex>& out)
{
    const sf::Vector2f a = p.position, b = q.position;
    const float d = (b.x - a.x) * h;
    if (d == 0.f)
        return;
    const float t = (x - a.x) * h / d;
    const float s = ((a.y - y0) * (b.x - a.x) + (b.y - a.y) * (x - a.x)) / d;
    if (t < 0.f || t > 1.f || s < 0.f || s > 1.f)
        return;
    out.push_back(pointOnSegment(p, q, {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}));
}

enum class Clip
{
    Unchanged,
    Polygon // the polygon buffer holds the inside part (fewer than 3 points: nothing is left)
};

Clip clipTriangle(const sf::Vertex& a, const sf::Vertex& b, const sf::Vertex& c, const sf::FloatRect& rect,
                  std::vector<sf::Vertex>& polygon)
{
    const float left = rect.left, top = rect.top, right = rect.left + rect.width, bottom = rect.top + rect.height;
    const sf::Vertex* v[3] = {&a, &b, &c};
    unsigned flags[3];
    for (int i = 0; i < 3; ++i)
        flags[i] = outsideFlags(v[i]->position, left, top, right, bottom);

    polygon.clear();
    if ((flags[0] | flags[1] | flags[2]) == 0)
        return Clip::Unchanged;
    if ((flags[0] & flags[1] & flags[2]) != 0)
        return Clip::Polygon; // all beyond one side: nothing left

    for (int i = 0; i < 3; ++i)
        if (flags[i] == 0)
            polygon.push_back(*v[i]);

    const int edges[3][2] = {{0, 1}, {1, 2}, {0, 2}};
    for (const auto& edge : edges)
    {
        const sf::Vertex& p = *v[edge[0]];
        const sf::Vertex& q = *v[edge[1]];
        if (flags[edge[0]] == 0 && flags[edge[1]] == 0)
            continue;
        crossHorizontal(p, q, top, left, rect.width, polygon);
        crossHorizontal(p, q, bottom, left, rect.width, polygon);
        crossVertical(p, q, left, top, rect.height, polygon);
        crossVertical(p, q, right, top, rect.height, polygon);
    }

    // Corners of the rectangle that lie in the triangle, tested only when some vertex is
    // outside on one of the corner's sides.
    const unsigned any = flags[0] | flags[1] | flags[2];
    const float det = (b.position.y - c.position.y) * (a.position.x - c.position.x) +
                      (c.position.x - b.position.x) * (a.position.y - c.position.y);
    const struct
    {
        sf::Vector2f at;
        unsigned sides;
    } corners[4] = {{{left, top}, LeftOut | TopOut},
                    {{right, top}, RightOut | TopOut},
                    {{right, bottom}, RightOut | BottomOut},
                    {{left, bottom}, LeftOut | BottomOut}};
    for (const auto& corner : corners)
    {
        if ((any & corner.sides) == 0 || det == 0.f)
            continue;
        const sf::Vector2f pc = corner.at - c.position;
        const float wa = ((b.position.y - c.position.y) * pc.x + (c.position.x - b.position.x) * pc.y) / det;
        const float wb = ((c.position.y - a.position.y) * pc.x + (a.position.x - c.position.x) * pc.y) / det;
        const float wc = 1.f - wa - wb;
        if (wa < 0.f || wa > 1.f || wb < 0.f || wb > 1.f || wc < 0.f || wc > 1.f)
            continue;
        const float weights[3] = {wa, wb, wc};
        polygon.emplace_back(corner.at, blend(v, weights, 3),
                             a.texCoords * wa + b.texCoords * wb + c.texCoords * wc);
    }

    // Around the first point: p before q when cross(p - o, q - o) < 0; on one ray the farther
    // first. Insertion sort: the polygon has a handful of points, and rounding can make this
    // order inconsistent, which must never send a sort outside the buffer.
    if (polygon.size() > 2)
    {
        const sf::Vector2f o = polygon[0].position;
        auto before = [o](const sf::Vertex& p, const sf::Vertex& q) {
            const sf::Vector2f dp = p.position - o, dq = q.position - o;
            const float cross = dp.x * dq.y - dp.y * dq.x;
            if (cross != 0.f)
                return cross < 0.f;
            return dp.x * dp.x + dp.y * dp.y > dq.x * dq.x + dq.y * dq.y;
        };
        for (std::size_t i = 2; i < polygon.size(); ++i)
            for (std::size_t j = i; j > 1 && before(polygon[j], polygon[j - 1]); --j)
                std::swap(polygon[j], polygon[j - 1]);
    }
    return Clip::Polygon;
}

} // namespace

void clipTriangles(std::vector<sf::Vertex>& vertices, const sf::FloatRect& rect)
{
    clipTriangleRange(vertices, 0, vertices.size(), rect);
}

void clipTriangleRange(std::vector<sf::Vertex>& vertices, std::size_t first, std::size_t last, const sf::FloatRect& rect)
{
    last = std::min(last, vertices.size());
    if (first >= last)
        return;
    // The clipped range is built apart and spliced in once, so a long list with many cut
    // triangles costs one move of its tail instead of one per triangle.
    std::vector<sf::Vertex> polygon;
    std::vector<sf::Vertex> clipped;
    bool changed = false;
    std::size_t i = first;
    for (; i + 3 <= last; i += 3)
    {
        if (clipTriangle(vertices[i], vertices[i + 1], vertices[i + 2], rect, polygon) == Clip::Unchanged)
        {
            if (changed)
                clipped.insert(clipped.end(), vertices.begin() + i, vertices.begin() + i + 3);
            continue;
        }
        if (!changed)
        {
            changed = true;
            clipped.assign(vertices.begin() + first, vertices.begin() + i);
        }
        for (std::size_t k = 1; k + 1 < polygon.size(); ++k)
        {
            clipped.push_back(polygon[0]);
            clipped.push_back(polygon[k]);
            clipped.push_back(polygon[k + 1]);
        }
    }
    if (!changed)
        return;
    // A partial triangle at the end of the range stays as it is.
    clipped.insert(clipped.end(), vertices.begin() + i, vertices.begin() + last);
    const std::size_t oldCount = last - first;
    if (clipped.size() >= oldCount)
    {
        std::copy(clipped.begin(), clipped.begin() + oldCount, vertices.begin() + first);
        vertices.insert(vertices.begin() + last, clipped.begin() + oldCount, clipped.end());
    }
    else
    {
        std::copy(clipped.begin(), clipped.end(), vertices.begin() + first);
        vertices.erase(vertices.begin() + first + clipped.size(), vertices.begin() + last);
    }
}
