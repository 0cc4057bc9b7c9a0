/*
 * Checks that BitmapFont turns a grid image into glyphs. The cell grid and its grey markers set
 * the glyph count, the sizes and the width of each glyph, and the image is masked in place for use
 * as an atlas. Images without a readable grid throw Error. Grids come from texttest::drawGrid,
 * whose callback draws into each cell relative to its top-left corner.
 */
#include <gtest/gtest.h>

#include "core/Error.hpp"
#include "gfx/text/BitmapFont.hpp"
#include "gfx/text/support/GridFont.hpp"

using kvn::text::BitmapFont;
using texttest::Grid;
using texttest::GREY;
using texttest::INK;

TEST(BitmapFont, ReadsTheCellGridAndItsMarkers)
{
    Grid grid;
    grid.rows = 3;
    ASSERT_EQ(grid.width(), 143u);
    // With 16 columns, '!' (33) is cell 1 of row 2, at (9, 26) with a row pitch of 13; the grey
    // pixel 3 to the right of its corner gives a width of 3 and an advance of 4.
    sf::Image image = texttest::drawGrid(grid, [&](sf::Image& image, std::uint32_t c, sf::Vector2u at) {
        if (c == '!')
            image.setPixel(at.x + 3, at.y, GREY); // width marker: advance 4 even though the cell is black
        if (c == '"')
            image.setPixel(at.x + 5, at.y + 11, INK); // inked, full width
    });
    BitmapFont font(image);

    EXPECT_EQ(font.getGlyphCount(), 48u); // 16 columns ((143 + 1) / 9), 3 rows
    EXPECT_FALSE(font.getGlyph('A')->valid);
    EXPECT_EQ(font.getGlyph('A'), &kvn::text::getEmptyGlyph());
    EXPECT_EQ(font.getCharacterSize(), 12.f);
    EXPECT_EQ(font.getLineSpacing(), 13.f);
    EXPECT_EQ(font.getKerning('!', '"'), 0.f);

    // The solid glyph samples the centre of the white pixel at (4, 4) with a zero-sized rectangle.
    const kvn::text::Glyph& solid = *font.getGlyph(0);
    EXPECT_TRUE(solid.valid);
    EXPECT_EQ(solid.bounds, sf::FloatRect(0, 0, 1, 1));
    EXPECT_EQ(solid.textureRect, sf::FloatRect(4.5f, 4.5f, 0, 0));

    const kvn::text::Glyph& narrow = *font.getGlyph('!'); // 33: column 1, row 2
    EXPECT_TRUE(narrow.valid);
    EXPECT_EQ(narrow.advance, 4.f);
    EXPECT_EQ(narrow.bounds, sf::FloatRect(0, 0, 3, 12));
    EXPECT_EQ(narrow.textureRect, sf::FloatRect(9, 26, 3, 12));

    // '"' is in column 2, so x = 2 × 9 = 18; without a marker it takes the full cell width of 8
    // and an advance of 9.
    const kvn::text::Glyph& wide = *font.getGlyph('"');
    EXPECT_TRUE(wide.valid);
    EXPECT_EQ(wide.advance, 9.f);
    EXPECT_EQ(wide.textureRect, sf::FloatRect(18, 26, 8, 12));

    EXPECT_FALSE(font.getGlyph(' ')->valid); // black, no marker
    EXPECT_TRUE(font.getGlyph('\t')->valid); // tab always counts
    EXPECT_EQ(font.getGlyph(' ')->advance, 9.f);

    // Background and markers are masked for the atlas; ink and the white pixel stay.
    EXPECT_EQ(image.getPixel(0, 0), sf::Color(0, 0, 0, 0));
    EXPECT_EQ(image.getPixel(8, 0), sf::Color(128, 128, 128, 0));
    EXPECT_EQ(image.getPixel(4, 4), sf::Color::White);
    EXPECT_EQ(image.getPixel(18 + 5, 26 + 11), INK);
}

TEST(BitmapFont, CellsTallerThanTheCharacterSizeReachAboveTheLine)
{
    Grid grid;
    grid.characterSize = 9;
    grid.separator = 2;
    sf::Image image = texttest::drawGrid(grid, [](sf::Image& image, std::uint32_t, sf::Vector2u at) {
        image.setPixel(at.x + 1, at.y + 1, INK);
    });
    BitmapFont font(image);
    EXPECT_EQ(font.getCharacterSize(), 9.f);
    // The column count assumes one-pixel separators: (158 + 1) / 9 = 17 columns, so 65 lies in
    // column 14 of row 3 (pitches 10 and 14).
    const kvn::text::Glyph& a = *font.getGlyph('A');
    // The top of −3 is the character size 9 minus the cell height 12.
    EXPECT_EQ(a.bounds, sf::FloatRect(0, -3, 8, 12));
    EXPECT_EQ(a.textureRect, sf::FloatRect(140, 42, 8, 12));
}

TEST(BitmapFont, AtlasPlacementMovesEveryGlyph)
{
    auto font = texttest::fixedWidthFont(0);
    const sf::FloatRect a = font->getGlyph('A')->textureRect;
    const sf::FloatRect solid = font->getGlyph(0)->textureRect;

    font->setTextureID(7);
    font->setTextureRect({100, 50, 143, 103});
    EXPECT_EQ(font->getGlyph('A')->textureID, 7u);
    EXPECT_EQ(font->getGlyph(0)->textureID, 7u);
    EXPECT_EQ(font->getGlyph('A')->textureRect, sf::FloatRect(a.left + 100, a.top + 50, a.width, a.height));
    EXPECT_EQ(font->getGlyph(0)->textureRect.left, solid.left + 100);

    // Placing at the same rectangle again adds no second offset, and moving to 40 puts the glyph
    // at its own left plus 40, so offsets are applied to the original cell positions, not the last
    // placement.
    font->setTextureRect({100, 50, 143, 103});
    EXPECT_EQ(font->getGlyph('A')->textureRect.left, a.left + 100);
    font->setTextureRect({40, 50, 143, 103});
    EXPECT_EQ(font->getGlyph('A')->textureRect, sf::FloatRect(a.left + 40, a.top + 50, a.width, a.height));
    EXPECT_EQ(font->getTextureRect(), sf::IntRect(40, 50, 143, 103));
}

TEST(BitmapFont, ImagesWithoutACellGridAreRejected)
{
    struct Case
    {
        const char* name;
        std::function<void(sf::Image&)> draw;
    };
    const Case cases[] = {
        {"no grey at all", [](sf::Image&) {}},
        {"no width marker in row 1", [](sf::Image& image) { image.setPixel(0, 5, GREY); }},
        {"width marker at x = 0", [](sf::Image& image) { image.setPixel(0, 1, GREY); }},
        {"no grey in column 0", [](sf::Image& image) { image.setPixel(6, 1, GREY); }},
    };
    for (const Case& c : cases)
    {
        // Each case starts from an all-black 20 × 20 image, so only the pixels its draw function
        // sets differ between cases.
        sf::Image image;
        image.create(20, 20, sf::Color::Black);
        c.draw(image);
        EXPECT_THROW(BitmapFont font(image), Error) << c.name;
    }
}
