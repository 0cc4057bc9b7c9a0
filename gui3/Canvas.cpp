/*
 * Keeps the written count apart from the array length. grow lengthens the array only when the new
 * count exceeds it, and trim cuts the array back to the count.
 */
#include "gui3/Canvas.hpp"

#include "core/Error.hpp"

namespace gui3
{

Canvas::Canvas(VertexArray* vertices, Renderer* renderer) : vertices(vertices), renderer(renderer)
{
    if (!renderer)
        throw Error("Failed to create canvas: renderer is null");
}

void Canvas::grow(std::size_t n)
{
    count += n;
    if (vertices->size() < count)
        resizeVertexSection(*vertices, 0, vertices->size(), count);
}

void Canvas::trim()
{
    resizeVertexSection(*vertices, 0, vertices->size(), count);
}

} // namespace gui3
