#pragma once

#include <cstdint>

#include <SFML/Graphics/Color.hpp>

#include "gui3/Widget.hpp"

namespace gui3
{

// A rectangle filled with two colours (left to right, or top to bottom when vertical) and an
// optional outline: inside the rectangle for a positive thickness, outside for a negative one.
class Gradient : public Widget
{
public:
    explicit Gradient(sf::Color color);
    Gradient(std::int32_t vertical, sf::Color first, sf::Color second);
    ~Gradient() override;

    void setVertical(std::int32_t vertical);
    void setFirstColor(sf::Color color);
    void setSecondColor(sf::Color color);
    void setOutlineColor(sf::Color color);
    void setOutlineThickness(float thickness);

    std::int32_t isVertical() const { return vertical; }
    sf::Color getFirstColor() const { return first; }
    sf::Color getSecondColor() const { return second; }
    sf::Color getOutlineColor() const { return outlineColor; }
    float getOutlineThickness() const { return outlineThickness; }

    void paint(Canvas& canvas) override;

private:
    std::int32_t vertical;
    sf::Color first;
    sf::Color second;
    float outlineThickness = 0;
    sf::Color outlineColor = sf::Color(0, 0, 0, 255);
};

} // namespace gui3
