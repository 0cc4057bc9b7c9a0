#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include <SFML/Graphics/Font.hpp>
#include <SFML/Graphics/Glyph.hpp>
#include <SFML/Graphics/Texture.hpp>

namespace kvn::text
{

// An outline font file opened for rendering: the multimedia library's sf::Font, which reads
// the file's bytes for as long as it lives, plus what that library version lacks: a glyph
// query (a FreeType face of our own over the same bytes) and switching smoothing off.
//
// sf::Font is not thread-safe and one outline font serves every game of the process, so every
// call on it goes through here under one mutex: glyph loads and texture lookups on the main
// thread, and the metric reads of an extra instance's thread when it builds a font for a new
// character size.
class OutlineFont
{
public:
    // Opens the font over bytes that `owner` keeps alive; null when they hold no font.
    static std::shared_ptr<OutlineFont> open(std::shared_ptr<const void> owner, const void* data, std::size_t size);
    ~OutlineFont();
    OutlineFont(const OutlineFont&) = delete;
    OutlineFont& operator=(const OutlineFont&) = delete;

    // Glyph textures are smoothed unless this is switched off, which is done before any glyph
    // is loaded.
    void setSmooth(bool smooth);
    bool isSmooth() const;

    sf::Glyph getGlyph(std::uint32_t codePoint, unsigned characterSize, bool bold);
    bool hasGlyph(std::uint32_t codePoint);
    float getKerning(std::uint32_t first, std::uint32_t second, unsigned characterSize);
    float getLineSpacing(unsigned characterSize);
    float getUnderlinePosition(unsigned characterSize);
    // The glyph texture of one character size; stays at this address while the font lives.
    const sf::Texture* getTexture(unsigned characterSize);
    sf::Vector2u getTextureSize(unsigned characterSize);

private:
    OutlineFont() = default;

    std::shared_ptr<const void> owner;
    sf::Font font;
    void* library = nullptr;
    void* face = nullptr;
    bool smooth = true;
    mutable std::mutex mutex;
};

} // namespace kvn::text
