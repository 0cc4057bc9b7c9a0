/*
 * Opens an outline font twice over the same caller-owned bytes: once as sf::Font for rendering,
 * and once as a FreeType face used only to ask whether a code point has a glyph. Every call goes
 * through one mutex. open answers null on any failure, and the destructor frees whichever FreeType
 * handles were created.
 */
#include "gfx/text/OutlineFont.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kvn::text
{

std::shared_ptr<OutlineFont> OutlineFont::open(std::shared_ptr<const void> owner, const void* data, std::size_t size)
{
    if (!data || size == 0)
        return nullptr;
    // The constructor is private, so the object is built with new and handed straight to the
    // shared pointer; every early return afterwards releases it through the destructor.
    std::shared_ptr<OutlineFont> font(new OutlineFont());
    font->owner = std::move(owner);
    if (!font->font.loadFromMemory(data, size))
        return nullptr;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return nullptr;
    font->library = library;
    FT_Face face = nullptr;
    // FreeType reads the same bytes without copying them, which is why owner must outlive the
    // face.
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size), 0, &face) != 0)
        return nullptr;
    font->face = face;
    // The same character map the renderer selects, so both agree on which code points exist.
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    return font;
}

OutlineFont::~OutlineFont()
{
    // Each handle is checked because open can fail after creating the library but before the face.
    if (face)
        FT_Done_Face(static_cast<FT_Face>(face));
    if (library)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

void OutlineFont::setSmooth(bool value)
{
    std::lock_guard lock(mutex);
    smooth = value;
}

bool OutlineFont::isSmooth() const
{
    std::lock_guard lock(mutex);
    return smooth;
}

sf::Glyph OutlineFont::getGlyph(std::uint32_t codePoint, unsigned characterSize, bool bold)
{
    std::lock_guard lock(mutex);
    sf::Glyph glyph = font.getGlyph(codePoint, characterSize, bold, 0);
    // The renderer makes every page texture smooth, and makes a new one when a page grows:
    // switched off again after each load.
    if (!smooth)
        const_cast<sf::Texture&>(font.getTexture(characterSize)).setSmooth(false);
    return glyph;
}

bool OutlineFont::hasGlyph(std::uint32_t codePoint)
{
    std::lock_guard lock(mutex);
    // FreeType answers glyph index 0 for a code point the face lacks.
    return FT_Get_Char_Index(static_cast<FT_Face>(face), codePoint) != 0;
}

float OutlineFont::getKerning(std::uint32_t first, std::uint32_t second, unsigned characterSize)
{
    std::lock_guard lock(mutex);
    return font.getKerning(first, second, characterSize);
}

float OutlineFont::getLineSpacing(unsigned characterSize)
{
    std::lock_guard lock(mutex);
    return font.getLineSpacing(characterSize);
}

float OutlineFont::getUnderlinePosition(unsigned characterSize)
{
    std::lock_guard lock(mutex);
    return font.getUnderlinePosition(characterSize);
}

const sf::Texture* OutlineFont::getTexture(unsigned characterSize)
{
    std::lock_guard lock(mutex);
    return &font.getTexture(characterSize);
}

sf::Vector2u OutlineFont::getTextureSize(unsigned characterSize)
{
    std::lock_guard lock(mutex);
    return font.getTexture(characterSize).getSize();
}

} // namespace kvn::text
