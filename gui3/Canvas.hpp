#pragma once

#include <cstddef>

#include "gui3/VertexSection.hpp"

namespace gui3
{

class Renderer;

// The writer a widget or piece paints through: appends vertices to its array and carries the
// renderer in effect. Painters write at getVertexCount() and advance it; the owner cuts the
// array to the count afterwards, so vertices of an earlier, longer paint disappear.
class Canvas
{
public:
    // Throws Error "Failed to create canvas: renderer is null" without a renderer.
    Canvas(VertexArray* vertices, Renderer* renderer);

    VertexArray& getVertices() const { return *vertices; }
    std::size_t getVertexCount() const { return count; }
    Renderer& getRenderer() const { return *renderer; }

    // Reserves n more vertices after the written ones, lengthening the array with default
    // vertices when it is shorter than the new count (a longer array keeps its length).
    void grow(std::size_t n);
    // Counts n vertices the painter has written after the previous count.
    void advance(std::size_t n) { count += n; }
    // The cut the owner makes after painting: the array becomes exactly the written vertices.
    void trim();

private:
    VertexArray* vertices;
    std::size_t count = 0;
    Renderer* renderer;
};

} // namespace gui3
