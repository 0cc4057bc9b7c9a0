#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Transform.hpp>
#include <SFML/Graphics/Transformable.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/System/Vector2.hpp>

#include "gfx/text/AbstractFont.hpp"

namespace kvn::text
{

class Text;

struct Cursor
{
    std::uint64_t index = 0;
    sf::Vector2f position;
};

// The style markup changes while a string is laid out.
struct TextStyle
{
    sf::Color color;
    sf::Color background = sf::Color(0, 0, 0, 0);
    bool underline = false;
    bool underlineContinued = false;
    bool hidden = false;
    bool alternateFont = false;
    float fixedAdvance = -1;
};

// The geometry of a Text: glyph quads in layout coordinates (laid out again only when the
// string, font or a layout setting changed) and the output vertices made from them by the
// cheap rebuild (transform, alignment, shrinking, fill colour).
class TextLayout
{
public:
    explicit TextLayout(Text& owner);

    // Lays out when stale, else rebuilds when stale or when the owner's transform changed.
    void update();
    void layout();
    void rebuildVertices();

    // Markup: a number made of digits, '-' and '.', followed by one separator character.
    // `position` is the last consumed index and ends on the separator.
    static float parseNumber(const std::u32string& string, std::size_t& position, float fallback);

    bool relayout = false;
    bool rebuild = false;
    bool hasColorTags = false;
    bool hasImages = false;
    std::vector<sf::Vertex> layoutVertices;
    std::vector<sf::Vertex> vertices;
    std::vector<Cursor> cursors;
    std::vector<std::uint32_t> textureIDs;
    std::vector<std::uint64_t> lineEnds;
    std::pair<float, float> shrinkFactors{1.f, 1.f};
    sf::FloatRect bounds;
    sf::FloatRect layoutRect;
    sf::Transform transformCopy;

private:
    struct Pass;
    void emitGlyph(Pass& pass, const Glyph& glyph);
    void emitSolidQuad(sf::FloatRect rect, sf::Color color);
    void alignLine(std::size_t first, std::size_t last);

    Text* owner;
};

// A string of code points laid out in a font into textured quads (two triangles each), with
// inline markup introduced by U+0003: colours (#RRGGBB, *RGB, T AA, B RRGGBBAA background),
// U underline, F alternate font, M fixed advance, I inline image, C cursor mark, R restore.
// Output vertices are already transformed by the object's position, origin, rotation and
// scale. Setters only mark what is stale; geometry getters bring it up to date.
class Text : public sf::Transformable
{
public:
    Text();
    ~Text() override;
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;

    void setString(std::u32string string);
    void setFont(std::shared_ptr<AbstractFont> font);
    void setColor(sf::Color color);
    void setAlign(float x, float y);
    // Wrapping (word wrap on) or shrinking (off) limits; 0 or less means unlimited.
    void setMaxSize(float width, float height);
    void setSpacing(float x, float y);
    void setBoundsAdjustment(sf::FloatRect adjustment);
    // Line advances are rounded up to a multiple of the unit scale; inline images scale by it.
    void setUnitScale(float scale);
    void setWordWrap(bool wrap);
    void setColorTags(bool enabled);
    void setImagesVisible(bool visible);

    const std::u32string& getString() const { return string; }
    const std::shared_ptr<AbstractFont>& getFont() const { return font; }
    sf::Color getColor() const { return fillColor; }
    sf::Vector2f getAlign() const { return align; }
    sf::Vector2f getMaxSize() const { return maxSize; }
    sf::Vector2f getSpacing() const { return spacing; }
    sf::FloatRect getBoundsAdjustment() const { return boundsAdjustment; }
    float getUnitScale() const { return unitScale; }
    bool getWordWrap() const { return wordWrap; }
    bool getColorTags() const { return colorTags; }
    bool getImagesVisible() const { return imagesVisible; }

    const std::vector<sf::Vertex>& getVertices();
    // One texture ID per quad of getVertices().
    const std::vector<std::uint32_t>& getTextureIDs();
    const sf::FloatRect& getLocalBounds();
    // Factors (at most 1) by which unwrapped text shrinks to fit its maximum size.
    std::pair<float, float> getShrinkFactors();
    const std::vector<Cursor>& getCursors();

private:
    friend class TextLayout;

    std::shared_ptr<AbstractFont> font;
    std::u32string string;
    sf::Color fillColor = sf::Color::White;
    sf::Vector2f align;
    sf::Vector2f maxSize;
    sf::Vector2f spacing;
    sf::FloatRect boundsAdjustment;
    bool wordWrap = false;
    bool colorTags = true;
    bool imagesVisible = true;
    float unitScale = 1;
    TextLayout layoutState;
};

} // namespace kvn::text
