// Text drawing: fonts by name, laid-out texts cached by content, and the shadow, outline and
// fill passes written into a vertex buffer.

#include <algorithm>

#include "core/Strings.hpp"
#include "gfx/GraphicsManager.hpp"
#include "gfx/KVNResourceManager.hpp"
#include "gfx/text/ConcurrentFont.hpp"
#include "core/AbstractGame.hpp"

namespace kvn
{
    namespace
    {
        // Texts not drawn for longer than this are dropped by expireTextCache(); each drawText()
        // restarts its entry's clock.
        constexpr float TEXT_EXPIRY_SECONDS = 5.f;

        // Building the bytes with shifts, not by copying memory, keeps the hash the same on any
        // host byte order: 'é' (U+00E9) always gives E9 00 00 00.
        std::uint64_t hashCodePoints(const std::u32string& text)
        {
            // Four little-endian bytes per code unit.
            std::string bytes;
            bytes.reserve(text.size() * 4);
            for (const char32_t c : text)
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(c) >> (8 * i)));
            return hashBytes64(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        }
    }

    // One name at different sizes hashes apart: size 16 mixes in 16 × 4127 = 66032.
    std::size_t GraphicsManager::FontKeyHash::operator()(const FontKey& key) const
    {
        return static_cast<std::size_t>(hashBytes64(key.name) ^ (std::uint64_t(key.characterSize) * 4127u));
    }

    kvn::text::Text* GraphicsManager::drawText(TextDrawSettings& s)
    {
        // With useCache off the key is 0, so every uncached text reuses one entry and is laid out
        // again on each call.
        const std::uint64_t key = s.useCache ? hashCodePoints(s.text) ^ hashBytes64(s.font) : 0;
        CachedText& entry = textCache[key];
        if (!entry.text)
            entry.text = std::make_unique<kvn::text::Text>();
        entry.lastUse.restart();
        kvn::text::Text& text = *entry.text;

        std::shared_ptr<kvn::text::AbstractFont> font = getFont(s.font, s.characterSize);
        if (!font)
        {
            // Nothing to lay out; the entry may hold another text (every uncached text shares
            // one), whose bounds are not this one's.
            entry.text = std::make_unique<kvn::text::Text>();
            return entry.text.get();
        }
        // maxLines only ever raises maxHeight, and writes it back into the caller's settings: size
        // 16, spacingY 2 and 3 lines need 54, so a maxHeight of 40 becomes 54.
        if (s.maxLines > 0)
        {
            const float lines = (s.spacingY + s.size) * static_cast<float>(s.maxLines);
            if (lines > s.maxHeight)
                s.maxHeight = lines;
        }
        // Layout runs at the font's own character size and is scaled to s.size: a 16 px font drawn
        // at 24 gives k = 1.5, so the limits are divided by k to stay in font units.
        const float k = s.size / font->getCharacterSize();
        text.setFont(font);
        text.setString(s.text);
        text.setPosition(s.x, s.y);
        text.setScale(k, k);
        text.setUnitScale(s.szc);
        text.setMaxSize(s.maxWidth / k, s.maxHeight / k);
        text.setWordWrap(s.wordWrap);
        text.setSpacing(s.spacingX, s.spacingY);
        text.setAlign(s.alignX, s.alignY);
        // The text is still fully set up here, so callers can measure it without adding geometry.
        if (s.noDraw || s.text.empty())
            return &text;
        VertexBuffer* buffer = getVertexBuffer(s.vertexBuffer);
        if (!buffer)
            return &text;

        const std::pair<float, float> shrink = text.getShrinkFactors();
        const float t = s.outlineThickness;
        // Passes are appended shadow, outline, fill, so later ones are drawn over earlier ones;
        // each offset of t is scaled by the shrink factors.
        if (s.shadowColor.a != 0)
        {
            text.setImagesVisible(true);
            text.setColorTags(false);
            text.setColor(s.shadowColor);
            text.setPosition(s.x + t * shrink.first, s.y + t * shrink.second);
            appendTextGeometry(text, *buffer, s);
        }
        // Images are hidden so inline images are not stamped eight times; i % 3 - 1 and i / 3 - 1
        // run over -1..1, so i = 0 is (-t, -t) and i = 5 is (+t, 0).
        if (s.outlineColor.a != 0 && t > 0)
        {
            text.setColorTags(false);
            text.setImagesVisible(false);
            text.setColor(s.outlineColor);
            // The eight neighbours at distance t, row by row, the centre skipped.
            for (int i = 0; i < 9; ++i)
            {
                if (i == 4)
                    continue;
                text.setPosition(s.x + static_cast<float>(i % 3 - 1) * t * shrink.first,
                                 s.y + static_cast<float>(i / 3 - 1) * t * shrink.second);
                appendTextGeometry(text, *buffer, s);
            }
        }
        // The outline loop left its last offset in place, so the position is reset; colour tags
        // are on only here, so tagged runs override fillColor in the fill alone.
        text.setPosition(s.x, s.y);
        text.setImagesVisible(true);
        text.setColorTags(true);
        text.setColor(s.fillColor);
        appendTextGeometry(text, *buffer, s);
        return &text;
    }

    // A negative vertexOffset turns writing off. IDs are kept per quad of six vertices, so an
    // offset of 60 writes IDs from slot 10; vertexOffset then moves past the written vertices so
    // the next pass follows them.
    void GraphicsManager::appendTextGeometry(kvn::text::Text& text, VertexBuffer& buffer, TextDrawSettings& s)
    {
        if (s.vertexOffset < 0)
            return;
        const std::vector<sf::Vertex>& vertices = text.getVertices();
        const std::vector<std::uint32_t>& ids = text.getTextureIDs();
        const std::size_t offset = static_cast<std::size_t>(s.vertexOffset);
        if (buffer.vertices.size() < offset + vertices.size())
            buffer.vertices.resize(offset + vertices.size());
        std::copy(vertices.begin(), vertices.end(), buffer.vertices.begin() + static_cast<std::ptrdiff_t>(offset));
        const std::size_t quad = offset / 6;
        if (buffer.textureIDs.size() < quad + ids.size())
            buffer.textureIDs.resize(quad + ids.size(), 0);
        for (std::size_t i = 0; i < ids.size(); ++i)
            buffer.textureIDs[quad + i] = static_cast<std::int32_t>(ids[i]);
        s.vertexOffset += static_cast<std::int32_t>(vertices.size());
    }

    // Results are cached per name and size, a failed load included as null, so it is not retried;
    // without a resource manager nothing is cached.
    std::shared_ptr<kvn::text::AbstractFont> GraphicsManager::getFont(const std::string& name,
                                                                     std::uint32_t characterSize)
    {
        FontKey key{name, characterSize};
        auto it = fontCache.find(key);
        if (it != fontCache.end())
            return it->second;
        if (!resourceManager)
            return nullptr;
        res::AbstractSource* source = game ? game->getResourceSource() : nullptr;
        std::shared_ptr<kvn::text::AbstractFont> font;
        if (auto resource = resourceManager->getFont(gui3::res::ResourcePath(name, source)))
            font = resource->getFont(characterSize);
        // A game that is not primary gets the font wrapped for its own thread; its glyphs are
        // loaded by the resource manager's updateFonts(), so printable ASCII 32..126 is requested
        // as soon as the font is made.
        if (font && !primary)
        {
            auto concurrent = resourceManager->createConcurrentFont(font);
            for (std::uint32_t c = 32; c <= 126; ++c)
                concurrent->getGlyph(c);
            font = std::move(concurrent);
        }
        fontCache.emplace(std::move(key), font);
        return font;
    }

    // takeChanged() sits before the ||, so every font's flag is taken even after one reported a
    // change; any change clears the whole text cache so texts are laid out again with the new
    // glyphs.
    void GraphicsManager::updateConcurrentFonts()
    {
        bool changed = false;
        for (auto& [key, font] : fontCache)
            if (auto* concurrent = dynamic_cast<kvn::text::ConcurrentFont*>(font.get()))
            {
                concurrent->submitRequests();
                changed = concurrent->takeChanged() || changed;
            }
        if (changed)
            textCache.clear();
    }

    void GraphicsManager::expireTextCache()
    {
        for (auto it = textCache.begin(); it != textCache.end();)
        {
            if (it->second.lastUse.getElapsedTime().asSeconds() > TEXT_EXPIRY_SECONDS)
                it = textCache.erase(it);
            else
                ++it;
        }
    }
}
