#pragma once

#include <vector>

#include <SFML/Graphics/Image.hpp>

#include "gfx/text/AbstractFont.hpp"

namespace kvn::text
{

// A font cut out of a grid image. The image is drawn on opaque black; grey (128, 128, 128)
// pixels are markers: in row 1 the first one gives the cell width, in column 0 the cell height
// (followed by the separator lines), in column 1 the character size; a grey pixel in a cell's
// top row ends a glyph narrower than its cell. One opaque white pixel is the sample that solid
// fills (backgrounds, underlines, cursors) draw with: glyph 0 samples its centre. Cells follow
// in code-point order, row by row.
class BitmapFont : public AbstractFont
{
public:
    // Reads the glyph table, then makes the image's black background and grey markers
    // transparent, ready to be placed on a texture. Throws Error for an image without a cell
    // grid (no width marker, or neither a height marker nor a separator), which has no table.
    explicit BitmapFont(sf::Image& image);
    ~BitmapFont() override;

    const Glyph* getGlyph(std::uint32_t codePoint) override;
    float getKerning(std::uint32_t first, std::uint32_t second) override;
    float getLineSpacing() const override;
    float getCharacterSize() const override;

    // Where the image lies now: every glyph's texture ID, and its texture rectangle moved by
    // the change of the rectangle's corner.
    void setTextureID(std::uint32_t id);
    void setTextureRect(sf::IntRect rect);
    std::uint32_t getTextureID() const { return textureID; }
    sf::IntRect getTextureRect() const { return textureRect; }
    // Number of code points in the table (glyph 0 included).
    std::size_t getGlyphCount() const { return glyphs.size(); }

private:
    std::vector<Glyph> glyphs;
    int characterSize = 0;
    std::uint32_t textureID = 0;
    sf::IntRect textureRect;
};

} // namespace kvn::text
