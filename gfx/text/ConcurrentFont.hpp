#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "gfx/text/AbstractFont.hpp"

namespace kvn::text
{

// A font for the thread of an extra game instance. Fonts are not thread-safe, so the instance
// never reads the wrapped font itself: it keeps its own glyph copies, answers the empty glyph
// for a code point it has not got yet and queues it; once per tick the requests are handed
// over (submitRequests), once per frame the main thread fills them from the wrapped font
// (loadPendingGlyphs), and the next lookup merges them in.
class ConcurrentFont : public AbstractFont
{
public:
    // Metrics are copied now; the wrapped font is held weakly and may die first.
    explicit ConcurrentFont(const std::shared_ptr<AbstractFont>& font);
    ~ConcurrentFont() override;

    // Game thread.
    const Glyph* getGlyph(std::uint32_t codePoint) override;
    float getKerning(std::uint32_t first, std::uint32_t second) override;
    float getLineSpacing() const override;
    float getCharacterSize() const override;
    std::pair<float, float> getScale() const override;

    // Game thread, once per tick: hands the code points asked for since the last call over.
    void submitRequests();
    // Main thread, once per frame: renders what was handed over.
    void loadPendingGlyphs();
    // Game thread: true once after new glyphs arrived (laid-out texts are then stale).
    bool takeChanged();

private:
    using GlyphMap = std::unordered_map<std::uint32_t, Glyph>;

    // Moves the loaded transfer entries into the glyph map (present entries stay). Under the
    // mutex.
    void merge();

    std::weak_ptr<AbstractFont> font;
    float characterSize;
    float lineSpacing;
    std::pair<float, float> scale;
    std::atomic<bool> pending{false};
    std::atomic<bool> ready{false};
    std::atomic<bool> changed{false};
    GlyphMap glyphs;
    GlyphMap transfer;
    GlyphMap requests;
    std::mutex mutex;
};

} // namespace kvn::text
