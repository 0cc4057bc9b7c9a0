#pragma once

#include <cstddef>

#include <SFML/Graphics/PrimitiveType.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderStates.hpp>

namespace sf
{
class Drawable;
class RenderTarget;
struct Vertex;
}

// Pixel-exact rectangular clipping of whole draw calls with the scissor test.
//
// A guard narrows the scissor box of the current OpenGL context for its lifetime: inside no
// other guard it switches the test on with its rectangle; inside another one it uses the
// intersection with the box in force, and stays inactive (changing nothing) when the two do not
// overlap. The previous box, or the test switched off, comes back when it ends. Guards nest per
// thread, since each thread draws into its own context, and must end in reverse order.
//
// Rectangles are in the framebuffer's bottom-up pixel space. Raw OpenGL state is set, so a guard
// belongs between draws on an active target, never inside pushGLStates()/popGLStates().
class ScissorGuard
{
public:
    explicit ScissorGuard(const sf::IntRect& rect);
    ~ScissorGuard();
    ScissorGuard(const ScissorGuard&) = delete;
    ScissorGuard& operator=(const ScissorGuard&) = delete;

    // False when the rectangle missed the box in force: nothing drawn inside would show.
    bool isActive() const { return active; }

    // The box this thread's guards have set; (-1, -1, -1, -1) while the test is off.
    static sf::IntRect getCurrent();

private:
    sf::IntRect saved;
    bool active = false;
};

// Draws inside a rectangle given in the target's top-down pixels (intersected with any clip
// already in force); draws nothing when that leaves no area.
void drawClipped(const sf::Drawable& drawable, sf::RenderTarget& target, const sf::RenderStates& states,
                 const sf::IntRect& rect);
void drawClipped(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type, sf::RenderTarget& target,
                 const sf::RenderStates& states, const sf::IntRect& rect);
