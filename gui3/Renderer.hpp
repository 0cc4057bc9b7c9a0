#pragma once

#include <cstdint>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

namespace gui3
{

class Canvas;

// The toolkit's style interface: turns boxes, outlines and quads into untextured triangles
// written through a canvas. The base draws plain boxes; its operations call each other through
// the virtual slots, so a subclass that replaces drawQuad changes boxes and outlines as well.
class Renderer
{
public:
    enum BoxState : std::uint32_t
    {
        Hover = 1,
        Pressed = 2,
        Disabled = 4,
        Background = 8,
        Marked = 16,
        Focused = 32,
        Dark = 64,
        Selection = 128
    };

    // A rectangle with two colours running left to right (vertical 0) or top to bottom.
    struct Quad
    {
        Quad(sf::FloatRect rect, sf::Color color) : rect(rect), vertical(0), color1(color), color2(color) {}
        Quad(sf::FloatRect rect, std::uint32_t vertical, sf::Color color1, sf::Color color2)
            : rect(rect), vertical(vertical), color1(color1), color2(color2)
        {
        }

        sf::FloatRect rect;
        std::uint32_t vertical;
        sf::Color color1; // left or top
        sf::Color color2; // right or bottom
    };

    struct Outline
    {
        enum Side : std::uint32_t
        {
            Left = 1,
            Top = 2,
            Right = 4,
            Bottom = 8,
            All = 15
        };

        Outline(sf::FloatRect rect, float thickness, sf::Color color, std::uint32_t sides = All)
            : rect(rect), thickness(thickness), color(color), sides(sides)
        {
        }

        sf::FloatRect rect;
        float thickness; // positive: inside the rectangle; negative: outside
        sf::Color color;
        std::uint32_t sides;
    };

    // A styled surface: the renderer decides its look from the state bits.
    struct Box
    {
        Box(sf::FloatRect rect, std::uint32_t state, std::uint32_t extra = 0) : rect(rect), state(state), extra(extra) {}
        // A copy with another colour.
        Box(const Box& other, sf::Color color) : Box(other) { this->color = color; }

        sf::FloatRect rect;
        std::uint32_t state;
        std::uint32_t extra; // always 0; no renderer reads it
        sf::Color color = sf::Color::White;
    };

    virtual ~Renderer();

    // Texture coordinates of a white texel on the application's texture 0.
    virtual sf::Vector2f getWhitePixel();
    // The box colour, flat.
    virtual void drawBox(Canvas& canvas, const Box& box);
    // A white-to-black gradient over the box's rectangle, whatever its state and colour.
    virtual void drawBaseBox(Canvas& canvas, const Box& box);
    // Strips in the order top, bottom, left, right, for each side asked for.
    virtual void drawOutline(Canvas& canvas, const Outline& outline);
    // Six vertices: top-left, top-right, bottom-left, bottom-left, top-right, bottom-right.
    virtual void drawQuad(Canvas& canvas, const Quad& quad);
};

} // namespace gui3
