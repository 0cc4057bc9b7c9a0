/*
 * Adapts a stored callable to SFML's drawable interface by forwarding target and states, and maps
 * vectors through a transform without its translation.
 */
#include "gui3/render/DrawableWrapper.hpp"

#include <utility>

DrawableWrapper::DrawableWrapper(Function function) : function(std::move(function)) {}

DrawableWrapper::~DrawableWrapper() = default;

void DrawableWrapper::draw(sf::RenderTarget& target, sf::RenderStates states) const
{
    function(target, states);
}

sf::Vector2f transformVector(const sf::Transform& transform, sf::Vector2f vector)
{
    return transform.transformPoint(vector) - transform.transformPoint(0.f, 0.f);
}
