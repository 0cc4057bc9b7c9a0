/*
 * Every base shape comes down to drawQuad. It writes two triangles at the canvas's current vertex
 * count, grows the array only when it is too short, and then advances the count by six. Boxes
 * become a single quad. Outlines become up to four strips whose thickness goes in as a negative
 * width or height measured from the inner edge.
 */
#include "gui3/Renderer.hpp"

#include "gui3/Canvas.hpp"

namespace gui3
{

Renderer::~Renderer() = default;

sf::Vector2f Renderer::getWhitePixel()
{
    return {0, 0};
}

void Renderer::drawBox(Canvas& canvas, const Box& box)
{
    drawQuad(canvas, Quad(box.rect, box.color));
}

void Renderer::drawBaseBox(Canvas& canvas, const Box& box)
{
    // vertical is 1, so the gradient runs white at the top to black at the bottom.
    drawQuad(canvas, Quad(box.rect, 1, sf::Color(255, 255, 255, 255), sf::Color(0, 0, 0, 255)));
}

void Renderer::drawOutline(Canvas& canvas, const Outline& outline)
{
    const float x = outline.rect.left, y = outline.rect.top, w = outline.rect.width, h = outline.rect.height;
    const float t = outline.thickness;
    if (outline.sides & Outline::Top)
        drawQuad(canvas, Quad({x, y + t, w, -t}, outline.color));
    if (outline.sides & Outline::Bottom)
        drawQuad(canvas, Quad({x, y + h, w, -t}, outline.color));
    if (outline.sides & Outline::Left)
        drawQuad(canvas, Quad({x + t, y + t, -t, h - 2 * t}, outline.color));
    if (outline.sides & Outline::Right)
        drawQuad(canvas, Quad({x + w, y + t, -t, h - 2 * t}, outline.color));
}

void Renderer::drawQuad(Canvas& canvas, const Quad& quad)
{
    const float x = quad.rect.left, y = quad.rect.top, w = quad.rect.width, h = quad.rect.height;
    const bool vertical = quad.vertical != 0;
    const sf::Vertex topLeft({x, y}, quad.color1);
    const sf::Vertex topRight({x + w, y}, vertical ? quad.color1 : quad.color2);
    const sf::Vertex bottomLeft({x, y + h}, vertical ? quad.color2 : quad.color1);
    const sf::Vertex bottomRight({x + w, y + h}, quad.color2);

    VertexArray& vertices = canvas.getVertices();
    const std::size_t p = canvas.getVertexCount();
    // Repainting with an unchanged count overwrites in place; only a short tail is resized.
    // A count past the end fails the resize's own check.
    if (vertices.size() < p + 6)
        resizeVertexSection(vertices, p, vertices.size() >= p ? vertices.size() - p : 0, 6);
    // The two triangles share the top-right to bottom-left diagonal.
    writeVertex(vertices, p + 0, topLeft);
    writeVertex(vertices, p + 1, topRight);
    writeVertex(vertices, p + 2, bottomLeft);
    writeVertex(vertices, p + 3, bottomLeft);
    writeVertex(vertices, p + 4, topRight);
    writeVertex(vertices, p + 5, bottomRight);
    canvas.advance(6);
}

} // namespace gui3
