#pragma once

// A renderer that records the boxes it is asked to draw (and draws them as the base does).

#include <vector>

#include "gui3/Renderer.hpp"

namespace gui3test
{

class RecordingRenderer : public gui3::Renderer
{
public:
    struct Drawn
    {
        bool base;
        std::uint32_t state;
        sf::Color color;
        sf::FloatRect rect;
    };

    void drawBox(gui3::Canvas& canvas, const Box& box) override
    {
        boxes.push_back({false, box.state, box.color, box.rect});
        Renderer::drawBox(canvas, box);
    }
    void drawBaseBox(gui3::Canvas& canvas, const Box& box) override
    {
        boxes.push_back({true, box.state, box.color, box.rect});
        Renderer::drawBaseBox(canvas, box);
    }

    std::vector<Drawn> boxes;
};

} // namespace gui3test
