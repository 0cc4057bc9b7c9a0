#pragma once

#include <cstddef>
#include <cstdint>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/PrimitiveType.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>
#include <SFML/Graphics/View.hpp>

#include "gui3/render/StencilMode.hpp"

namespace sf
{
class Drawable;
class RenderTarget;
struct Vertex;
}

namespace kvn
{

// SFML's render states with a stencil mode. Every constructor sets the default mode.
struct RenderStates : sf::RenderStates
{
    RenderStates() = default;
    RenderStates(const sf::RenderStates& states) : sf::RenderStates(states) {}
    RenderStates(const StencilMode& stencilMode) : stencilMode(stencilMode) {}
    RenderStates(const sf::RenderStates& states, const StencilMode& stencilMode)
        : sf::RenderStates(states), stencilMode(stencilMode)
    {
    }

    StencilMode stencilMode;
};

// SFML's view with a scissor rectangle in fractions of the target's size: everything drawn
// through the view is cut to it. (0, 0, 1, 1), the default, cuts nothing.
class View : public sf::View
{
public:
    View() = default;
    View(const sf::View& view) : sf::View(view) {}
    explicit View(const sf::FloatRect& rectangle) : sf::View(rectangle) {}

    void setScissor(const sf::FloatRect& scissor) { this->scissor = scissor; }
    const sf::FloatRect& getScissor() const { return scissor; }

private:
    sf::FloatRect scissor{0.f, 0.f, 1.f, 1.f};
};

// Stencil modes and view scissors on an SFML render target, which has neither: this draws
// through the target and keeps, beside SFML's own state cache, what it has set of the stencil
// and scissor tests. All drawing into the target that uses these additions goes through one
// such object, so its record stays true; drawing straight into the target in between is fine as
// long as it changes neither test.
class RenderTarget
{
public:
    explicit RenderTarget(sf::RenderTarget& target);

    sf::RenderTarget& getTarget() const { return target; }

    // Draws with the states' stencil mode: the stencil state is brought up to date first when
    // the mode differs from the last one applied; an "only" mode masks colour writes for the
    // draw alone.
    void draw(const sf::Drawable& drawable, const RenderStates& states = RenderStates());
    void draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type,
              const RenderStates& states = RenderStates());

    // Sets the target's view, then its scissor: the default one switches the scissor test off
    // (when this object had switched it on), any other sets the box.
    void setView(const View& view);

    // SFML's reset, and both tests off with colour writes on.
    void resetGLStates();

    // Clears colour and stencil (the colour buffer within any scissor box in force); nothing
    // when the target cannot be made active.
    void clearWithStencil(const sf::Color& color, std::uint32_t stencil);
    void clearStencilOnly(std::uint32_t stencil);

    // The view's scissor in the target's top-down pixels, each value rounded half up.
    sf::IntRect getPixelScissor(const View& view) const;

    // Applies a stencil mode now: any mode but the default switches the test on with its
    // function and operation; the default switches it off and turns colour writes back on.
    void updateStencilState(const StencilMode& mode);

    bool isStencilTestEnabled() const { return stencilEnabled; }
    bool isScissorTestEnabled() const { return scissorEnabled; }

private:
    void prepare(const StencilMode& mode);
    void finish(const StencilMode& mode);

    sf::RenderTarget& target;
    bool stencilEnabled = false;
    StencilMode lastStencil;
    // False until a mode was applied: the first draw always applies its own.
    bool stencilKnown = false;
    bool scissorEnabled = false;
};

} // namespace kvn
