/*
 * Three development widgets, each with separate rendering turned on. NoiseViewer keeps a
 * grey-scale texture of ridged fractal noise that matches the widget's size. A state listener set
 * in its constructor rebuilds that texture on every resize, and regenerate refills it at the
 * texture's current size. PlotRenderer collects white vertices and draws them additively without a
 * texture. TestWidget owns a Button and a Text piece and paints them into the canvas.
 */
#include "gui3/debug/DebugViews.hpp"

#include <cmath>
#include <memory>
#include <vector>

#include <SFML/Graphics/Sprite.hpp>

#include "gui3/pieces/Button.hpp"
#include "gui3/pieces/Text.hpp"
#include "script/ffi/Noise.hpp"

NoiseViewer::NoiseViewer()
{
    addStateListener(
        [this](const gui3::StateEvent& event) {
            if (event.kind == gui3::StateEvent::Resized)
                onResized();
        },
        gui3::AllKinds, 0);
    // The listener only reacts to later Resized events, so the first texture is built here at the
    // initial size.
    onResized();
    setSeparateRendering(true);
}

NoiseViewer::~NoiseViewer() = default;

void NoiseViewer::onResized()
{
    const sf::Vector2f size = getSize();
    // With no texture, valid stays false and both render and regenerate do nothing. A width of 0.6
    // would truncate to zero pixels.
    if (size.x < 1 || size.y < 1)
    {
        valid = false;
        return;
    }
    // Sizes are truncated, so 99.9 x 40.2 gives a 99 x 40 texture.
    const sf::Vector2u pixels(static_cast<unsigned>(size.x), static_cast<unsigned>(size.y));
    valid = texture.create(pixels.x, pixels.y);
    if (valid)
        fill(pixels);
}

void NoiseViewer::regenerate()
{
    if (valid)
        fill(texture.getSize());
}

void NoiseViewer::fill(sf::Vector2u size)
{
    const Parameters& p = parameters;
    // The cast truncates toward zero, so 5.7 octaves become 5.
    const auto octaves = static_cast<std::int32_t>(p.octaves);
    // Four bytes (RGBA) per pixel. The product is taken in size_t.
    std::vector<sf::Uint8> pixels(static_cast<std::size_t>(size.x) * size.y * 4);
    std::size_t at = 0;
    for (unsigned j = 0; j < size.y; ++j)
        for (unsigned i = 0; i < size.x; ++i)
        {
            // Pixel (i, j) samples the noise at (i + 1000, j + 500), so the picture depends only
            // on pixel indices and the parameters, not on the widget's position.
            float v = noise::ridgedFractal2D(static_cast<std::int32_t>(i) + 1000, static_cast<std::int32_t>(j) + 500,
                                             p.seed, p.frequencyFactor, p.amplitudeFactor, p.offset, octaves, p.scaleX,
                                             p.scaleY);
            if (std::isnan(v))
                v = 1;
            // NaN has already become white, and the clamp keeps the byte conversion in range. For
            // example, 0.5 gives 127 because the cast truncates.
            v = std::fmin(std::fmax(v, 0.f), 1.f);
            const auto g = static_cast<sf::Uint8>(v * 255);
            pixels[at++] = g;
            pixels[at++] = g;
            pixels[at++] = g;
            pixels[at++] = 255;
        }
    // The buffer has exactly the texture's size, because fill receives either the size just
    // created or texture.getSize().
    texture.update(pixels.data());
}

void NoiseViewer::render(sf::RenderTarget& target, sf::RenderStates states)
{
    if (!valid)
        return;
    target.draw(sf::Sprite(texture), states);
}

PlotRenderer::PlotRenderer()
{
    setSeparateRendering(true);
}

PlotRenderer::~PlotRenderer() = default;

void PlotRenderer::addPoint(float x, float y)
{
    // The colour is opaque white and the texture coordinates are unused, since render clears the
    // texture.
    vertices.append(sf::Vertex({x, y}, sf::Color(255, 255, 255, 255), {0, 0}));
}

void PlotRenderer::clear()
{
    vertices.clear();
}

void PlotRenderer::setPrimitiveType(sf::PrimitiveType type)
{
    vertices.setPrimitiveType(type);
}

void PlotRenderer::render(sf::RenderTarget& target, sf::RenderStates states)
{
    states.blendMode = sf::BlendAdd;
    states.texture = nullptr;
    target.draw(vertices, states);
}

namespace gui3
{

TestWidget::TestWidget()
{
    auto textPiece = std::make_unique<pieces::Text>();
    // The raw pointer is taken before the unique_ptr is moved into addPiece.
    text = textPiece.get();
    addPiece(std::move(textPiece));
    text->setString("AAAHHH ES GEHT");
    auto buttonPiece = std::make_unique<pieces::Button>();
    button = buttonPiece.get();
    addPiece(std::move(buttonPiece));
    setSeparateRendering(true);
}

TestWidget::~TestWidget() = default;

void TestWidget::paint(Canvas& canvas)
{
    // The button goes into the canvas first, so the text lands over it.
    button->paint(canvas);
    text->paint(canvas);
}

} // namespace gui3
