/*
 * Cuts a glyph table out of a grid image once, at construction, and then serves glyphs by indexing
 * that table directly with the code point. The constructor reads the marker pixels to get the grid
 * geometry. It stores the solid-fill sample as entry 0 and one entry for each following cell, then
 * turns the background and markers transparent. setTextureID and setTextureRect later keep every
 * entry's texture ID and source rectangle in step with where the image is placed.
 */
#include "gfx/text/BitmapFont.hpp"

#include <algorithm>

#include "core/Error.hpp"

namespace kvn::text
{

namespace
{

const sf::Color BLACK(0, 0, 0, 255);
const sf::Color GREY(128, 128, 128, 255);
const sf::Color WHITE(255, 255, 255, 255);

} // namespace

BitmapFont::BitmapFont(sf::Image& image)
{
    const sf::Vector2u size = image.getSize();
    const unsigned width = size.x, height = size.y;
    const sf::Uint8* pixels = image.getPixelsPtr();
    // Reads one pixel from the RGBA buffer, four bytes per pixel, row by row; callers keep x below
    // width and y below height.
    auto at = [&](unsigned x, unsigned y) {
        const sf::Uint8* p = pixels + (static_cast<std::size_t>(y) * width + x) * 4;
        return sf::Color(p[0], p[1], p[2], p[3]);
    };
    // Both marker searches answer 0 for a missing row or column and for no match, so 0 means no
    // marker; a marker truly at 0 reads the same.
    auto firstInRow = [&](unsigned y, const sf::Color& colour) {
        if (y < height)
            for (unsigned x = 0; x < width; ++x)
                if (at(x, y) == colour)
                    return x;
        return 0u;
    };
    auto firstInColumn = [&](unsigned x, const sf::Color& colour) {
        if (x < width)
            for (unsigned y = 0; y < height; ++y)
                if (at(x, y) == colour)
                    return y;
        return 0u;
    };

    Glyph solid;
    solid.bounds = {0, 0, 1, 1};
    solid.valid = true;
    // Scans column by column, so the first white pixel in the leftmost column wins. Its rectangle
    // has no size and sits on the pixel centre, so any quad drawn with it samples that one texel;
    // with no white pixel it stays at the origin.
    [&] {
        for (unsigned x = 0; x < width; ++x)
            for (unsigned y = 0; y < height; ++y)
                if (at(x, y) == WHITE)
                {
                    solid.textureRect = {x + 0.5f, y + 0.5f, 0, 0};
                    return;
                }
    }();
    glyphs.push_back(solid);

    const unsigned cellWidth = firstInRow(1, GREY);
    const unsigned cellHeight = firstInColumn(0, GREY);
    characterSize = static_cast<int>(firstInColumn(1, GREY));
    unsigned separator = 0;
    if (cellHeight >= height)
        separator = 1;
    else
    {
        unsigned y = cellHeight;
        while (y < height && at(0, y) == GREY)
            ++y;
        // The separator is the run of grey pixels in column 0 from the height marker down: a
        // marker at y = 8, grey at y = 9 and then black give 2. A run reaching the bottom counts
        // as 1.
        separator = y == height ? 1 : y - cellHeight;
    }
    // Without a cell width or a row pitch the cells never move past the image: no table.
    if (cellWidth == 0 || cellHeight + separator == 0)
        throw Error("Bitmap font image has no cell grid");

    // The count assumes one-pixel separators, whatever their real thickness.
    const unsigned columns = std::max(1u, (width + 1) / (cellWidth + 1));
    // Code point c is cell c in row-major order, so cell 0 is never read as a glyph; the loop ends
    // at the first cell whose row starts at or below the image bottom.
    for (std::uint32_t c = 1;; ++c)
    {
        const std::uint64_t x0 = std::uint64_t(cellWidth + separator) * (c % columns);
        const std::uint64_t y0 = std::uint64_t(cellHeight + separator) * (c / columns);
        unsigned w = 0;
        bool end = false;
        // The width is measured along the cell's top row: it stops at a grey pixel, at the full
        // cell width, or at the image's right edge.
        for (;;)
        {
            if (x0 + w >= width)
                break;
            if (y0 >= height)
            {
                end = true;
                break;
            }
            if (at(static_cast<unsigned>(x0 + w), static_cast<unsigned>(y0)) == GREY)
                break;
            if (++w >= cellWidth)
                break;
        }
        if (end)
            break;

        Glyph glyph;
        // The advance leaves one pixel after the glyph. The quad's bottom lands on the character
        // size: size 7 and cell height 9 put its top at -2.
        glyph.advance = static_cast<float>(w + 1);
        glyph.bounds = {0, static_cast<float>(characterSize - static_cast<int>(cellHeight)), static_cast<float>(w),
                        static_cast<float>(cellHeight)};
        glyph.textureRect = {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(w),
                             static_cast<float>(cellHeight)};
        // A cell cut short by a grey marker is always present. A full-width cell counts only if
        // some pixel in it is not black, except code point 9, the tab, which is kept even when
        // blank.
        glyph.valid = w < cellWidth || c == 9;
        if (!glyph.valid)
        {
            // The scan is clipped to the image for cells on its right or bottom edge.
            const std::uint64_t right = std::min<std::uint64_t>(x0 + cellWidth, width);
            const std::uint64_t bottom = std::min<std::uint64_t>(y0 + cellHeight, height);
            for (std::uint64_t y = y0; y < bottom && !glyph.valid; ++y)
                for (std::uint64_t x = x0; x < right; ++x)
                    if (at(static_cast<unsigned>(x), static_cast<unsigned>(y)) != BLACK)
                    {
                        glyph.valid = true;
                        break;
                    }
        }
        glyphs.push_back(glyph);
    }

    // The markers can only be cleared once every cell is read, since the width scan above looks
    // for them.
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            const sf::Color colour = at(x, y);
            if (colour == BLACK || colour == GREY)
                image.setPixel(x, y, sf::Color(colour.r, colour.g, colour.b, 0));
        }
}

BitmapFont::~BitmapFont() = default;

const Glyph* BitmapFont::getGlyph(std::uint32_t codePoint)
{
    // Code point 0 returns the solid sample; anything at or past the glyph count gets the shared
    // empty glyph.
    return codePoint < glyphs.size() ? &glyphs[codePoint] : &getEmptyGlyph();
}

float BitmapFont::getKerning(std::uint32_t, std::uint32_t)
{
    return 0;
}

float BitmapFont::getLineSpacing() const
{
    // Lines step one pixel more than the character size.
    return static_cast<float>(characterSize + 1);
}

float BitmapFont::getCharacterSize() const
{
    return static_cast<float>(characterSize);
}

void BitmapFont::setTextureID(std::uint32_t id)
{
    if (id == textureID)
        return;
    textureID = id;
    for (Glyph& glyph : glyphs)
        glyph.textureID = id;
}

void BitmapFont::setTextureRect(sf::IntRect rect)
{
    if (rect == textureRect)
        return;
    // Rectangles move by the change of the corner. The stored rectangle starts at 0, 0, so the
    // first call moves them from image coordinates by the full corner: placing at (256, 64) shifts
    // each by (256, 64), and moving on to (300, 64) shifts them by (44, 0) more. Width and height
    // of the rectangle play no part.
    const float dx = static_cast<float>(rect.left - textureRect.left);
    const float dy = static_cast<float>(rect.top - textureRect.top);
    for (Glyph& glyph : glyphs)
    {
        glyph.textureRect.left += dx;
        glyph.textureRect.top += dy;
    }
    textureRect = rect;
}

} // namespace kvn::text
