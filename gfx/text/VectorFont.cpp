/*
 * Wraps an outline font at one size and weight, converting each glyph once into layout units and
 * caching it by code point. The constructor picks one of two setups from the font's smoothing:
 * smooth fonts keep unit advances and only report a third as scale, while pixel fonts get a
 * doubling transform whose factor also scales advances and kerning. Changing the texture ID
 * empties the cache so later lookups carry the new ID.
 */
#include "gfx/text/VectorFont.hpp"

#include <cmath>

namespace kvn::text
{

VectorFont::VectorFont(std::shared_ptr<OutlineFont> outline, std::uint32_t size, bool bold)
    : font(std::move(outline)), characterSize(size), bold(bold)
{
    const float s = static_cast<float>(size);
    if (font->isSmooth())
    {
        // Moves glyphs down by the character size minus 1.25 underline positions, rounded up; size
        // 30 with underline position 2 gives ceil(27.5) = 28.
        glyphTransform.translate(0, std::ceil(s - 1.25f * font->getUnderlinePosition(size)));
        scale = {1.f / 3.f, 1.f / 3.f};
        lineSpacing = static_cast<float>(static_cast<double>(font->getLineSpacing(size)) * 0.8);
    }
    else
    {
        glyphTransform.translate(0, std::ceil(s - 2.f * font->getUnderlinePosition(size)));
        glyphTransform.scale(2, 2);
        // The width of a transformed unit rect gives the horizontal factor, 2 here, since
        // translation leaves widths unchanged.
        advanceScale = glyphTransform.transformRect({0, 0, 1, 0}).width;
        verticalScale = glyphTransform.transformRect({0, 0, 0, 1}).height;
        scale = {2.f, 2.f};
        lineSpacing = font->getLineSpacing(size) + 1;
    }
}

VectorFont::~VectorFont() = default;

const Glyph* VectorFont::getGlyph(std::uint32_t codePoint)
{
    auto it = glyphs.find(codePoint);
    if (it != glyphs.end())
        return &it->second;
    // On a cache miss the glyph is converted once; valid records whether the font really has the
    // code point.
    const sf::Glyph source = font->getGlyph(codePoint, characterSize, bold);
    Glyph glyph;
    glyph.advance = source.advance * advanceScale;
    glyph.bounds = glyphTransform.transformRect(source.bounds);
    glyph.textureRect = sf::FloatRect(source.textureRect);
    glyph.textureID = textureID;
    glyph.valid = font->hasGlyph(codePoint);
    return &glyphs.emplace(codePoint, glyph).first->second;
}

float VectorFont::getKerning(std::uint32_t first, std::uint32_t second)
{
    return font->getKerning(first, second, characterSize) * advanceScale;
}

float VectorFont::getLineSpacing() const
{
    return lineSpacing;
}

float VectorFont::getCharacterSize() const
{
    return static_cast<float>(characterSize);
}

std::pair<float, float> VectorFont::getScale() const
{
    return scale;
}

void VectorFont::setTextureID(std::uint32_t id)
{
    textureID = id;
    glyphs.clear();
}

} // namespace kvn::text
