/*
 * Checks MultiFont and RemappedFont against StubFont, whose glyph and metrics are derived from its
 * size, so any scaling can be read off the results. MultiFont takes each glyph from the first font
 * that serves it and rescales glyphs from later fonts to the first font's size. RemappedFont
 * subtracts its offset from a code point before asking the wrapped font, and code points below the
 * offset get the empty glyph.
 */
#include <gtest/gtest.h>

#include "gfx/text/MultiFont.hpp"
#include "gfx/text/support/GridFont.hpp"

using kvn::text::Glyph;

namespace
{

// A font of one size that serves a fixed set of code points.
class StubFont : public kvn::text::AbstractFont
{
public:
    StubFont(float size, std::vector<std::uint32_t> served) : size(size), served(std::move(served)) {}
    const Glyph* getGlyph(std::uint32_t cp) override
    {
        for (std::uint32_t s : served)
            if (s == cp)
            {
                // The record is rebuilt into the member on each hit, so every returned pointer is
                // the same object, and the advance is half the size.
                glyph = Glyph{size / 2, {1, 2, 3, 4}, {10, 20, 3, 4}, 9, true};
                return &glyph;
            }
        return &kvn::text::getEmptyGlyph();
    }
    float getKerning(std::uint32_t, std::uint32_t) override { return 1; }
    float getLineSpacing() const override { return size + 1; }
    float getCharacterSize() const override { return size; }

    float size;
    std::vector<std::uint32_t> served;
    Glyph glyph;
};

} // namespace

TEST(MultiFont, FallsBackToLaterFontsAtTheFirstFontsSize)
{
    auto big = std::make_shared<StubFont>(16.f, std::vector<std::uint32_t>{'a', 'b'});
    auto small = std::make_shared<StubFont>(8.f, std::vector<std::uint32_t>{'b', 'c'});
    kvn::text::MultiFont font({big, small});

    EXPECT_EQ(font.getGlyph('a'), &big->glyph); // the first font's record, unchanged
    // 'c' comes from the 8-point font, scaled by 16 / 8 = 2: bounds (1, 2, 3, 4) become (2, 4, 6,
    // 8), while the texture rectangle and ID stay as they were.
    const Glyph c = *font.getGlyph('c');
    EXPECT_TRUE(c.valid);
    EXPECT_EQ(c.advance, 8.f); // 4 x 2
    EXPECT_EQ(c.bounds, sf::FloatRect(2, 4, 6, 8));
    EXPECT_EQ(c.textureRect, sf::FloatRect(10, 20, 3, 4));
    EXPECT_EQ(c.textureID, 9u);
    EXPECT_EQ(font.getGlyph('d'), &kvn::text::getEmptyGlyph());

    // Kerning comes from a font that serves both code points and is scaled like its glyphs, so the
    // second font's 1 becomes 2.
    EXPECT_EQ(font.getKerning('a', 'b'), 1.f);
    EXPECT_EQ(font.getKerning('b', 'c'), 2.f); // only the second font has both
    EXPECT_EQ(font.getKerning('a', 'c'), 0.f);
    EXPECT_EQ(font.getCharacterSize(), 16.f);
    EXPECT_EQ(font.getLineSpacing(), 17.f);

    kvn::text::MultiFont none({});
    EXPECT_EQ(none.getGlyph('a'), &kvn::text::getEmptyGlyph());
    EXPECT_EQ(none.getCharacterSize(), 0.f);
    EXPECT_EQ(none.getScale(), std::make_pair(1.f, 1.f));
}

TEST(RemappedFont, ServesTheWrappedFontAboveItsOffset)
{
    auto inner = texttest::fixedWidthFont();
    kvn::text::RemappedFont font(inner, 0xF0000);
    EXPECT_EQ(font.getGlyph(0xF0041), inner->getGlyph(0x41));
    EXPECT_EQ(font.getGlyph(0x41), &kvn::text::getEmptyGlyph());
    EXPECT_EQ(font.getLineSpacing(), 13.f);

    // With no wrapped font, each query tested here returns a fixed value instead of a font's.
    kvn::text::RemappedFont empty(nullptr, 5);
    EXPECT_EQ(empty.getGlyph(0x41), &kvn::text::getEmptyGlyph());
    EXPECT_EQ(empty.getLineSpacing(), 0.f);
    EXPECT_EQ(empty.getCharacterSize(), 1.f);
    EXPECT_EQ(empty.getKerning(6, 7), 0.f);
}
