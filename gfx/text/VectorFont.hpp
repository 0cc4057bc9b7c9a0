#pragma once

#include <memory>

#include <SFML/Graphics/Transform.hpp>
#include <unordered_map>

#include "gfx/text/AbstractFont.hpp"
#include "gfx/text/OutlineFont.hpp"

namespace kvn::text
{

// Glyphs of an outline font at one character size, converted once per code point. A smooth
// font is rendered at full size and drawn at a third (scale pair 1/3); a pixel font (smoothing
// off) is drawn doubled, so its pixels stay sharp.
class VectorFont : public AbstractFont
{
public:
    VectorFont(std::shared_ptr<OutlineFont> font, std::uint32_t characterSize, bool bold);
    ~VectorFont() override;

    const Glyph* getGlyph(std::uint32_t codePoint) override;
    float getKerning(std::uint32_t first, std::uint32_t second) override;
    float getLineSpacing() const override;
    float getCharacterSize() const override;
    std::pair<float, float> getScale() const override;

    // The texture ID under which the outline font's glyph texture of this size is known; the
    // converted glyphs are dropped so they pick it up.
    void setTextureID(std::uint32_t id);
    std::uint32_t getTextureID() const { return textureID; }
    const std::shared_ptr<OutlineFont>& getFont() const { return font; }
    std::uint32_t getSize() const { return characterSize; }
    bool isBold() const { return bold; }

private:
    std::shared_ptr<OutlineFont> font;
    std::uint32_t characterSize;
    bool bold;
    std::uint32_t textureID = 0;
    float lineSpacing = 0;
    sf::Transform glyphTransform;
    float advanceScale = 1;
    float verticalScale = 1;
    std::pair<float, float> scale{1.f, 1.f};
    // Node-based: glyph pointers handed out stay valid while the cache grows.
    std::unordered_map<std::uint32_t, Glyph> glyphs;
};

} // namespace kvn::text
