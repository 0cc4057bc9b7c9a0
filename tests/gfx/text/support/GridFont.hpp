#pragma once

// Bitmap font images drawn by the tests: a grid of cells on black, grey separator lines, the
// character-size marker in column 1 of cell 0 and the white solid-fill pixel in cell 0.

#include <cstdint>
#include <functional>
#include <memory>

#include <SFML/Graphics/Image.hpp>

#include "gfx/text/BitmapFont.hpp"

namespace texttest
{

const sf::Color GREY(128, 128, 128, 255);
const sf::Color INK(200, 40, 40, 255);

struct Grid
{
    unsigned cellWidth = 8;
    unsigned cellHeight = 12;
    unsigned characterSize = 12;
    unsigned separator = 1;
    unsigned columns = 16;
    unsigned rows = 8;
    sf::Vector2u white{4, 4};

    unsigned width() const { return columns * (cellWidth + separator) - separator; }
    unsigned height() const { return rows * (cellHeight + separator) - separator; }
    sf::Vector2u corner(std::uint32_t codePoint) const
    {
        return {(cellWidth + separator) * (codePoint % columns), (cellHeight + separator) * (codePoint / columns)};
    }
};

// `cell` draws each code point's cell (cell 0 is left alone).
inline sf::Image drawGrid(const Grid& grid, const std::function<void(sf::Image&, std::uint32_t, sf::Vector2u)>& cell)
{
    sf::Image image;
    image.create(grid.width(), grid.height(), sf::Color::Black);
    for (unsigned column = 1; column < grid.columns; ++column)
        for (unsigned s = 0; s < grid.separator; ++s)
            for (unsigned y = 0; y < grid.height(); ++y)
                image.setPixel((grid.cellWidth + grid.separator) * column - grid.separator + s, y, GREY);
    for (unsigned row = 0; row < grid.rows; ++row)
        for (unsigned s = 0; s < grid.separator; ++s)
        {
            const unsigned y = grid.cellHeight + (grid.cellHeight + grid.separator) * row + s;
            if (y < grid.height())
                for (unsigned x = 0; x < grid.width(); ++x)
                    image.setPixel(x, y, GREY);
        }
    if (grid.characterSize < grid.cellHeight)
        image.setPixel(1, grid.characterSize, GREY);
    image.setPixel(grid.white.x, grid.white.y, sf::Color::White);
    for (std::uint32_t c = 1; c < grid.columns * grid.rows; ++c)
        cell(image, c, grid.corner(c));
    return image;
}

// Every glyph 7 pixels wide (a width marker at x0 + 7) and inked: advance 8 for every code
// point up to 127, line spacing 13.
inline sf::Image fixedWidthImage()
{
    return drawGrid(Grid(), [](sf::Image& image, std::uint32_t, sf::Vector2u at) {
        image.setPixel(at.x + 7, at.y, GREY);
        image.setPixel(at.x + 2, at.y + 5, INK);
    });
}

inline std::shared_ptr<kvn::text::BitmapFont> fixedWidthFont(std::uint32_t textureID = 3)
{
    sf::Image image = fixedWidthImage();
    auto font = std::make_shared<kvn::text::BitmapFont>(image);
    font->setTextureID(textureID);
    return font;
}

} // namespace texttest

#include <fstream>
#include <iterator>
#include <string>

namespace texttest
{

// A TrueType font from the system's font package; empty when it is not installed (tests that
// need it skip).
inline std::string trueTypeBytes()
{
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace texttest
