#pragma once

#include <string>

#include <SFML/System/Vector2.hpp>

#include "gui3/Widget.hpp"

namespace gui3
{

namespace pieces
{
class Text;
}

// A text label filling the widget, centred unless aligned otherwise, snapped to whole pixels.
class Text : public Widget
{
public:
    Text();
    explicit Text(std::string text);
    ~Text() override;

    void setText(std::string text);
    const std::string& getText() const;
    void setAlignment(float x, float y);
    void setAlignment(sf::Vector2f alignment) { setAlignment(alignment.x, alignment.y); }
    sf::Vector2f getAlignment() const;

    pieces::Text& getTextPiece() const { return *textPiece; }

    void paint(Canvas& canvas) override;

private:
    pieces::Text* textPiece;
};

} // namespace gui3
