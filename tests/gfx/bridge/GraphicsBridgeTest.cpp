// The gfx table as scripts use it, over a graphics manager with the client's resource manager;
// drawn text is read back as pixels.

#include <gtest/gtest.h>

#include "gfx/bridge/GraphicsBridge.hpp"
#include "gfx/support/GraphicsHarness.hpp"
#include "gfx/support/MemorySource.hpp"
#include "gfx/text/support/GridFont.hpp"
#include "support/LogCapture.hpp"

using Settings = kvn::GraphicsManager::TextDrawSettings;

namespace
{

class GfxTable : public testing::Test
{
protected:
    // Bridges and the font file are set before game.reset(), which comes last in the constructor.
    GfxTable()
    {
        auto bridges = game.manager.getBridges();
        bridges.push_back(std::make_shared<lua::GraphicsBridge>(&game.graphics));
        game.manager.setBridges(std::move(bridges));
        game.source().setFile("grid.png", gfxtest::encodePng(texttest::fixedWidthImage()));
        game.setScript("init", "return true");
        game.reset();
    }

    lua::CallResult run(const std::string& code)
    {
        lua::CallResult result = game.run(code);
        // A failed call reports the code and its Lua error, but the result is still returned.
        EXPECT_TRUE(result.valid()) << code << ": " << result.getErrorText();
        return result;
    }
    // Evaluates the Lua expression and reads the first returned value as text settings.
    Settings settingsOf(const std::string& table) { return lua::GraphicsBridge::readTextDrawSettings(run("return " + table).get(0)); }

    gfxtest::GraphicsGame game;
};

sf::Image decode(const std::string& png)
{
    sf::Image image;
    // The empty-string check comes first, so loadFromMemory is never called on an empty buffer; an
    // empty result counts as a failure.
    EXPECT_TRUE(!png.empty() && image.loadFromMemory(png.data(), png.size()));
    return image;
}

} // namespace

TEST_F(GfxTable, DrawTextWritesTenPassesThatDrawOnScreen)
{
    const std::int32_t buffer = game.graphics.newVertexBuffer();
    // Colours are packed 0xRRGGBBAA integers: opaque blue shadow and opaque green outline.
    auto result = run("t = {font = 'grid.png', text = 'x\\3Cy', size = 12, characterSize = 12, x = 10, y = 20,"
                      " vertexBuffer = " + std::to_string(buffer) + ", shadowColor = 0x0000ffff,"
                      " outlineColor = 0x00ff00ff, outlineThickness = 1}\n"
                      "local r = bridge.gfx.drawText(t)\n"
                      "return t.vertexOffset, r.x, r.y, r.width, r.height, r.cursors[1], r.cursors[2], #r.cursors");
    // Two glyphs and the cursor's quad, ten times.
    EXPECT_EQ(result.get<int>(0), 10 * 3 * 6);
    EXPECT_EQ(result.get<float>(1), 10.f);
    EXPECT_EQ(result.get<float>(2), 20.f);
    // Bounds as for "AB" in the grid font: two glyphs give width 8 + 7 = 15 and one line gives
    // height 12.
    EXPECT_EQ(result.get<float>(3), 15.f);
    EXPECT_EQ(result.get<float>(4), 12.f);
    EXPECT_EQ(result.get<float>(5), 18.f);
    EXPECT_EQ(result.get<float>(6), 20.f);
    EXPECT_EQ(result.get<int>(7), 2);

    // The same table appends the next text after the first.
    EXPECT_EQ(run("t.text = 'A'; bridge.gfx.drawText(t); return t.vertexOffset").get<int>(0), 180 + 60);

    // Each glyph has one ink pixel 2 right and 5 down from its corner: the fill (white) lies on
    // top; the outline's upper-left copy shows beside it, the shadow's nowhere (outline over it).
    game.graphics.drawVertexBuffer(buffer);
    // drawVertexBuffer queues the buffer; drawFrame renders it and reads the frame back as pixels.
    const sf::Image frame = game.drawFrame();
    EXPECT_EQ(frame.getPixel(12, 25), texttest::INK);
    EXPECT_EQ(frame.getPixel(11, 24), sf::Color(0, 40, 0));
    // The second glyph's ink pixel, 8 to the right of the first.
    EXPECT_EQ(frame.getPixel(20, 25), texttest::INK);

    // Not a table: laid out with defaults, then the Lua error of indexing the argument.
    EXPECT_FALSE(game.run("return bridge.gfx.drawText(5)").valid());
    // An empty table lays out nothing: width 0.
    EXPECT_EQ(run("local r = bridge.gfx.drawText({}); return r.width, r.cursors").get<float>(0), 0.f);
}

TEST_F(GfxTable, TextSettingsFromTheTable)
{
    struct Case
    {
        std::string table;
        std::function<void(const Settings&)> check;
    };
    const Case cases[] = {
        {"{size = 10.7}", [](const Settings& s) { EXPECT_EQ(s.characterSize, 21u); }},
        {"{}", [](const Settings& s) {
             EXPECT_EQ(s.characterSize, 24u);
             EXPECT_EQ(s.size, 12.f);
             EXPECT_EQ(s.vertexBuffer, -1);
             EXPECT_EQ(s.maxWidth, -1.f);
             EXPECT_TRUE(s.useCache);
             EXPECT_EQ(s.fillColor, sf::Color::White);
             EXPECT_EQ(s.shadowColor, sf::Color::Transparent);
         }},
        {"{characterSize = 30.9, size = 10}", [](const Settings& s) { EXPECT_EQ(s.characterSize, 30u); }},
        {"{fillColor = -1, outlineColor = 255, shadowColor = '0x11223344'}", [](const Settings& s) {
             EXPECT_EQ(s.fillColor, sf::Color::White);
             EXPECT_EQ(s.outlineColor, sf::Color::Black);
             EXPECT_EQ(s.shadowColor, sf::Color(0x11, 0x22, 0x33, 0x44));
         }},
        {"{fillColor = bit.tobit(0xff8000c0)}", [](const Settings& s) { EXPECT_EQ(s.fillColor, sf::Color(255, 128, 0, 192)); }},
        {"{noDraw = 1, wordWrap = true, useCache = false, clip = 'yes'}", [](const Settings& s) {
             EXPECT_FALSE(s.noDraw);
             EXPECT_TRUE(s.wordWrap);
             EXPECT_FALSE(s.useCache);
             EXPECT_FALSE(s.clip);
         }},
        {"{text = {72, 105}}", [](const Settings& s) { EXPECT_EQ(s.text, U"Hi"); }},
        {"{text = 'h\\195\\169'}", [](const Settings& s) { EXPECT_EQ(s.text, U"h\u00e9"); }},
        {"{text = 'ab\\226\\130'}", [](const Settings& s) { EXPECT_EQ(s.text, std::u32string(U"ab") + char32_t(0)); }},
        {"{text = setmetatable({}, {__len = function() return 2 end, __index = function(_, i) return 64 + i end})}",
         [](const Settings& s) { EXPECT_EQ(s.text, U"AB"); }},
        {"{x = '3.5', y = 'four', vertexOffset = -7.9, maxLines = 2.9, font = 12}", [](const Settings& s) {
             EXPECT_EQ(s.x, 3.5f);
             EXPECT_EQ(s.y, 0.f);
             EXPECT_EQ(s.vertexOffset, -7);
             EXPECT_EQ(s.maxLines, 2);
             EXPECT_EQ(s.font, "");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.table);
        c.check(settingsOf(c.table));
    }
}

TEST_F(GfxTable, ImagesToPngAndEnlarged)
{
    sf::Image tiny;
    tiny.create(2, 1);
    tiny.setPixel(0, 0, sf::Color(10, 20, 30, 40));
    tiny.setPixel(1, 0, sf::Color(50, 60, 70, 80));
    const std::string raw = gfxtest::encodeRaw(tiny);
    // Raw pixels are encoded to PNG with their colours and alpha unchanged.
    const sf::Image png = decode(lua::GraphicsBridge::imageToPNG(raw));
    ASSERT_EQ(png.getSize(), sf::Vector2u(2, 1));
    EXPECT_EQ(png.getPixel(0, 0), sf::Color(10, 20, 30, 40));
    EXPECT_EQ(png.getPixel(1, 0), sf::Color(50, 60, 70, 80));
    // A raw buffer one byte short yields an empty string instead of a PNG.
    EXPECT_EQ(lua::GraphicsBridge::imageToPNG(raw.substr(0, raw.size() - 1)), "");

    sf::Image ten = gfxtest::solid(10, 10, sf::Color::Red);
    ten.setPixel(9, 9, sf::Color::Blue);
    const std::string encoded = gfxtest::encodePng(ten);
    // The result is square: 25 over 10 needs a factor of 3, and height 0 asks for nothing, so 10 ×
    // 3 = 30 each way.
    const sf::Image large = decode(lua::GraphicsBridge::resizeImageInMemory(encoded, 25, 0));
    ASSERT_EQ(large.getSize(), sf::Vector2u(30, 30));
    EXPECT_EQ(large.getPixel(27, 27), sf::Color::Blue); // factor 3: pixel (9, 9) covers 27..29
    EXPECT_EQ(large.getPixel(26, 26), sf::Color::Red);
    // A target the image already meets (factor 1) is refused with an empty string, as is
    // undecodable data.
    EXPECT_EQ(lua::GraphicsBridge::resizeImageInMemory(encoded, 10, 10), "");
    EXPECT_EQ(lua::GraphicsBridge::resizeImageInMemory("junk", 20, 20), "");

    // From Lua the same failures come back as empty strings, not errors.
    auto empty = run("return bridge.gfx.resizeImageInMemory('junk', 5, 5), bridge.gfx.imageToPNG('junk', 0, 0)");
    EXPECT_EQ(empty.get<std::string>(0), "");
    EXPECT_EQ(empty.get<std::string>(1), "");
}

// An enlargement whose pixels would pass the engine's image limit is refused before any are made
// (32769 x 32769 once wrapped the byte count around 32 bits and wrote past the image).
TEST_F(GfxTable, EnlargingBeyondTheImageLimitIsRefused)
{
    // Collects messages logged on the GraphicsBridge channel so the warning can be checked.
    kvntest::LogCapture log({"GraphicsBridge"});
    const std::string one = gfxtest::encodePng(gfxtest::solid(1, 1, sf::Color::Red));
    // 32769 × 32769 is over the limit of 67108864 = 8192 × 8192 pixels.
    EXPECT_EQ(lua::GraphicsBridge::resizeImageInMemory(one, 32769, 32769), "");
    EXPECT_TRUE(log.has("[warning] Attempt to resize image to 32769x32769, over the limit of 67108864 pixels")) << log.str();
    // One column more than 8192 × 8192 is already over the limit.
    EXPECT_EQ(lua::GraphicsBridge::resizeImageInMemory(one, 8193, 8192), "");
    // From 1 × 1 the factor is 300 for both axes, giving 300 × 300, within the limit.
    EXPECT_EQ(decode(lua::GraphicsBridge::resizeImageInMemory(one, 300, 200)).getSize(), sf::Vector2u(300, 300));
}

TEST_F(GfxTable, SmallFunctionsForwardToTheManager)
{
    EXPECT_EQ(run("return bridge.gfx.getID()").get<int>(0), game.graphics.getID());
    // A zero-width framebuffer gets -1; a 4 × 4 one gets a non-negative id.
    EXPECT_EQ(run("return bridge.gfx.createFramebuffer(0, 16)").get<int>(0), -1);
    EXPECT_GE(run("return bridge.gfx.createFramebuffer(4, 4)").get<int>(0), 0);
    EXPECT_EQ(run("return bridge.gfx.getFontTexturePage('none.png')").get<int>(0), -1);
    const std::int32_t page = game.graphics.getFont("grid.png", 12)->getGlyph('A')->textureID;
    // The page reported for the font is the one holding its 'A' glyph at size 12.
    EXPECT_EQ(run("return bridge.gfx.getFontTexturePage('grid.png')").get<int>(0), page);
    auto pixels = run("return bridge.gfx.getImagePixels('none.png')");
    EXPECT_EQ(pixels.get<int>(0), -1);
    // An unknown image gives -1 as the first value and 0 as the second.
    EXPECT_EQ(pixels.get<int>(1), 0);
    EXPECT_EQ(run("return bridge.gfx.loadImage('none.png')").get<int>(0), -1);
    EXPECT_GE(run("return bridge.gfx.getTimeSinceFrameStart()").get<double>(0), 0.0);
    // Only checks that the call succeeds.
    run("bridge.gfx.clear()");
}
