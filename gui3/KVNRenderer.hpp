#pragma once

#include <SFML/System/Vector2.hpp>

#include "gui3/Renderer.hpp"

namespace cfg
{
class Config;
}

// The engine's renderer: styles boxes from the "kvn.gui.renderer.box." settings (a base colour,
// an outline, a vertical gradient and per-state blends, gradient changes and fades). Outlines
// and quads are drawn as the base draws them. A box's look depends only on its record and the
// current settings, read through the configuration's per-key cache at every draw.
class KVNRenderer : public gui3::Renderer
{
public:
    KVNRenderer();
    ~KVNRenderer() override;

    sf::Vector2f getWhitePixel() override;
    void drawBox(gui3::Canvas& canvas, const Box& box) override;
    // The box in the base colour, styled like any other.
    void drawBaseBox(gui3::Canvas& canvas, const Box& box) override;

    // Set by the owner before any widget paints with the renderer.
    void setConfig(cfg::Config* config) { this->config = config; }
    cfg::Config* getConfig() const { return config; }
    void setWhitePixel(sf::Vector2f whitePixel) { this->whitePixel = whitePixel; }

private:
    cfg::Config& settings() const;

    cfg::Config* config = nullptr;
    sf::Vector2f whitePixel;
};
