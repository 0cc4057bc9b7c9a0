#pragma once

#include <memory>
#include <vector>

#include "gfx/text/AbstractFont.hpp"

namespace kvn::text
{

// Falls back through a list of fonts: a code point comes from the first font that really has
// it, brought to the first font's size.
class MultiFont : public AbstractFont
{
public:
    explicit MultiFont(std::vector<std::shared_ptr<AbstractFont>> fonts);
    ~MultiFont() override;

    // The record of a fallback font is rescaled into one scratch record, valid until the next
    // call.
    const Glyph* getGlyph(std::uint32_t codePoint) override;
    float getKerning(std::uint32_t first, std::uint32_t second) override;
    float getLineSpacing() const override;
    float getCharacterSize() const override;
    std::pair<float, float> getScale() const override;

    const std::vector<std::shared_ptr<AbstractFont>>& getFonts() const { return fonts; }

private:
    std::vector<std::shared_ptr<AbstractFont>> fonts;
    float characterSize = 0;
    float lineSpacing = 0;
    std::vector<float> ratios;
    std::pair<float, float> scale{1.f, 1.f};
    Glyph scratch;
};

// Serves code point c as the wrapped font's c - offset: the alternate-font markup addresses a
// font's variant this way.
class RemappedFont : public AbstractFont
{
public:
    RemappedFont(std::shared_ptr<AbstractFont> font, std::uint32_t offset);
    ~RemappedFont() override;

    const Glyph* getGlyph(std::uint32_t codePoint) override;
    float getKerning(std::uint32_t first, std::uint32_t second) override;
    float getLineSpacing() const override;
    float getCharacterSize() const override;
    std::pair<float, float> getScale() const override;

    const std::shared_ptr<AbstractFont>& getFont() const { return font; }

private:
    std::shared_ptr<AbstractFont> font;
    std::uint32_t offset;
};

} // namespace kvn::text
