/*
 * Implements two font adapters. MultiFont tries its list in order and rescales fallback glyphs and
 * kerning to the first font's character size. RemappedFont shifts code points down by a fixed
 * offset before asking one wrapped font. A MultiFont's metrics come from its first font and are
 * read once at construction.
 */
#include "gfx/text/MultiFont.hpp"

namespace kvn::text
{

MultiFont::MultiFont(std::vector<std::shared_ptr<AbstractFont>> list) : fonts(std::move(list))
{
    if (fonts.empty())
        return;
    // Each font's ratio converts its sizes to the first font's: sizes 16 and 32 give 0.5. An empty
    // list leaves size 0 and no ratios, and getGlyph then answers only the empty glyph.
    characterSize = fonts.front()->getCharacterSize();
    lineSpacing = fonts.front()->getLineSpacing();
    scale = fonts.front()->getScale();
    for (const auto& font : fonts)
        ratios.push_back(characterSize / font->getCharacterSize());
}

MultiFont::~MultiFont() = default;

const Glyph* MultiFont::getGlyph(std::uint32_t codePoint)
{
    for (std::size_t i = 0; i < fonts.size(); ++i)
    {
        const Glyph* glyph = fonts[i]->getGlyph(codePoint);
        if (!glyph->valid)
            continue;
        if (i == 0)
            return glyph;
        const float ratio = ratios[i];
        // Only positions and advance are scaled; the texture rectangle stays in the source font's
        // pixels.
        scratch = *glyph;
        scratch.advance *= ratio;
        scratch.bounds.left *= ratio;
        scratch.bounds.top *= ratio;
        scratch.bounds.width *= ratio;
        scratch.bounds.height *= ratio;
        return &scratch;
    }
    return &getEmptyGlyph();
}

float MultiFont::getKerning(std::uint32_t first, std::uint32_t second)
{
    // Kerning comes from the first font holding both glyphs, scaled like that font's glyphs.
    for (std::size_t i = 0; i < fonts.size(); ++i)
        if (fonts[i]->getGlyph(first)->valid && fonts[i]->getGlyph(second)->valid)
            return fonts[i]->getKerning(first, second) * ratios[i];
    return 0;
}

float MultiFont::getLineSpacing() const
{
    return lineSpacing;
}

float MultiFont::getCharacterSize() const
{
    return characterSize;
}

std::pair<float, float> MultiFont::getScale() const
{
    return scale;
}

RemappedFont::RemappedFont(std::shared_ptr<AbstractFont> font, std::uint32_t offset)
    : font(std::move(font)), offset(offset)
{
}

RemappedFont::~RemappedFont() = default;

const Glyph* RemappedFont::getGlyph(std::uint32_t codePoint)
{
    // Code points below the offset would wrap around when subtracted, so they get the empty glyph:
    // offset 0xF0000 maps 0xF0041 to 0x41.
    if (!font || codePoint < offset)
        return &getEmptyGlyph();
    return font->getGlyph(codePoint - offset);
}

float RemappedFont::getKerning(std::uint32_t first, std::uint32_t second)
{
    if (!font || first < offset || second < offset)
        return 0;
    return font->getKerning(first - offset, second - offset);
}

float RemappedFont::getLineSpacing() const
{
    return font ? font->getLineSpacing() : 0.f;
}

float RemappedFont::getCharacterSize() const
{
    return font ? font->getCharacterSize() : 1.f;
}

std::pair<float, float> RemappedFont::getScale() const
{
    return font ? font->getScale() : std::pair<float, float>(1.f, 1.f);
}

} // namespace kvn::text
