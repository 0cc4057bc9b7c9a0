#pragma once

#include <cstdint>

#include <SFML/Graphics/Color.hpp>

#include "gui3/Piece.hpp"

namespace gui3::pieces
{

// A renderer box over the piece's rectangle whose state follows the owner: hover and pressed
// from its mouse events, focused from its focus. A disabled owner shows only the disabled
// state (the other bits are still tracked). Forced bits are always added, suppressed bits
// always removed; a bit is never in both sets.
class Button : public Piece
{
public:
    Button();
    ~Button() override;

    // An explicit colour draws the box with Renderer::drawBox; without one the renderer's base
    // style (drawBaseBox) applies.
    void setColor(sf::Color color);
    // (0, 0, 0, 0) without an explicit colour.
    sf::Color getColor() const { return hasColour ? colour : sf::Color(0, 0, 0, 0); }
    bool hasColor() const { return hasColour; }
    // Back to the base style from the next paint.
    void resetColor() { hasColour = false; }

    void forceState(std::uint32_t bits);
    void suppressState(std::uint32_t bits);
    void releaseState(std::uint32_t bits);

    void paint(Canvas& canvas) override;
    void onAttached() override;

private:
    std::uint32_t mouseState = 0;
    std::uint32_t forced = 0;
    std::uint32_t suppressed = 0;
    sf::Color colour;
    bool hasColour = false;
};

} // namespace gui3::pieces
