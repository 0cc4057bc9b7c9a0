#pragma once

#include <cstdint>
#include <utility>

#include <SFML/Graphics/Rect.hpp>

namespace kvn::text
{

// One glyph as the text layout places it: the pen moves by `advance`; `bounds` is the quad
// relative to the pen, y measured downwards from the top of the line box; `textureRect` is
// the source rectangle in pixels of texture `textureID`.
struct Glyph
{
    float advance = 0;
    sf::FloatRect bounds;
    sf::FloatRect textureRect;
    std::uint32_t textureID = 0;
    bool valid = false;
};

// The record every font answers for a code point it cannot serve: all zero, not valid.
const Glyph& getEmptyGlyph();

// What text layout needs of a font. Glyph pointers stay valid as long as the font lives (for
// a MultiFont only until its next getGlyph call); getGlyph never answers null.
class AbstractFont
{
public:
    virtual ~AbstractFont();
    virtual const Glyph* getGlyph(std::uint32_t codePoint) = 0;
    virtual float getKerning(std::uint32_t first, std::uint32_t second) = 0;
    // Distance from the top of one line to the top of the next.
    virtual float getLineSpacing() const = 0;
    // The nominal size the font was made for.
    virtual float getCharacterSize() const = 0;
    // Size of one font pixel in layout units; text is aligned to whole font pixels.
    virtual std::pair<float, float> getScale() const;
};

} // namespace kvn::text
