/*
 * Tests the Text piece with the fixed-advance layout the fixture installs. In it each character is
 * 8 wide and a line is 10 high, so positions and sizes can be worked by hand. The font test swaps
 * in a resource manager that keeps one resource per name and records every name asked for and
 * every size loaded. The last test runs without the fixture and shows what the piece does with no
 * layout installed.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui3/Canvas.hpp"
#include "gui3/Text.hpp"
#include "gui3/pieces/Text.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "gui3/support/FixedAdvanceLayout.hpp"
#include "gui3/support/Settings.hpp"
#include "gui3/support/TestTree.hpp"

using namespace gui3;
using gui3test::FixedAdvanceLayout;

namespace
{

class NamedFont : public gui3::res::Font
{
public:
    explicit NamedFont(std::string path) : Font(std::move(path)) {}
    // Records each requested size and returns no font, so loads can be counted without real
    // glyphs.
    std::shared_ptr<kvn::text::AbstractFont> getFont(unsigned size) const override
    {
        sizes.push_back(size);
        return nullptr;
    }
    bool isOnMainTexture() const override { return true; }
    mutable std::vector<unsigned> sizes;
};

// One font resource per name, kept, so asking twice answers the same resource.
class FontShelf : public gui3::res::ResourceManager
{
public:
    // Records every request and answers nullptr for an empty path. Otherwise it creates the
    // resource once per name, so repeated requests return the same object.
    std::shared_ptr<gui3::res::Font> getFont(gui3::res::ResourcePath path) override
    {
        asked.push_back(path.path);
        if (path.path.empty())
            return nullptr;
        auto& font = fonts[path.path];
        if (!font)
            font = std::make_shared<NamedFont>(path.path);
        return font;
    }
    std::map<std::string, std::shared_ptr<NamedFont>> fonts;
    std::vector<std::string> asked;
};

class ShelfApplication : public gui3test::TestApplication
{
public:
    gui3::res::ResourceManager& getResourceManager() override { return shelf; }
    FontShelf shelf;
};

struct ShelfTree
{
    ShelfApplication application;
    // Members are built in declaration order: the interface needs the application, and the root
    // needs the interface.
    Interface interface{&application};
    Renderer renderer;
    gui3test::RootContainer root{&interface};
    ShelfTree() { root.setRenderer(&renderer); }
};

class TextPieceTest : public ::testing::Test
{
protected:
    VertexArray paint(Widget& widget)
    {
        widget.repaint();
        return widget.getVertices();
    }

    // Tests read last right after creating a piece to reach that piece's layout.
    gui3test::UseFixedAdvanceLayout layouts;
};

TEST_F(TextPieceTest, PlacementFollowsAlignmentAndPixelSnapping)
{
    struct Case
    {
        float width;
        sf::Vector2f alignment;
        bool snapping;
        sf::Vector2f expected;
    };
    // A five-character string is 40 x 10 in the test layout.
    const Case cases[] = {
        {100, {0.5f, 0.5f}, false, {30, 5}},
        {100, {0, 0.5f}, false, {0, 5}},
        {100, {1, 1}, false, {60, 10}},
        {101, {0.5f, 0.5f}, false, {30.5f, 5}},
        {101, {0.5f, 0.5f}, true, {31, 5}},
        {100.8f, {0.5f, 0.25f}, true, {30, 3}}, // 30.4 and 2.5
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        gui3::Text label("hello");
        label.setSize(c.width, 20);
        label.getTextPiece().setPixelSnapping(c.snapping);
        label.setAlignment(c.alignment);
        EXPECT_EQ(label.getTextPiece().getTextPosition(), c.expected);
        EXPECT_EQ(label.getTextPiece().getTextBounds(), sf::FloatRect(c.expected.x, c.expected.y, 40, 10));
    }
}

TEST_F(TextPieceTest, ChangesLayOutAgainOnlyWhenSomethingChanged)
{
    pieces::Text piece;
    FixedAdvanceLayout& layout = *layouts.last;
    piece.setString("ab");
    EXPECT_EQ(layout.string, U"ab");
    // Setting equal values after this must not query the bounds again.
    const int afterString = layout.boundsQueries;
    piece.setString("ab");
    piece.setAlignment(0.5f, 0.5f);
    piece.setPixelSnapping(false);
    piece.setColor(sf::Color::White);
    EXPECT_EQ(layout.boundsQueries, afterString);

    // Bytes are code points 0..255.
    piece.setString(std::string("\xE9z", 2));
    EXPECT_EQ(layout.string, std::u32string({0xE9, U'z'}));
    // Two characters at 8 x 2 give 32 wide; one line at 10 x 3 gives 30 high.
    piece.setScale({2, 3});
    EXPECT_EQ(piece.getScale(), sf::Vector2f(2, 3));
    EXPECT_EQ(piece.getTextSize(), sf::Vector2f(32, 30));
    EXPECT_GT(layout.boundsQueries, afterString + 1);
}

TEST_F(TextPieceTest, TheOwnersSizeIsTheLayoutsMaximumAndPaintCopiesTheGlyphs)
{
    gui3test::TestTree tree;
    gui3::Text label("abc");
    tree.root.add(&label);
    label.setRect(5, 5, 60, 30);
    // The owner's rect reaches the layout as its maximum size.
    EXPECT_EQ(layouts.last->maxSize, sf::Vector2f(60, 30));

    VertexArray v = paint(label);
    // Six vertices per glyph for three glyphs. Vertex 6 opens the quad for 'b', whose texture x is
    // the character code in the test layout.
    ASSERT_EQ(v.size(), 18u);
    EXPECT_EQ(v[0].position, sf::Vector2f(18, 10)); // (60 - 24) / 2, (30 - 10) / 2
    EXPECT_EQ(v[0].color, sf::Color::White);
    EXPECT_EQ(v[6].texCoords.x, float('b'));

    // Repainting a shorter text cuts the array to what was written.
    label.setText("z");
    EXPECT_EQ(paint(label).size(), 6u);
    label.setText("");
    EXPECT_TRUE(paint(label).empty());
}

TEST_F(TextPieceTest, ADisabledOwnerHalvesTheTextsAlpha)
{
    gui3test::TestTree tree;
    gui3::Text label("x");
    tree.root.add(&label);
    label.setSize(20, 20);
    label.getTextPiece().setColor(sf::Color(10, 20, 30, 255));
    EXPECT_EQ(paint(label).at(0).color, sf::Color(10, 20, 30, 255));
    label.setEnabled(false);
    EXPECT_TRUE(label.needsRepaint());
    // Alpha is halved and truncated: 255 gives 127 and 100 gives 50. Enabling restores it.
    EXPECT_EQ(paint(label).at(0).color, sf::Color(10, 20, 30, 127));
    label.getTextPiece().setColor(sf::Color(1, 1, 1, 100));
    EXPECT_EQ(paint(label).at(0).color, sf::Color(1, 1, 1, 50));
    label.setEnabled(true);
    EXPECT_EQ(paint(label).at(0).color, sf::Color(1, 1, 1, 100));
}

TEST_F(TextPieceTest, TheDefaultFontFollowsItsSettingAndANamedFontStays)
{
    ShelfTree tree;
    gui3test::setSettings(tree.application.config, R"({"gui": {"pieces": {"text": {"font": "fonts/a.ttf"}}}})");
    gui3::Text byDefault("x"), named("y");
    named.getTextPiece().setFontName("fonts/fixed.png");
    EXPECT_TRUE(byDefault.getTextPiece().usesDefaultFont());
    EXPECT_FALSE(named.getTextPiece().usesDefaultFont());
    tree.root.add(&byDefault);
    tree.root.add(&named);
    FontShelf& shelf = tree.application.shelf;
    ASSERT_TRUE(shelf.fonts.count("fonts/a.ttf"));
    ASSERT_TRUE(shelf.fonts.count("fonts/fixed.png"));
    // Joining the application reloads the font (once more for the new resource manager).
    EXPECT_EQ(shelf.fonts["fonts/a.ttf"]->sizes, std::vector<unsigned>({12, 12}));
    EXPECT_EQ(shelf.fonts["fonts/fixed.png"]->sizes, std::vector<unsigned>({12}));

    // A changed setting reaches the default font at the next configuration change only.
    tree.application.config.setString("gui.pieces.text.font", "fonts/b.ttf");
    tree.application.config.clearCache();
    // Setting the value and clearing the cache loads nothing by themselves.
    EXPECT_FALSE(shelf.fonts.count("fonts/b.ttf"));
    shelf.asked.clear();
    byDefault.fireStateEvent(StateEvent::ConfigChanged);
    named.fireStateEvent(StateEvent::ConfigChanged);
    // Both pieces got the event, but only the default-font one asked, and only for the new name.
    EXPECT_EQ(shelf.asked, std::vector<std::string>({"fonts/b.ttf"}));
    ASSERT_TRUE(shelf.fonts.count("fonts/b.ttf"));
    EXPECT_EQ(shelf.fonts["fonts/b.ttf"]->sizes.size(), 1u);

    // The same resource again is not applied again; a reload asks afresh.
    byDefault.fireStateEvent(StateEvent::ConfigChanged);
    EXPECT_EQ(shelf.fonts["fonts/b.ttf"]->sizes.size(), 1u);
    byDefault.getTextPiece().reloadFont();
    EXPECT_EQ(shelf.fonts["fonts/b.ttf"]->sizes.size(), 2u);

    // setFont loads by name without making it the piece's font name.
    named.getTextPiece().setFont("fonts/other.ttf");
    EXPECT_EQ(named.getTextPiece().getFontName(), "fonts/fixed.png");
    ASSERT_TRUE(shelf.fonts.count("fonts/other.ttf"));
}

TEST_F(TextPieceTest, CharacterQueriesAnswerTheFixedValues)
{
    pieces::Text piece;
    piece.setString("abc");
    // The test layout answers these fixed values whatever the string.
    EXPECT_EQ(piece.getCharacterIndex({100, 100}), 0);
    EXPECT_EQ(piece.getRangeBounds(1, 2), sf::FloatRect());
}

TEST(TextPieceWithoutLayout, DrawsNothingUntilALayoutIsInstalled)
{
    gui3test::TestTree tree;
    gui3::Text label("hello");
    tree.root.add(&label);
    label.setSize(50, 20);
    label.repaint();
    // Without the fixture's layout, painting writes no vertices and the text size stays zero.
    EXPECT_TRUE(label.getVertices().empty());
    EXPECT_EQ(label.getTextPiece().getTextSize(), sf::Vector2f(0, 0));
}

} // namespace
