#pragma once

#include <cstddef>
#include <vector>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/Graphics/Vertex.hpp>

// Bounds-checked operations on a section (first index, length) of a widget's vertex array, a
// triangle list. Each checks that the section lies inside the array before changing anything
// and otherwise throws Error with its own message, leaving the array as it was.
namespace gui3
{

using VertexArray = std::vector<sf::Vertex>;

// Copies of vertices [first, first + count).
VertexArray getVertexSection(const VertexArray& vertices, std::size_t first, std::size_t count);

// Turns the section (first, oldCount) into (first, newCount): growing inserts default vertices
// at its end, shrinking erases its tail; the vertices after it move along. Equal counts do
// nothing at all (not even the check).
void resizeVertexSection(VertexArray& vertices, std::size_t first, std::size_t oldCount, std::size_t newCount);

// Swaps the adjacent sections [first, middle) and [middle, last).
void rotateVertexSections(VertexArray& vertices, std::size_t first, std::size_t middle, std::size_t last);

// Moves the positions of the section by the transform; colours and texture coordinates stay.
void transformVertexSection(VertexArray& vertices, std::size_t first, std::size_t count, const sf::Transform& transform);

// Clips the triangles of the section to the rectangle and returns the section's new length.
std::size_t clipVertexSection(VertexArray& vertices, std::size_t first, std::size_t count, const sf::FloatRect& rect);

// Writes one vertex of a section being filled; an index at or past the end throws.
void writeVertex(VertexArray& vertices, std::size_t index, const sf::Vertex& vertex);

} // namespace gui3
