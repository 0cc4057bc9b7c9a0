/*
 * Implements gui3::TextLayout with fixed-size cells, so tests can predict bounds and vertices from
 * the string length and scale. It also counts font changes and bounds queries, so tests can check
 * how often a widget calls them. UseFixedAdvanceLayout installs a factory that makes a new layout
 * per call and keeps the latest in last. The factory captures this, so the guard must stay in
 * place and outlive every use of the factory.
 */
#pragma once

// A stand-in text layout for toolkit tests: every code point is a solid cell 8 wide and 10
// high (times the scale), one line, no font needed. Installed as the toolkit's layout factory
// for the lifetime of a UseFixedAdvanceLayout.

#include <memory>
#include <string>
#include <vector>

#include "gui3/text/TextLayout.hpp"

namespace gui3test
{

class FixedAdvanceLayout : public gui3::TextLayout
{
public:
    static constexpr float Advance = 8;
    static constexpr float Height = 10;

    void setString(std::u32string s) override { string = std::move(s); }
    void setFont(std::shared_ptr<kvn::text::AbstractFont> f) override
    {
        font = std::move(f);
        ++fontsSet;
    }
    void setColor(sf::Color c) override { color = c; }
    void setMaxSize(float w, float h) override { maxSize = {w, h}; }
    // Three code points at scale 2 give 48 x 20. The position is included in the rect, and an
    // empty string gives a zero size at that position.
    sf::FloatRect getLocalBounds() override
    {
        ++boundsQueries;
        const sf::Vector2f scale = getScale();
        const sf::Vector2f position = getPosition();
        if (string.empty())
            return {position.x, position.y, 0, 0};
        return {position.x, position.y, Advance * scale.x * string.size(), Height * scale.y};
    }
    // Rebuilt on every call as two triangles per code point. texCoords.x carries the code point,
    // so tests can tell which character a cell came from. The returned reference changes on the
    // next call.
    const std::vector<sf::Vertex>& getVertices() override
    {
        vertices.clear();
        const sf::Vector2f s = getScale(), p = getPosition();
        for (std::size_t i = 0; i < string.size(); ++i)
        {
            const float x = p.x + Advance * s.x * i, w = Advance * s.x, h = Height * s.y;
            const sf::Vector2f corners[6] = {{x, p.y}, {x + w, p.y}, {x, p.y + h}, {x, p.y + h}, {x + w, p.y}, {x + w, p.y + h}};
            for (const sf::Vector2f& c : corners)
                vertices.emplace_back(c, color, sf::Vector2f(static_cast<float>(string[i]), 0));
        }
        return vertices;
    }

    std::u32string string;
    std::shared_ptr<kvn::text::AbstractFont> font;
    sf::Color color;
    sf::Vector2f maxSize;
    int fontsSet = 0;
    int boundsQueries = 0;
    std::vector<sf::Vertex> vertices;
};

struct UseFixedAdvanceLayout
{
    UseFixedAdvanceLayout()
    {
        gui3::TextLayout::setFactory([this] {
            auto layout = std::make_unique<FixedAdvanceLayout>();
            last = layout.get();
            return layout;
        });
    }
    // Clears the factory so that later tests do not call into a destroyed object.
    ~UseFixedAdvanceLayout() { gui3::TextLayout::setFactory(nullptr); }

    FixedAdvanceLayout* last = nullptr;
};

} // namespace gui3test
