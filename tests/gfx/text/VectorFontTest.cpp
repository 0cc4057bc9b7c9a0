/*
 * Compares VectorFont, built over an OutlineFont, with SFML's own sf::Font loaded from the same
 * TrueType bytes. A smooth font reports a scale of a third and 0.8 of the reference line spacing.
 * A non-smooth one reports a scale of 2, with advances, bounds and kerning doubled and one more
 * pixel of spacing. The fixture skips when the system font is absent, and bytes that hold no font
 * open nothing.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <SFML/Window/Context.hpp>

#include "gfx/text/VectorFont.hpp"
#include "gfx/text/support/GridFont.hpp"

using kvn::text::OutlineFont;
using kvn::text::VectorFont;

namespace
{

class OutlineFonts : public testing::Test
{
protected:
    void SetUp() override
    {
        bytes = std::make_shared<std::string>(texttest::trueTypeBytes());
        if (bytes->empty())
            GTEST_SKIP() << "no TrueType font installed";
        outline = OutlineFont::open(bytes, bytes->data(), bytes->size());
        ASSERT_NE(outline, nullptr);
        ASSERT_TRUE(reference.loadFromMemory(bytes->data(), bytes->size()));
    }

    // SFML needs an active OpenGL context on the thread to create the textures that glyph pages
    // are drawn into.
    sf::Context context;
    std::shared_ptr<std::string> bytes;
    std::shared_ptr<OutlineFont> outline;
    sf::Font reference;
};

} // namespace

TEST_F(OutlineFonts, SmoothFontsAreDrawnAtAThird)
{
    VectorFont font(outline, 30, false);
    EXPECT_EQ(font.getScale(), std::make_pair(1.f / 3.f, 1.f / 3.f));
    EXPECT_EQ(font.getCharacterSize(), 30.f);
    EXPECT_EQ(font.getLineSpacing(), static_cast<float>(static_cast<double>(reference.getLineSpacing(30)) * 0.8));

    font.setTextureID(4);
    const kvn::text::Glyph& a = *font.getGlyph('A');
    const sf::Glyph expected = reference.getGlyph('A', 30, false);
    // The expected glyph tops sit lower than the reference's by 30 minus 1.25 times its underline
    // position, rounded up; the pixel font below uses a factor of 2 instead.
    const float shift = std::ceil(30 - 1.25f * reference.getUnderlinePosition(30));
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.advance, expected.advance);
    EXPECT_EQ(a.bounds, sf::FloatRect(expected.bounds.left, expected.bounds.top + shift, expected.bounds.width,
                                      expected.bounds.height));
    EXPECT_EQ(a.textureRect, sf::FloatRect(expected.textureRect));
    EXPECT_EQ(a.textureID, 4u);
    // A second lookup returns the same glyph object, not a fresh conversion.
    EXPECT_EQ(font.getGlyph('A'), &a); // converted once
    EXPECT_EQ(font.getKerning('A', 'V'), reference.getKerning('A', 'V', 30));

    EXPECT_FALSE(font.getGlyph(0xF0041)->valid); // the renderer still draws its box
    EXPECT_TRUE(outline->getTexture(30)->isSmooth());

    // Changing the texture ID after conversion reaches the glyph already held.
    font.setTextureID(5);
    EXPECT_EQ(font.getGlyph('A')->textureID, 5u);
}

TEST_F(OutlineFonts, PixelFontsAreDrawnDoubledAndStaySharp)
{
    // Turned off before the VectorFont is built, which then reports a scale of 2.
    outline->setSmooth(false);
    VectorFont font(outline, 16, false);
    EXPECT_EQ(font.getScale(), std::make_pair(2.f, 2.f));
    EXPECT_EQ(font.getLineSpacing(), reference.getLineSpacing(16) + 1);

    const kvn::text::Glyph& a = *font.getGlyph('A');
    const sf::Glyph expected = reference.getGlyph('A', 16, false);
    const float shift = std::ceil(16 - 2 * reference.getUnderlinePosition(16));
    EXPECT_EQ(a.advance, 2 * expected.advance);
    EXPECT_EQ(a.bounds, sf::FloatRect(2 * expected.bounds.left, 2 * expected.bounds.top + shift,
                                      2 * expected.bounds.width, 2 * expected.bounds.height));
    EXPECT_EQ(font.getKerning('A', 'V'), 2 * reference.getKerning('A', 'V', 16));

    // Enough glyphs to make the renderer grow the page, which it makes smooth again.
    const sf::Vector2u first = outline->getTextureSize(16);
    // Code points 32 to 1199 at size 16 outgrow the first page, so the texture's size changes; the
    // grown page must still be non-smooth.
    for (std::uint32_t c = 32; c < 1200; ++c)
        font.getGlyph(c);
    EXPECT_NE(outline->getTextureSize(16), first);
    EXPECT_FALSE(outline->getTexture(16)->isSmooth());
}

TEST(OutlineFont, BytesWithoutAFontOpenNothing)
{
    auto junk = std::make_shared<std::string>("not a font at all");
    // Bytes that hold no font and a null, empty buffer both give a null pointer.
    EXPECT_EQ(OutlineFont::open(junk, junk->data(), junk->size()), nullptr);
    EXPECT_EQ(OutlineFont::open(junk, nullptr, 0), nullptr);
}
