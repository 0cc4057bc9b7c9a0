#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/Piece.hpp"

namespace gui3
{

class TextLayout;

namespace res
{
class Font;
}

namespace pieces
{

// One string laid out in a font that the resource manager finds by name, placed inside the
// piece by its alignment (0 left/top, 1 right/bottom) and drawn through the owner's vertex
// array. An empty font name follows the setting "gui.pieces.text.font". A disabled owner draws
// the text with half its alpha.
class Text : public Piece
{
public:
    Text();
    ~Text() override;

    // Bytes are taken as code points 0..255.
    void setString(std::string string);
    const std::string& getString() const { return string; }

    // Loads and applies a font (an empty name: the default font); does not store the name.
    void setFont(std::string name);
    // Stored only: it takes effect at the next reload.
    void setFontName(std::string name) { fontName = std::move(name); }
    std::string getFontName() const { return fontName; }
    bool usesDefaultFont() const { return fontName.empty(); }
    void reloadFont();
    void reloadDefaultFont();

    void setColor(sf::Color color);
    sf::Color getColor() const { return colour; }

    void setAlignment(float x, float y);
    void setAlignment(sf::Vector2f alignment) { setAlignment(alignment.x, alignment.y); }
    void setHorizontalAlignment(float x) { setAlignment(x, alignment.y); }
    void setVerticalAlignment(float y) { setAlignment(alignment.x, y); }
    sf::Vector2f getAlignment() const { return alignment; }

    // Rounds the text's position to whole pixels.
    void setPixelSnapping(bool snapping);
    bool isPixelSnapping() const { return pixelSnapping; }

    void setScale(sf::Vector2f scale);
    sf::Vector2f getScale() const;

    sf::Vector2f getTextPosition() const;
    sf::FloatRect getTextBounds() const;
    sf::Vector2f getTextSize() const;

    // The character at a point of the piece, -1 for none. The layout does not report character
    // positions yet: every point answers 0.
    std::int64_t getCharacterIndex(sf::Vector2f point) const;
    // The rectangle covering a range of characters; the all-zero rectangle for now (see
    // getCharacterIndex).
    sf::FloatRect getRangeBounds(std::uint64_t first, std::uint64_t count) const;

    void paint(Canvas& canvas) override;
    // The text reaches the screen only through the owner's vertex array.
    void render(sf::RenderTarget& target, sf::RenderStates states) override;
    void onAttached() override;
    void onMoved() override;
    void onResized() override;

private:
    void updateColor();
    void layout();

    std::unique_ptr<TextLayout> text;
    std::string string;
    std::shared_ptr<res::Font> font;
    std::string fontName;
    sf::Vector2f alignment{0.5f, 0.5f};
    sf::Color colour = sf::Color::White;
    bool pixelSnapping = false;
};

} // namespace pieces
} // namespace gui3
