/*
 * Clips draw calls to pixel rectangles with the OpenGL scissor test, nesting guards through a
 * per-thread record of the box in force. A guard's constructor intersects its rectangle with that
 * record, sets the box and remembers the previous one. Its destructor restores that box or
 * switches the test off. The drawClipped functions activate the target's context, flip a top-down
 * rectangle to OpenGL's bottom-up rows, and draw only while the guard is active.
 */
#include "gui3/render/ScissorGuard.hpp"

#include <algorithm>

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/OpenGL.hpp>

namespace
{

// Marks the test as off, both in currentScissor and in a guard's saved box.
const sf::IntRect noScissor(-1, -1, -1, -1);

// What the guards of this thread have set on its context.
thread_local sf::IntRect currentScissor = noScissor;

bool isNone(const sf::IntRect& r)
{
    return r == noScissor;
}

// Sizes may be negative: an axis spans from min(start, start + size) to max(start, start + size).
bool overlapsOnAxis(int startA, int sizeA, int startB, int sizeB)
{
    int lowA = std::min(startA, startA + sizeA), highA = std::max(startA, startA + sizeA);
    int lowB = std::min(startB, startB + sizeB), highB = std::max(startB, startB + sizeB);
    // The comparison is strict, so rectangles that only share an edge do not overlap; 10 with size
    // 20 spans 10..30, 25 with size -10 spans 15..25, and 15 < 25 overlaps.
    return std::max(lowA, lowB) < std::min(highA, highB);
}

// Top-down rectangle to the bottom-up rows OpenGL counts.
sf::IntRect flip(const sf::IntRect& rect, const sf::RenderTarget& target)
{
    int height = static_cast<int>(target.getSize().y);
    // With a target height of 600, (10, 20, 100, 50) becomes (10, 530, 100, 50).
    return sf::IntRect(rect.left, height - rect.height - rect.top, rect.width, rect.height);
}

} // namespace

// saved is read by the destructor only when active is true, and both are set together below.
ScissorGuard::ScissorGuard(const sf::IntRect& rect) : saved(0, 0, 0, 0)
{
    sf::IntRect r = rect;
    const sf::IntRect c = currentScissor;
    if (isNone(c))
    {
        glEnable(GL_SCISSOR_TEST);
    }
    else
    {
        // No shared area: the guard stays inactive, and neither the GL box nor the record changes.
        if (!overlapsOnAxis(r.left, r.width, c.left, c.width) || !overlapsOnAxis(r.top, r.height, c.top, c.height))
            return;
        // Intersection: inside (0, 0, 100, 100), the rectangle (50, 50, 100, 100) becomes (50, 50,
        // 50, 50).
        int left = std::max(r.left, c.left);
        int top = std::max(r.top, c.top);
        int width = std::min(r.left + r.width, c.left + c.width) - left;
        int height = std::min(r.top + r.height, c.top + c.height) - top;
        r = sf::IntRect(left, top, width, height);
    }
    active = true;
    saved = c;
    currentScissor = r;
    glScissor(r.left, r.top, r.width, r.height);
}

ScissorGuard::~ScissorGuard()
{
    if (!active)
        return;
    // Outside any other guard the test goes back off; inside one it stays on with the outer box.
    if (isNone(saved))
        glDisable(GL_SCISSOR_TEST);
    else
        glScissor(saved.left, saved.top, saved.width, saved.height);
    currentScissor = saved;
}

sf::IntRect ScissorGuard::getCurrent()
{
    return currentScissor;
}

void drawClipped(const sf::Drawable& drawable, sf::RenderTarget& target, const sf::RenderStates& states,
                 const sf::IntRect& rect)
{
    // The guard's calls go to the current context: make it the target's.
    if (!target.setActive(true))
        return;
    ScissorGuard guard(flip(rect, target));
    // An inactive guard means no visible area, so the draw is skipped; the guard restores the box
    // at the end of scope, after the draw.
    if (guard.isActive())
        target.draw(drawable, states);
}

void drawClipped(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type, sf::RenderTarget& target,
                 const sf::RenderStates& states, const sf::IntRect& rect)
{
    if (!target.setActive(true))
        return;
    ScissorGuard guard(flip(rect, target));
    if (guard.isActive())
        target.draw(vertices, count, type, states);
}
