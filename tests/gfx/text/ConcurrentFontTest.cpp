/*
 * Exercises ConcurrentFont's hand-over. getGlyph records requests and returns empty glyphs until
 * submitRequests passes them on and loadPendingGlyphs fetches them from the wrapped font.
 * takeChanged reports true once for each completed load. The tests cover requests made between the
 * two steps, a wrapped font released mid-hand-over, and a second thread loading while the first
 * one asks and submits.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gfx/text/ConcurrentFont.hpp"
#include "gfx/text/support/GridFont.hpp"

using kvn::text::ConcurrentFont;

TEST(ConcurrentFont, GlyphsArriveAfterOneHandOver)
{
    auto inner = texttest::fixedWidthFont();
    ConcurrentFont font(inner);
    EXPECT_EQ(font.getLineSpacing(), 13.f);
    EXPECT_EQ(font.getCharacterSize(), 12.f);

    EXPECT_FALSE(font.getGlyph('A')->valid);
    font.loadPendingGlyphs(); // nothing handed over yet
    EXPECT_FALSE(font.getGlyph('A')->valid);
    EXPECT_FALSE(font.takeChanged());

    font.submitRequests();
    font.loadPendingGlyphs();
    EXPECT_TRUE(font.takeChanged());
    EXPECT_FALSE(font.takeChanged());
    const kvn::text::Glyph& a = *font.getGlyph('A');
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.textureRect, inner->getGlyph('A')->textureRect);
    EXPECT_EQ(font.getKerning('A', 'B'), 0.f);
}

TEST(ConcurrentFont, RequestsHandedOverWhileALoadWaitsAreNotLost)
{
    auto inner = texttest::fixedWidthFont();
    ConcurrentFont font(inner);
    // Each round hands over only what was asked since the last submit, so 'B' and 'C' each need a
    // further submit and load before all three are valid.
    font.getGlyph('A');
    font.submitRequests();
    font.getGlyph('B');     // asked before the main thread loaded 'A'
    font.loadPendingGlyphs();
    font.submitRequests();  // 'A' is loaded and not merged yet; 'B' is handed over
    font.getGlyph('C');
    font.loadPendingGlyphs();
    font.submitRequests();
    font.loadPendingGlyphs();
    for (char32_t c : {U'A', U'B', U'C'})
        EXPECT_TRUE(font.getGlyph(c)->valid) << static_cast<char>(c);
}

TEST(ConcurrentFont, AWrappedFontThatDiedLeavesEmptyGlyphs)
{
    auto inner = texttest::fixedWidthFont();
    ConcurrentFont font(inner);
    font.getGlyph('A');
    font.submitRequests();
    inner.reset();
    font.loadPendingGlyphs();
    // The load still reports a change even though the wrapped font is gone.
    EXPECT_TRUE(font.takeChanged());
    EXPECT_FALSE(font.getGlyph('A')->valid);
}

TEST(ConcurrentFont, InstanceAndMainThreadsHandOverWithoutLosingGlyphs)
{
    auto inner = texttest::fixedWidthFont();
    ConcurrentFont font(inner);
    std::atomic<bool> done{false};
    std::thread main([&] {
        while (!done)
            font.loadPendingGlyphs();
    });
    bool all = false;
    for (int tick = 0; tick < 200000 && !all; ++tick)
    {
        all = true;
        // getGlyph is evaluated first, so each code point is asked for on every tick even after
        // one has been found invalid.
        for (char32_t c = 32; c < 127; ++c)
            all = font.getGlyph(c)->valid && all;
        font.submitRequests();
        font.takeChanged();
    }
    done = true;
    main.join();
    EXPECT_TRUE(all);
}
