/*
 * A label widget that hands its text, alignment and painting to one text piece, which it creates,
 * keeps in its piece list and snaps to whole pixels.
 */
#include "gui3/Text.hpp"

#include <memory>

#include "gui3/pieces/Text.hpp"

namespace gui3
{

Text::Text()
{
    auto text = std::make_unique<pieces::Text>();
    // The raw pointer stays valid because addPiece moves the owning pointer into the widget's
    // piece list.
    textPiece = text.get();
    addPiece(std::move(text));
    textPiece->setPixelSnapping(true);
}

Text::Text(std::string text) : Text()
{
    setText(std::move(text));
}

Text::~Text() = default;

void Text::setText(std::string text)
{
    textPiece->setString(std::move(text));
}

const std::string& Text::getText() const
{
    return textPiece->getString();
}

void Text::setAlignment(float x, float y)
{
    textPiece->setAlignment(x, y);
}

sf::Vector2f Text::getAlignment() const
{
    return textPiece->getAlignment();
}

void Text::paint(Canvas& canvas)
{
    textPiece->paint(canvas);
}

} // namespace gui3
