/*
 * Both constructors turn on separate rendering. render only forwards to the stored function and
 * draws nothing while it is empty.
 */
#include "gui3/RenderWidget.hpp"

#include <utility>

namespace gui3
{

RenderWidget::RenderWidget()
{
    setSeparateRendering(true);
}

RenderWidget::RenderWidget(DrawFunction draw) : draw(std::move(draw))
{
    setSeparateRendering(true);
}

RenderWidget::~RenderWidget() = default;

bool RenderWidget::contains(sf::Vector2f) const
{
    return false;
}

void RenderWidget::render(sf::RenderTarget& target, sf::RenderStates states)
{
    if (draw)
        draw(target, states);
}

} // namespace gui3
