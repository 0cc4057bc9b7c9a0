#pragma once

#include <memory>

#include "gfx/text/Text.hpp"
#include "gui3/text/TextLayout.hpp"

namespace kvn::text
{

// The toolkit's text pieces laid out by the engine's Text: the toolkit object's own position,
// origin, rotation and scale are handed to the Text before its geometry is read.
class ToolkitTextLayout : public gui3::TextLayout
{
public:
    ToolkitTextLayout();
    ~ToolkitTextLayout() override;

    void setString(std::u32string string) override;
    void setFont(std::shared_ptr<AbstractFont> font) override;
    void setColor(sf::Color color) override;
    void setMaxSize(float width, float height) override;
    sf::FloatRect getLocalBounds() override;
    const std::vector<sf::Vertex>& getVertices() override;

    Text& getText() { return text; }

private:
    void syncTransform();

    Text text;
};

// Makes every text layout of the toolkit a ToolkitTextLayout. The client calls it once at
// start-up, where it sets up its resource manager.
void installToolkitTextLayout();

} // namespace kvn::text
