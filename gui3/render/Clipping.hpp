#pragma once

#include <cstddef>
#include <vector>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Vertex.hpp>

// Geometric clipping of triangle lists against a rectangle, in the vertices' own space, so
// clipped geometry can be stored and batched without a scissor change.
//
// Triangles wholly inside stay untouched, triangles wholly outside are removed, and cut ones
// are replaced by the fan of their inside polygon, with colours and texture coordinates
// interpolated at the new points. Points on the rectangle's edge count as inside.

// Clips every triangle of the list.
void clipTriangles(std::vector<sf::Vertex>& vertices, const sf::FloatRect& rect);

// Clips the triangles of [first, last) only; vertices before first stay, those from last on
// keep their values and move by the change of length. A trailing partial triangle in the range
// (fewer than three vertices left) is left as it is.
void clipTriangleRange(std::vector<sf::Vertex>& vertices, std::size_t first, std::size_t last, const sf::FloatRect& rect);
