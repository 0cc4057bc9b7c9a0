/*
 * Checked edits on slices of a flat vertex vector: copy, resize, rotate, transform, clip and
 * single writes. Each checks the slice against the current size with endsPast, or a direct
 * comparison, before touching the vector and throws Error otherwise.
 */
#include "gui3/VertexSection.hpp"

#include <algorithm>

#include "core/Error.hpp"
#include "gui3/render/Clipping.hpp"

namespace gui3
{

namespace
{

// first + count > size without overflowing for huge arguments.
bool endsPast(const VertexArray& vertices, std::size_t first, std::size_t count)
{
    // Example: with size 10, first 8 and count 3, the test is 3 > 10 - 8 = 2, which is past the
    // end. The subtraction never wraps because first <= size has already been checked.
    return first > vertices.size() || count > vertices.size() - first;
}

} // namespace

VertexArray getVertexSection(const VertexArray& vertices, std::size_t first, std::size_t count)
{
    if (endsPast(vertices, first, count))
        throw Error("Invalid section request (section end past end of buffer)");
    return VertexArray(vertices.begin() + first, vertices.begin() + first + count);
}

void resizeVertexSection(VertexArray& vertices, std::size_t first, std::size_t oldCount, std::size_t newCount)
{
    if (oldCount == newCount)
        return;
    if (endsPast(vertices, first, oldCount))
        throw Error("Invalid section resize (section start past end of buffer)");
    // Example: the section (2, 3) grown to 5 inserts two default vertices at index 5. Shrunk to 1,
    // it erases indexes 3 and 4.
    const auto end = vertices.begin() + first + oldCount;
    if (newCount > oldCount)
        vertices.insert(end, newCount - oldCount, sf::Vertex());
    else
        vertices.erase(vertices.begin() + first + newCount, end);
}

void rotateVertexSections(VertexArray& vertices, std::size_t first, std::size_t middle, std::size_t last)
{
    // Example: first 0, middle 2, last 5 moves the three vertices at 2 to 4 to the front, followed
    // by the two that were at 0 and 1.
    if (!(first <= middle && middle <= last && last <= vertices.size()))
        throw Error("Invalid section rotation");
    std::rotate(vertices.begin() + first, vertices.begin() + middle, vertices.begin() + last);
}

void transformVertexSection(VertexArray& vertices, std::size_t first, std::size_t count, const sf::Transform& transform)
{
    if (endsPast(vertices, first, count))
        throw Error("Invalid transformation request (section end past end of buffer)");
    for (std::size_t i = first; i < first + count; ++i)
        vertices[i].position = transform.transformPoint(vertices[i].position);
}

std::size_t clipVertexSection(VertexArray& vertices, std::size_t first, std::size_t count, const sf::FloatRect& rect)
{
    if (endsPast(vertices, first, count))
        throw Error("Invalid clipping request (section end past end of buffer)");
    const std::size_t before = vertices.size();
    clipTriangleRange(vertices, first, first + count, rect);
    // Clipping may add or remove vertices inside the range. Example: count 6 and a size going from
    // 20 to 23 give a new length of 9.
    return count + vertices.size() - before;
}

void writeVertex(VertexArray& vertices, std::size_t index, const sf::Vertex& vertex)
{
    if (index >= vertices.size())
        throw Error("Invalid vertex section write (end of buffer passed)");
    vertices[index] = vertex;
}

} // namespace gui3
