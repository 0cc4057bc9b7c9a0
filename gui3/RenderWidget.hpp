#pragma once

#include <functional>

#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/System/Vector2.hpp>

#include "gui3/Widget.hpp"

namespace gui3
{

// A widget whose content its owner draws with a function, straight onto the render target with
// the states the container passes (the container calls it between its merged vertex batches).
// It never takes mouse input: points fall through to whatever lies below.
class RenderWidget : public Widget
{
public:
    using DrawFunction = std::function<void(sf::RenderTarget&, sf::RenderStates)>;

    RenderWidget();
    explicit RenderWidget(DrawFunction draw);
    ~RenderWidget() override;

    bool contains(sf::Vector2f point) const override;
    void render(sf::RenderTarget& target, sf::RenderStates states) override;

    void setDrawFunction(DrawFunction function) { draw = std::move(function); }
    const DrawFunction& getDrawFunction() const { return draw; }

private:
    DrawFunction draw;
};

// (a.x * b.x, a.y * b.y).
inline sf::Vector2f componentProduct(sf::Vector2f a, sf::Vector2f b)
{
    return {a.x * b.x, a.y * b.y};
}

// The rectangle grown by the margin on every side.
inline sf::FloatRect growRect(const sf::FloatRect& rect, sf::Vector2f margin)
{
    return {rect.left - margin.x, rect.top - margin.y, rect.width + 2 * margin.x, rect.height + 2 * margin.y};
}

} // namespace gui3
