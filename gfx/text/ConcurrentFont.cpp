/*
 * Gives a game thread a font it can query without touching the wrapped one: hits come from a
 * private glyph map, while misses answer the empty glyph and are queued in requests.
 * submitRequests swaps that queue into transfer and raises pending. loadPendingGlyphs fills
 * transfer from the wrapped font and raises ready and changed. The game thread's next lookup then
 * merges transfer into its map; transfer is touched only under the mutex.
 */
#include "gfx/text/ConcurrentFont.hpp"

namespace kvn::text
{

ConcurrentFont::ConcurrentFont(const std::shared_ptr<AbstractFont>& wrapped)
    : font(wrapped), characterSize(wrapped ? wrapped->getCharacterSize() : 1.f),
      lineSpacing(wrapped ? wrapped->getLineSpacing() : 0.f),
      scale(wrapped ? wrapped->getScale() : std::pair<float, float>(1.f, 1.f))
{
}

ConcurrentFont::~ConcurrentFont() = default;

const Glyph* ConcurrentFont::getGlyph(std::uint32_t codePoint)
{
    auto it = glyphs.find(codePoint);
    if (it != glyphs.end())
        return &it->second;
    // The lock is taken only when loaded glyphs are waiting, so lookups that hit never block on
    // the main thread.
    if (ready.load())
    {
        std::lock_guard lock(mutex);
        ready.exchange(false);
        merge();
        it = glyphs.find(codePoint);
        if (it != glyphs.end())
            return &it->second;
    }
    // A code point already queued stays queued once.
    requests.emplace(codePoint, getEmptyGlyph());
    return &getEmptyGlyph();
}

void ConcurrentFont::merge()
{
    glyphs.insert(transfer.begin(), transfer.end());
    transfer.clear();
}

float ConcurrentFont::getKerning(std::uint32_t, std::uint32_t)
{
    return 0;
}

float ConcurrentFont::getLineSpacing() const
{
    return lineSpacing;
}

float ConcurrentFont::getCharacterSize() const
{
    return characterSize;
}

std::pair<float, float> ConcurrentFont::getScale() const
{
    return scale;
}

void ConcurrentFont::submitRequests()
{
    if (requests.empty())
        return;
    std::lock_guard lock(mutex);
    // Glyphs loaded since the last lookup are kept before the transfer map is reused: otherwise
    // they would be dropped and the next lookup would merge the new, still empty requests as
    // if they had been loaded.
    if (ready.exchange(false))
        merge();
    transfer.swap(requests);
    requests.clear();
    pending.exchange(true);
}

void ConcurrentFont::loadPendingGlyphs()
{
    if (!pending.load())
        return;
    std::lock_guard lock(mutex);
    // If the wrapped font is gone, the entries stay empty glyphs but are still handed back as
    // loaded.
    if (auto wrapped = font.lock())
        for (auto& [codePoint, glyph] : transfer)
            glyph = *wrapped->getGlyph(codePoint);
    pending.exchange(false);
    ready.exchange(true);
    changed.exchange(true);
}

bool ConcurrentFont::takeChanged()
{
    if (!changed.load())
        return false;
    changed.exchange(false);
    return true;
}

} // namespace kvn::text
