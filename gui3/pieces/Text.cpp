/*
 * A Text piece wraps a TextLayout. Each setter returns early when the value is unchanged;
 * otherwise it passes the value to the layout and calls layout(), which places the text by
 * alignment inside the piece's rectangle and invalidates. Fonts come from the resource manager by
 * name, and an empty name reads the font setting from the config. onAttached subscribes to the
 * owner's state events to reload fonts and recolour. paint copies the layout's glyph vertices into
 * the canvas's shared array.
 */
#include "gui3/pieces/Text.hpp"

#include <cmath>

#include "core/cfg/Config.hpp"
#include "gui3/Canvas.hpp"
#include "gui3/Widget.hpp"
#include "gui3/res/ResourceManager.hpp"
#include "gui3/text/TextLayout.hpp"

namespace gui3::pieces
{

namespace
{

const cfg::TypedKey<std::string>& defaultFontKey()
{
    // A function-local static, built on its first call.
    static const cfg::TypedKey<std::string> key("gui.pieces.text.font");
    return key;
}

// Made while the engine starts, so that its settings are declared before any game runs.
[[maybe_unused]] const cfg::TypedKey<std::string>& defaultFontKeyAtStart = defaultFontKey();

// The integer part of value + 0.5, without converting an out-of-range float to an integer.
float snap(float value)
{
    // Examples: 3.4 gives 3, 3.5 gives 4, and -2.6 gives trunc(-2.1) = -2.
    return std::trunc(value + 0.5f);
}

} // namespace

Text::Text() : text(TextLayout::create())
{
    text->setColor(colour);
    fillOwner();
}

Text::~Text() = default;

void Text::setString(std::string value)
{
    if (value == string)
        return;
    string = std::move(value);
    std::u32string codePoints;
    codePoints.reserve(string.size());
    // A two-byte UTF-8 sequence such as 0xC3 0xA9 becomes two code points, 195 and 169.
    for (const char c : string)
        codePoints.push_back(static_cast<unsigned char>(c));
    text->setString(std::move(codePoints));
    layout();
}

void Text::setFont(std::string name)
{
    if (name.empty())
        name = getConfig().getString(defaultFontKey());
    std::shared_ptr<res::Font> found = getResourceManager().getFont(res::ResourcePath(std::move(name)));
    // If the lookup yields the same font object (or null again), the font is not reapplied and no
    // relayout happens.
    if (found == font)
        return;
    font = std::move(found);
    // Glyphs are requested at size 12. A missing font leaves the layout with a null font.
    text->setFont(font ? font->getFont(12) : nullptr);
    layout();
}

void Text::reloadFont()
{
    // Dropping the current font first makes setFont reapply the result even when the lookup
    // returns the same object.
    font.reset();
    setFont(fontName);
}

void Text::reloadDefaultFont()
{
    // Only a text using the default font follows config or application changes.
    if (fontName.empty())
        setFont(std::string());
}

void Text::setColor(sf::Color color)
{
    if (color == colour)
        return;
    colour = color;
    updateColor();
}

void Text::setAlignment(float x, float y)
{
    if (x == alignment.x && y == alignment.y)
        return;
    alignment = {x, y};
    layout();
}

void Text::setPixelSnapping(bool snapping)
{
    if (snapping == pixelSnapping)
        return;
    pixelSnapping = snapping;
    layout();
}

void Text::setScale(sf::Vector2f scale)
{
    if (scale == text->getScale())
        return;
    text->setScale(scale);
    layout();
}

sf::Vector2f Text::getScale() const
{
    return text->getScale();
}

sf::Vector2f Text::getTextPosition() const
{
    return text->getPosition();
}

sf::FloatRect Text::getTextBounds() const
{
    const sf::FloatRect bounds = text->getLocalBounds();
    const sf::Vector2f position = text->getPosition();
    // The position comes from the layout, not from the bounds' left and top, matching how layout()
    // places the text.
    return {position.x, position.y, bounds.width, bounds.height};
}

sf::Vector2f Text::getTextSize() const
{
    const sf::FloatRect bounds = text->getLocalBounds();
    return {bounds.width, bounds.height};
}

std::int64_t Text::getCharacterIndex(sf::Vector2f) const
{
    return 0;
}

sf::FloatRect Text::getRangeBounds(std::uint64_t, std::uint64_t) const
{
    return {};
}

void Text::paint(Canvas& canvas)
{
    const std::vector<sf::Vertex>& glyphs = text->getVertices();
    const std::size_t n = glyphs.size();
    if (n == 0)
        return;
    VertexArray& vertices = canvas.getVertices();
    const std::size_t p = canvas.getVertexCount();
    // Repainting the same text overwrites in place; a count past the end fails the resize.
    if (vertices.size() < p + n)
        resizeVertexSection(vertices, p, vertices.size() >= p ? vertices.size() - p : 0, n);
    for (std::size_t i = 0; i < n; ++i)
        writeVertex(vertices, p + i, glyphs[i]);
    // Advancing the count places the next piece's vertices after these.
    canvas.advance(n);
}

void Text::render(sf::RenderTarget&, sf::RenderStates) {}

void Text::onAttached()
{
    getOwner()->addStateListener(
        [this](const StateEvent& event) {
            switch (event.kind)
            {
            case StateEvent::EnabledChanged: updateColor(); break;
            case StateEvent::ResourceManagerChanged: reloadFont(); break;
            case StateEvent::ApplicationChanged:
            case StateEvent::ConfigChanged: reloadDefaultFont(); break;
            default: break;
            }
        },
        AllKinds, 0);
    // Reloading here applies the owner's resource manager and enabled state as soon as the piece
    // is attached.
    reloadFont();
    updateColor();
}

void Text::onMoved()
{
    const sf::Vector2f size = getSize();
    text->setMaxSize(size.x, size.y);
}

void Text::onResized()
{
    const sf::Vector2f size = getSize();
    text->setMaxSize(size.x, size.y);
    // Unlike onMoved, a resize also re-places the text.
    layout();
}

void Text::updateColor()
{
    sf::Color c = colour;
    if (getOwner() && !getOwner()->isEnabled())
        c.a = static_cast<sf::Uint8>(c.a >> 1);
    text->setColor(c);
    invalidate();
}

void Text::layout()
{
    const sf::FloatRect r = getRect();
    const sf::FloatRect b = text->getLocalBounds();
    // The bounds' own offsets are left out: the layout places its first line at its origin.
    float x = r.left + (r.width - b.width) * alignment.x;
    // Example: left 10, width 100, text width 40 and alignment 0.5 give x = 10 + 60 * 0.5 = 40.
    float y = r.top + (r.height - b.height) * alignment.y;
    if (pixelSnapping)
    {
        x = snap(x);
        y = snap(y);
    }
    // The position is set only when it changes, but the piece is invalidated every time.
    if (text->getPosition() != sf::Vector2f(x, y))
        text->setPosition(x, y);
    invalidate();
}

} // namespace gui3::pieces
