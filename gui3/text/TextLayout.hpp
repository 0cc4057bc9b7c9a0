#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/Transformable.hpp>
#include <SFML/Graphics/Vertex.hpp>

namespace kvn::text
{
class AbstractFont;
}

namespace gui3
{

// What the toolkit's text pieces use of a text layout object: one string of code points in a
// font, laid out at the object's position and scale (its sf::Transformable part) into a
// triangle list whose vertices are already transformed.
//
// The engine's text layout lives above the toolkit, so the toolkit makes its layouts through a
// factory that the client installs. Until one is installed, layouts hold no glyphs: no
// vertices and an empty bounds rectangle.
class TextLayout : public sf::Transformable
{
public:
    using Factory = std::function<std::unique_ptr<TextLayout>()>;

    ~TextLayout() override;

    virtual void setString(std::u32string string) = 0;
    virtual void setFont(std::shared_ptr<kvn::text::AbstractFont> font) = 0;
    virtual void setColor(sf::Color color) = 0;
    // Wrapping and clipping limits; a value of 0 or less means unlimited.
    virtual void setMaxSize(float width, float height) = 0;
    // Width and height are the laid-out size; lays out first when stale.
    virtual sf::FloatRect getLocalBounds() = 0;
    virtual const std::vector<sf::Vertex>& getVertices() = 0;

    // Installed once at start-up, before any piece is made; an empty factory restores the one
    // without glyphs.
    static void setFactory(Factory factory);
    static std::unique_ptr<TextLayout> create();
};

} // namespace gui3
