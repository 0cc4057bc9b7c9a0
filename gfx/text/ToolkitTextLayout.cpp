/*
 * Adapts the toolkit's text layout interface onto an engine Text. Setters forward straight to it,
 * and both geometry getters first copy this object's position, origin, rotation and scale into it,
 * so the geometry the Text brings up to date uses them.
 */
#include "gfx/text/ToolkitTextLayout.hpp"

namespace kvn::text
{

ToolkitTextLayout::ToolkitTextLayout() = default;
ToolkitTextLayout::~ToolkitTextLayout() = default;

void ToolkitTextLayout::setString(std::u32string string)
{
    text.setString(std::move(string));
}

void ToolkitTextLayout::setFont(std::shared_ptr<AbstractFont> font)
{
    text.setFont(std::move(font));
}

void ToolkitTextLayout::setColor(sf::Color color)
{
    text.setColor(color);
}

void ToolkitTextLayout::setMaxSize(float width, float height)
{
    text.setMaxSize(width, height);
}

sf::FloatRect ToolkitTextLayout::getLocalBounds()
{
    // The transform is copied before reading, because the Text only compares transforms when its
    // geometry is asked for.
    syncTransform();
    return text.getLocalBounds();
}

const std::vector<sf::Vertex>& ToolkitTextLayout::getVertices()
{
    syncTransform();
    return text.getVertices();
}

void ToolkitTextLayout::syncTransform()
{
    // Setting equal values changes nothing in the Text, which compares whole transforms.
    text.setPosition(getPosition());
    text.setOrigin(getOrigin());
    text.setRotation(getRotation());
    text.setScale(getScale());
}

void installToolkitTextLayout()
{
    // Each toolkit layout made after this call comes from the lambda, a new ToolkitTextLayout each
    // time.
    gui3::TextLayout::setFactory([] { return std::make_unique<ToolkitTextLayout>(); });
}

} // namespace kvn::text
