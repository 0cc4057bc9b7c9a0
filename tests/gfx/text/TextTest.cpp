#include <gtest/gtest.h>

#include "gfx/text/Text.hpp"
#include "gfx/text/support/GridFont.hpp"

using kvn::text::Text;

namespace
{

// Every glyph of the grid font advances 8 and is 7 x 12 at the top of the line; lines are 13
// apart; the font's texture is 3.
class TextLayout : public testing::Test
{
protected:
    TextLayout() : font(texttest::fixedWidthFont(3)) { text.setFont(font); }

    // Quad q as (left, top, width, height) from its top-left and bottom-right vertices.
    sf::FloatRect quad(std::size_t q)
    {
        const auto& v = text.getVertices();
        const sf::Vector2f a = v.at(q * 6).position, b = v.at(q * 6 + 5).position;
        return {a.x, a.y, b.x - a.x, b.y - a.y};
    }
    sf::Color colour(std::size_t q) { return text.getVertices().at(q * 6).color; }
    std::size_t quads() { return text.getVertices().size() / 6; }

    std::shared_ptr<kvn::text::BitmapFont> font;
    Text text;
};

// Counts glyph lookups, to tell a layout from a rebuild.
class CountingFont : public kvn::text::AbstractFont
{
public:
    explicit CountingFont(std::shared_ptr<kvn::text::AbstractFont> inner) : inner(std::move(inner)) {}
    const kvn::text::Glyph* getGlyph(std::uint32_t cp) override
    {
        ++lookups;
        return inner->getGlyph(cp);
    }
    float getKerning(std::uint32_t a, std::uint32_t b) override { return inner->getKerning(a, b); }
    float getLineSpacing() const override { return inner->getLineSpacing(); }
    float getCharacterSize() const override { return inner->getCharacterSize(); }

    std::shared_ptr<kvn::text::AbstractFont> inner;
    int lookups = 0;
};

} // namespace

TEST_F(TextLayout, PlacesTransformedGlyphQuads)
{
    text.setString(U"AB");
    text.setPosition(10, 20);
    ASSERT_EQ(quads(), 2u);
    EXPECT_EQ(quad(0), sf::FloatRect(10, 20, 7, 12));
    EXPECT_EQ(quad(1), sf::FloatRect(18, 20, 7, 12));
    const auto& v = text.getVertices();
    // Top-left, top-right, bottom-left, bottom-left, top-right, bottom-right; 'A' is cell (1, 4).
    const sf::Vector2f corners[] = {{9, 52}, {16, 52}, {9, 64}, {9, 64}, {16, 52}, {16, 64}};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(v[i].texCoords, corners[i]) << i;
    EXPECT_EQ(text.getTextureIDs(), (std::vector<std::uint32_t>{3, 3}));
    EXPECT_EQ(text.getLocalBounds(), sf::FloatRect(10, 20, 15, 12));

    text.setScale(2, 2);
    EXPECT_EQ(quad(1), sf::FloatRect(26, 20, 14, 24));

    text.setString(U"");
    EXPECT_TRUE(text.getVertices().empty());
    EXPECT_EQ(text.getLocalBounds(), sf::FloatRect(10, 20, 0, 0));
    text.setString(U"A");
    text.setFont(nullptr);
    EXPECT_TRUE(text.getVertices().empty());
    EXPECT_TRUE(text.getTextureIDs().empty());
}

TEST_F(TextLayout, ColourMarkup)
{
    struct Case
    {
        std::u32string string;
        sf::Color fill;
        bool tags;
        std::vector<sf::Color> colours;
    };
    const sf::Color white = sf::Color::White, red = sf::Color::Red;
    const Case cases[] = {
        {U"A\3#ff0000B", white, true, {white, red}},
        {U"A\3#ff0000B", white, false, {white, white}},
        {U"A\3#FF0000B\3RC", white, true, {white, red, white}},
        {U"\3*f80A", sf::Color(255, 255, 255, 128), true, {sf::Color(255, 136, 0, 128)}},
        {U"\3T80A", white, true, {sf::Color(255, 255, 255, 128)}},
        {U"A\3RB", white, true, {white, white}},
        {U"\3#zz00aaA", white, true, {sf::Color(0, 0, 170, 255)}}, // no hex digit reads as 0
        {U"A\3#f", white, true, {white}},
        {U"A\3", white, true, {white}},
        {U"A\3?B", white, true, {white, white}},
    };
    for (const Case& c : cases)
    {
        Text t;
        t.setFont(font);
        t.setColor(c.fill);
        t.setColorTags(c.tags);
        t.setString(c.string);
        const auto& v = t.getVertices();
        ASSERT_EQ(v.size(), c.colours.size() * 6) << testing::PrintToString(c.string);
        for (std::size_t q = 0; q < c.colours.size(); ++q)
            EXPECT_EQ(v[q * 6].color, c.colours[q]) << testing::PrintToString(c.string) << " quad " << q;
    }

    // Tagged text is laid out again for a new fill colour (it sets the alpha of marked colours
    // and the colour of the unmarked text); untagged text only takes the colour.
    text.setString(U"A\3#ff0000B");
    text.getVertices();
    text.setColor(sf::Color(0, 255, 0, 128));
    EXPECT_EQ(colour(0), sf::Color(0, 255, 0, 128));
    EXPECT_EQ(colour(1), sf::Color(255, 0, 0, 128));
    text.setColorTags(false);
    EXPECT_EQ(colour(1), sf::Color(0, 255, 0, 128));
}

TEST_F(TextLayout, OnlyChangesThatMoveGlyphsLayOutAgain)
{
    auto counting = std::make_shared<CountingFont>(font);
    text.setFont(counting);
    text.setString(U"ab cd");
    text.getVertices();
    const int laidOut = counting->lookups;
    EXPECT_GT(laidOut, 0);

    text.setColor(sf::Color::Blue);
    text.setPosition(5, 5);
    text.setAlign(0.5f, 0);
    text.setMaxSize(10, 0);
    text.setColorTags(false);
    EXPECT_EQ(colour(0), sf::Color::Blue);
    EXPECT_EQ(text.getShrinkFactors().first, 10.f / 39.f);
    EXPECT_EQ(counting->lookups, laidOut);

    text.setWordWrap(true);
    text.getVertices();
    EXPECT_GT(counting->lookups, laidOut);
}

TEST_F(TextLayout, WrapsAtBreakCharactersAndInsideLongWords)
{
    text.setWordWrap(true);
    text.setMaxSize(20, 0);
    text.setString(U"a b");
    ASSERT_EQ(quads(), 3u);
    EXPECT_EQ(quad(1), sf::FloatRect(8, 0, 7, 12)); // the space stays on the first line
    EXPECT_EQ(quad(2), sf::FloatRect(0, 13, 7, 12));
    EXPECT_EQ(text.getLocalBounds().height, 25.f);

    // The first character that overflows stays on its line; the rest go on on the next.
    text.setString(U"abcdef");
    ASSERT_EQ(quads(), 6u);
    EXPECT_EQ(quad(2), sf::FloatRect(16, 0, 7, 12));
    EXPECT_EQ(quad(3), sf::FloatRect(0, 13, 7, 12));
    EXPECT_EQ(quad(5), sf::FloatRect(16, 13, 7, 12));

    // A line feed after a wrapped character breaks once.
    text.setString(U"abc\nd");
    ASSERT_EQ(quads(), 4u);
    EXPECT_EQ(quad(3), sf::FloatRect(0, 13, 7, 12));

    // A style tag between passes the wrap on to the next glyph.
    text.setString(U"abc\3#00ff00d");
    EXPECT_EQ(quad(3), sf::FloatRect(0, 13, 7, 12));
}

TEST_F(TextLayout, TextOutOfHeightEndsWithDots)
{
    struct Case
    {
        float maxWidth, maxHeight;
        std::vector<float> lefts, tops;
    };
    const Case cases[] = {
        {100, 5, {0, 8, 16, 24, 32}, {0, 0, 0, 0, 0}},  // three dots
        {30, 5, {0, 8, 16}, {0, 0, 0}},                  // one dot still ends before 30
        {100, 13, {0, 8, 0, 8}, {0, 0, 13, 13}},         // exactly one line advance: room
    };
    text.setWordWrap(true);
    text.setString(U"ab\ncd");
    for (const Case& c : cases)
    {
        text.setMaxSize(c.maxWidth, c.maxHeight);
        ASSERT_EQ(quads(), c.lefts.size()) << c.maxWidth << " x " << c.maxHeight;
        for (std::size_t q = 0; q < c.lefts.size(); ++q)
        {
            EXPECT_EQ(quad(q).left, c.lefts[q]) << q;
            EXPECT_EQ(quad(q).top, c.tops[q]) << q;
        }
    }
    // The dot is the font's full stop.
    text.setMaxSize(100, 5);
    EXPECT_EQ(text.getVertices()[12].texCoords, sf::Vector2f(font->getGlyph('.')->textureRect.left, font->getGlyph('.')->textureRect.top));
}

TEST_F(TextLayout, UnwrappedTextShrinksToItsMaximumSize)
{
    text.setString(U"abcd"); // 31 wide, 12 high
    text.setMaxSize(15.5f, 100);
    EXPECT_EQ(text.getShrinkFactors(), std::make_pair(0.5f, 1.f));
    EXPECT_EQ(quad(1), sf::FloatRect(4, 0, 3.5f, 12));
    EXPECT_EQ(text.getLocalBounds(), sf::FloatRect(0, 0, 15.5f, 12));
    text.setMaxSize(100, 6);
    EXPECT_EQ(text.getShrinkFactors(), std::make_pair(1.f, 0.5f));
    text.setWordWrap(true);
    EXPECT_EQ(text.getShrinkFactors(), std::make_pair(1.f, 1.f));
}

TEST_F(TextLayout, CursorMarksFollowTheTransform)
{
    text.setString(U"x\3Cy");
    text.setPosition(100, 50);
    ASSERT_EQ(text.getCursors().size(), 1u);
    EXPECT_EQ(text.getCursors()[0].position, sf::Vector2f(108, 50));
    EXPECT_EQ(quad(2), sf::FloatRect(108, 50, 7, 12)); // the mark takes no room
    text.move(1, 2);
    EXPECT_EQ(text.getCursors()[0].position, sf::Vector2f(109, 52));
}

TEST_F(TextLayout, LinesAlignWithinTheBlock)
{
    text.setString(U"a\nbbb\ncc");
    text.setAlign(1, 0);
    const sf::FloatRect bounds = text.getLocalBounds();
    EXPECT_EQ(bounds, sf::FloatRect(-23, 0, 23, 38));
    for (std::size_t last : {0u, 3u, 5u})
        EXPECT_EQ(quad(last).left + quad(last).width, 0.f) << last;

    text.setAlign(0, 0);
    for (std::size_t first : {0u, 1u, 4u})
        EXPECT_EQ(quad(first).left, 0.f) << first;
    EXPECT_EQ(quad(3).left + quad(3).width, 23.f);

    text.setAlign(0.5f, 1);
    EXPECT_EQ(text.getLocalBounds(), sf::FloatRect(-12, -38, 23, 38));
    EXPECT_EQ(quad(0).left, -4.f); // (23 - 7) / 2 to the right of the block's left edge
}

TEST_F(TextLayout, InlineImagesTakeTheirRoomWhetherShownOrNot)
{
    text.setString(U"\3I5;10;20;4;6;-1;B");
    ASSERT_EQ(quads(), 2u);
    // Scale -1: as tall as 'A' (12 / 6 = 2), centred on it, raised by floor(2 x 0.5).
    EXPECT_EQ(quad(0), sf::FloatRect(0, -1, 8, 12));
    EXPECT_EQ(text.getVertices()[0].texCoords, sf::Vector2f(10, 20));
    EXPECT_EQ(text.getVertices()[5].texCoords, sf::Vector2f(14, 26));
    EXPECT_EQ(quad(1).left, 8.f);
    EXPECT_EQ(text.getTextureIDs(), (std::vector<std::uint32_t>{5, 3}));

    text.setImagesVisible(false);
    ASSERT_EQ(quads(), 1u);
    EXPECT_EQ(quad(0).left, 8.f);
    EXPECT_EQ(text.getTextureIDs(), (std::vector<std::uint32_t>{3}));

    // A given scale is used as it is.
    text.setImagesVisible(true);
    text.setString(U"\3I1;0;0;4;4;0.5;");
    EXPECT_EQ(quad(0).width, 2.f);
}

TEST_F(TextLayout, SolidQuadsAndAdvanceMarkup)
{
    const sf::Vector2f solid(4.5f, 4.5f);

    text.setString(U"\3Uab");
    ASSERT_EQ(quads(), 4u);
    EXPECT_EQ(quad(1), sf::FloatRect(0, 13, 7, 1)); // first underline piece
    EXPECT_EQ(quad(3), sf::FloatRect(7, 13, 8, 1)); // joins the previous one
    EXPECT_EQ(text.getVertices()[6].texCoords, solid);

    text.setString(U"\3B00ff00ffa");
    ASSERT_EQ(quads(), 2u);
    EXPECT_EQ(quad(0), sf::FloatRect(-1, -1, 8, 13));
    EXPECT_EQ(colour(0), sf::Color::Green);
    EXPECT_EQ(text.getVertices()[0].texCoords, solid);

    text.setString(U"\3M12;ab\3Rc");
    ASSERT_EQ(quads(), 3u);
    EXPECT_EQ(quad(0).left, 2.f); // centred in 12
    EXPECT_EQ(quad(1).left, 14.f);
    EXPECT_EQ(quad(2).left, 24.f);

    text.setString(U"\3M;ab"); // no number: the advance of '0'
    EXPECT_EQ(quad(1).left, 8.f);

    text.setString(U"a\u200Bb");
    ASSERT_EQ(quads(), 3u);
    EXPECT_EQ(quad(1).width, 0.f);
    EXPECT_EQ(quad(2).left, 8.f);

    text.setSpacing(2, 0);
    text.setString(U"ab");
    EXPECT_EQ(quad(1).left, 10.f);
}

TEST_F(TextLayout, LineAdvancesRoundUpToTheUnitScale)
{
    text.setString(U"a\nb");
    text.setUnitScale(5);
    EXPECT_EQ(quad(1).top, 15.f);
    text.setUnitScale(1);
    text.setSpacing(0, 4);
    EXPECT_EQ(quad(1).top, 17.f);
}
