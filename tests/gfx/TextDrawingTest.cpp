// Text drawn into vertex buffers: the passes, where they land, the caches of fonts and texts.

#include <gtest/gtest.h>

#include "gfx/support/GraphicsHarness.hpp"
#include "gfx/support/MemorySource.hpp"
#include "gfx/text/ConcurrentFont.hpp"
#include "gfx/text/support/GridFont.hpp"

using Settings = kvn::GraphicsManager::TextDrawSettings;

namespace
{

// The grid font: every glyph 7 x 12, advancing 8; size 12 draws it at scale 1.
class TextDrawing : public testing::Test
{
protected:
    // The grid font image is put into the in-memory source before anything draws, so the font can
    // load on first use. With characterSize equal to size the scale is 1, so glyph A's quad spans
    // (10, 20) to (17, 32) and B's starts 8 further right.
    TextDrawing()
    {
        game.source().setFile("grid.png", gfxtest::encodePng(texttest::fixedWidthImage()));
        buffer = game.graphics.newVertexBuffer();
        settings.font = "grid.png";
        settings.characterSize = 12;
        settings.size = 12;
        settings.x = 10;
        settings.y = 20;
        settings.text = U"AB";
        settings.vertexBuffer = buffer;
    }

    // Looks the buffer up by id on each call, so a test that makes a new buffer (as after reset)
    // only has to update buffer.
    kvn::GraphicsManager::VertexBuffer& vertices() { return *game.graphics.getVertexBuffer(buffer); }
    // Uses vector::at, so reading a vertex that was never written throws rather than returning
    // stale memory.
    sf::Vector2f at(std::size_t vertex) { return vertices().vertices.at(vertex).position; }
    sf::Color colour(std::size_t vertex) { return vertices().vertices.at(vertex).color; }

    gfxtest::GraphicsGame game;
    std::int32_t buffer;
    Settings settings;
};

} // namespace

TEST_F(TextDrawing, ShadowOutlineAndFillPassesInDrawingOrder)
{
    const sf::Color shadow(0, 0, 255, 255), outline(0, 255, 0, 200);
    settings.shadowColor = shadow;
    settings.outlineColor = outline;
    settings.outlineThickness = 2;
    kvn::text::Text* text = game.graphics.drawText(settings);
    ASSERT_NE(text, nullptr);
    // Ten passes (one shadow, eight outline copies, one fill), each of two glyph quads of six
    // vertices: 10 × 2 × 6 = 120.
    EXPECT_EQ(settings.vertexOffset, 10 * 2 * 6);
    // Width 15 is A's advance of 8 plus B's 7 pixels; height is the one 12-pixel line.
    EXPECT_EQ(text->getLocalBounds(), sf::FloatRect(10, 20, 15, 12));

    // The shadow pass comes first, displaced by the outline thickness in both axes: (10 + 2, 20 +
    // 2).
    EXPECT_EQ(at(0), sf::Vector2f(12, 22));
    EXPECT_EQ(colour(0), shadow);
    // The eight outline copies, in drawing order, row by row around the glyph at plus or minus the
    // thickness.
    const sf::Vector2f neighbours[] = {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}};
    for (int i = 0; i < 8; ++i)
    {
        // Each pass writes 12 vertices, so pass i + 1 begins at vertex 12 × (i + 1), and that
        // vertex is glyph A's first corner.
        EXPECT_EQ(at(12 * (i + 1)), sf::Vector2f(10, 20) + neighbours[i]) << i;
        EXPECT_EQ(colour(12 * (i + 1)), outline) << i;
    }
    // The fill is the tenth pass, starting at 9 × 12 = 108, in the default white.
    EXPECT_EQ(at(108), sf::Vector2f(10, 20));
    EXPECT_EQ(colour(108), sf::Color::White);
    const std::int32_t page = game.graphics.getFont("grid.png", 12)->getGlyph('A')->textureID;
    // One texture id per quad (120 / 6 = 20), all on the page that holds the font's glyphs.
    EXPECT_EQ(vertices().textureIDs, std::vector<std::int32_t>(20, page));

    // The same settings again append after the first text.
    game.graphics.drawText(settings);
    // The second draw starts at the offset the first left, 120, and adds another 120.
    EXPECT_EQ(settings.vertexOffset, 240);
    EXPECT_EQ(vertices().vertices.size(), 240u);
}

TEST_F(TextDrawing, PassesThatAreSkipped)
{
    struct Case
    {
        const char* name;
        std::function<void(Settings&)> change;
        std::int32_t written;
    };
    // With thickness 0 the outline is dropped, leaving shadow and fill: 2 passes × 12 = 24. A
    // zero-alpha shadow leaves only the fill, 12. Every other change writes nothing.
    const Case cases[] = {
        {"no outline without thickness", [](Settings& s) { s.outlineColor = sf::Color::Red; s.shadowColor = sf::Color::Blue; }, 24},
        {"transparent shadow", [](Settings& s) { s.shadowColor = sf::Color(255, 0, 0, 0); }, 12},
        {"no draw", [](Settings& s) { s.noDraw = true; }, 0},
        {"empty text", [](Settings& s) { s.text.clear(); }, 0},
        {"invalid buffer", [](Settings& s) { s.vertexBuffer = 99; }, 0},
        {"negative offset", [](Settings& s) { s.vertexOffset = -6; }, 0},
        {"unknown font", [](Settings& s) { s.font = "none.png"; }, 0},
    };
    for (const Case& c : cases)
    {
        // A copy per case, so each starts from the fixture's settings and vertexOffset.
        Settings s = settings;
        c.change(s);
        const std::int32_t start = s.vertexOffset;
        // Both the vertices and the texture ids are emptied, so the size check below sees only
        // this case's writes.
        game.graphics.clearVertexBuffer(buffer);
        vertices().textureIDs.clear();
        game.graphics.drawText(s);
        // vertexOffset is written back and advances by exactly the vertices written.
        EXPECT_EQ(s.vertexOffset - start, c.written) << c.name;
        EXPECT_EQ(vertices().vertices.size(), static_cast<std::size_t>(c.written)) << c.name;
    }
    // Without an outline the shadow lies exactly under the fill.
    Settings s = settings;
    s.outlineColor = sf::Color::Red;
    s.shadowColor = sf::Color::Blue;
    game.graphics.clearVertexBuffer(buffer);
    game.graphics.drawText(s);
    // Vertex 0 is the shadow's first corner and vertex 12 the fill's; with no thickness there is
    // no displacement.
    EXPECT_EQ(at(0), at(12));
}

TEST_F(TextDrawing, MaximumLinesRaiseTheMaximumHeight)
{
    // Two lines with spacing 4 need 32. A maximum below that (unset -1, or 20) is raised to 32; 50
    // is already enough and stays.
    const std::pair<float, float> cases[] = {{-1, 32}, {20, 32}, {50, 50}};
    for (const auto& [given, expected] : cases)
    {
        Settings s = settings;
        s.maxLines = 2;
        s.spacingY = 4;
        s.maxHeight = given;
        game.graphics.drawText(s);
        // drawText writes the adjusted maxHeight back into the settings it was given.
        EXPECT_EQ(s.maxHeight, expected) << given;
    }
}

TEST_F(TextDrawing, WritesOverTheBufferAtTheOffsetAndKeepsTheRest)
{
    auto& b = vertices();
    // Sentinel vertices at (-1, -1) and texture ids of 77 show which entries the draw overwrote.
    b.vertices.assign(600, sf::Vertex({-1, -1}));
    b.textureIDs.assign(100, 77);
    settings.text = U"ABCDEFGHIJ";
    game.graphics.drawText(settings);
    // Ten letters, fill pass only: 10 × 6 = 60 vertices, written over the existing ones rather
    // than appended, so the size stays 600.
    EXPECT_EQ(settings.vertexOffset, 60);
    EXPECT_EQ(b.vertices.size(), 600u);
    EXPECT_EQ(at(0), sf::Vector2f(10, 20));
    EXPECT_EQ(at(60), sf::Vector2f(-1, -1));
    // Texture ids are per quad: ten quads overwrite ids 0 to 9, and id 10 keeps its sentinel.
    EXPECT_NE(b.textureIDs[9], 77);
    EXPECT_EQ(b.textureIDs[10], 77);

    // Text twice as large is scaled by size / character size.
    settings.vertexOffset = 0;
    settings.size = 24;
    settings.text = U"AB";
    game.graphics.drawText(settings);
    // Scale 24 / 12 = 2: B starts at 10 + 8 × 2 = 26, and its last corner (vertex 11) is at (26 +
    // 7 × 2, 20 + 12 × 2) = (40, 44).
    EXPECT_EQ(at(6), sf::Vector2f(26, 20));
    EXPECT_EQ(at(11), sf::Vector2f(40, 44));
}

TEST_F(TextDrawing, TextsAreCachedByContentAndFont)
{
    kvn::text::Text* first = game.graphics.drawText(settings);
    settings.fillColor = sf::Color::Red;
    // The fill colour is not part of the cache key, so the same Text comes back.
    EXPECT_EQ(game.graphics.drawText(settings), first);
    settings.text = U"other";
    EXPECT_NE(game.graphics.drawText(settings), first);

    settings.useCache = false;
    // With useCache off, every text shares one entry: a different string still returns the same
    // pointer, which is not the cached one.
    kvn::text::Text* shared = game.graphics.drawText(settings);
    settings.text = U"third";
    EXPECT_EQ(game.graphics.drawText(settings), shared);
    EXPECT_NE(shared, first);
    // Texts used within the last five seconds survive an expiry run.
    game.graphics.expireTextCache();
    settings.useCache = true;
    settings.text = U"AB";
    settings.fillColor = sf::Color::White;
    // The cached "AB" text was used moments ago, so the expiry run keeps it and the same pointer
    // returns.
    EXPECT_EQ(game.graphics.drawText(settings), first);
}

TEST_F(TextDrawing, ATextWhoseFontFailsIsLaidOutEmptyAfterAnotherUncachedText)
{
    // Uncached texts share one entry: a text without a font must not answer what the last one
    // laid out there.
    settings.useCache = false;
    // noDraw lays the text out without writing vertices, enough to read its bounds.
    settings.noDraw = true;
    ASSERT_GT(game.graphics.drawText(settings)->getLocalBounds().width, 0.f);
    settings.font = "missing.png";
    // A missing file and an empty font name both give width 0 in the shared entry instead of the
    // previous "AB" layout.
    EXPECT_EQ(game.graphics.drawText(settings)->getLocalBounds().width, 0.f);
    settings.font = "";
    EXPECT_EQ(game.graphics.drawText(settings)->getLocalBounds().width, 0.f);
}

TEST_F(TextDrawing, FontsThatFailedStayFailedUntilReset)
{
    settings.font = "late.png";
    // The font file does not exist yet, so nothing is written and the failure is remembered.
    game.graphics.drawText(settings);
    EXPECT_EQ(settings.vertexOffset, 0);
    // Even with the file now present, the remembered failure keeps the draw empty.
    game.source().setFile("late.png", gfxtest::encodePng(texttest::fixedWidthImage()));
    game.graphics.drawText(settings);
    EXPECT_EQ(settings.vertexOffset, 0);

    // reset forgets the failed font; it also drops the vertex buffers, so a new one is made and
    // the settings point at it.
    game.graphics.reset();
    buffer = game.graphics.newVertexBuffer();
    settings.vertexBuffer = buffer;
    game.graphics.drawText(settings);
    // The font now loads and the fill pass writes 2 glyphs × 6 = 12 vertices.
    EXPECT_EQ(settings.vertexOffset, 12);
}

TEST_F(TextDrawing, AnInstanceDrawsGlyphsOnceTheMainThreadLoadedThem)
{
    // As a non-primary instance, the manager hands out ConcurrentFont objects, as the cast below
    // checks.
    game.graphics.setPrimary(false);
    auto font = game.graphics.getFont("grid.png", 12);
    ASSERT_NE(dynamic_cast<kvn::text::ConcurrentFont*>(font.get()), nullptr);

    // Printable ASCII was asked for when the font was made; the first frame has no glyphs yet.
    game.graphics.drawText(settings);
    // Without glyphs, A's last corner equals its first: the quad has no area.
    EXPECT_EQ(at(5), at(0));
    game.graphics.updateConcurrentFonts();   // end of the instance's tick
    game.application.resources->updateFonts(); // the main thread's frame
    game.graphics.updateConcurrentFonts();   // next tick: the texts are dropped
    settings.vertexOffset = 0;
    game.graphics.drawText(settings);
    // Glyphs are now loaded, so A's last corner is at (10 + 7, 20 + 12).
    EXPECT_EQ(at(5), sf::Vector2f(17, 32));
}
