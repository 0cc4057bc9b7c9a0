#pragma once

#include <cstdint>

#include <SFML/Graphics/PrimitiveType.hpp>
#include <SFML/Graphics/Texture.hpp>
#include <SFML/Graphics/VertexArray.hpp>

#include "gui3/Widget.hpp"

namespace gui3::pieces
{
class Button;
class Text;
} // namespace gui3::pieces

// Widgets for trying things out during development. Each draws itself (separate rendering).

// A ridged fractal noise function shown as a grey-scale picture the size of the widget,
// recomputed when the widget is resized.
class NoiseViewer : public gui3::Widget
{
public:
    struct Parameters
    {
        std::int32_t seed = 1223535;
        float frequencyFactor = 0.25f;
        float amplitudeFactor = 0.2f;
        float offset = 1.0f;
        float octaves = 5.0f; // truncated when used
        float scaleX = 0.08f;
        float scaleY = 0.08f;
    };

    NoiseViewer();
    ~NoiseViewer() override;

    const Parameters& getParameters() const { return parameters; }
    // Takes effect at the next resize or regenerate.
    void setParameters(const Parameters& next) { parameters = next; }
    // Recomputes the picture at the texture's current size; nothing without a picture.
    void regenerate();
    bool isValid() const { return valid; }
    const sf::Texture& getTexture() const { return texture; }

    void render(sf::RenderTarget& target, sf::RenderStates states) override;

private:
    void onResized();
    void fill(sf::Vector2u size);

    Parameters parameters;
    sf::Texture texture;
    bool valid = false;
};

// A set of white points (or another primitive), drawn with additive blending.
class PlotRenderer : public gui3::Widget
{
public:
    PlotRenderer();
    ~PlotRenderer() override;

    void addPoint(float x, float y);
    void clear();
    void setPrimitiveType(sf::PrimitiveType type);
    const sf::VertexArray& getVertexArray() const { return vertices; }

    void render(sf::RenderTarget& target, sf::RenderStates states) override;

private:
    sf::VertexArray vertices{sf::Points};
};

namespace gui3
{

// A button with a text on it.
class TestWidget : public Widget
{
public:
    TestWidget();
    ~TestWidget() override;

    void paint(Canvas& canvas) override;

private:
    pieces::Button* button;
    pieces::Text* text;
};

} // namespace gui3
