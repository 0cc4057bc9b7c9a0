/*
 * Adds stencil modes and view scissors to an SFML render target through raw OpenGL calls around
 * its draws. Each draw runs prepare, then the SFML draw, then finish. prepare makes the target's
 * context active and reapplies the stencil state only when the mode differs from the last one
 * applied. finish undoes the colour mask of an "only" mode. The flags record what this object has
 * switched on, so glEnable and glDisable are issued only on a change; resetGLStates brings that
 * record back in line with the context.
 */
#include "gui3/render/RenderTarget.hpp"

#include <SFML/Graphics/Drawable.hpp>
#include <SFML/Graphics/RenderTarget.hpp>
#include <SFML/Graphics/Vertex.hpp>
#include <SFML/OpenGL.hpp>

namespace kvn
{

RenderTarget::RenderTarget(sf::RenderTarget& target) : target(target) {}

void RenderTarget::updateStencilState(const StencilMode& mode)
{
    if (mode != StencilMode())
    {
        if (!stencilEnabled)
            glEnable(GL_STENCIL_TEST);
        // Depth failure and depth pass get the same operation, so a fragment that passes the
        // stencil test writes it whatever the depth result; one that fails the stencil test keeps
        // the buffer.
        GLenum op = StencilMode::toGLOperation(mode.updateOperation);
        glStencilOp(GL_KEEP, op, op);
        glStencilFunc(StencilMode::toGLComparison(mode.comparison), static_cast<GLint>(mode.reference), mode.mask);
        stencilEnabled = true;
    }
    else if (stencilEnabled)
    {
        // Switching back to the default mode also turns colour writes back on.
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        stencilEnabled = false;
    }
    // Recorded even when no GL call was made, so prepare can skip the next identical mode.
    lastStencil = mode;
    stencilKnown = true;
}

void RenderTarget::prepare(const StencilMode& mode)
{
    // The stencil calls must reach this target's context.
    target.setActive(true);
    // The first draw always applies its mode, since the context's stencil state is unknown until
    // then.
    if (!stencilKnown || mode != lastStencil)
        updateStencilState(mode);
    // The colour mask is set on every draw rather than cached, and finish clears it right after,
    // so an "only" mode never hides the colour of later draws.
    if (mode.only)
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void RenderTarget::finish(const StencilMode& mode)
{
    if (mode.only)
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void RenderTarget::draw(const sf::Drawable& drawable, const RenderStates& states)
{
    prepare(states.stencilMode);
    target.draw(drawable, static_cast<const sf::RenderStates&>(states));
    finish(states.stencilMode);
}

void RenderTarget::draw(const sf::Vertex* vertices, std::size_t count, sf::PrimitiveType type,
                        const RenderStates& states)
{
    prepare(states.stencilMode);
    target.draw(vertices, count, type, static_cast<const sf::RenderStates&>(states));
    finish(states.stencilMode);
}

void RenderTarget::setView(const View& view)
{
    target.setView(view);
    if (!target.setActive(true))
        return;
    // The default scissor (0, 0, 1, 1) needs no box: the test goes off, and glDisable is issued
    // only when this object had enabled it.
    if (view.getScissor() == sf::FloatRect(0.f, 0.f, 1.f, 1.f))
    {
        if (scissorEnabled)
        {
            glDisable(GL_SCISSOR_TEST);
            scissorEnabled = false;
        }
        return;
    }
    // OpenGL counts rows from the bottom: on an 800 x 600 target the scissor (0, 0, 0.5, 0.25)
    // gives the box (0, 0, 400, 150), set at y = 600 - 150 - 0 = 450.
    sf::IntRect box = getPixelScissor(view);
    int height = static_cast<int>(target.getSize().y);
    glScissor(box.left, height - box.height - box.top, box.width, box.height);
    if (!scissorEnabled)
    {
        glEnable(GL_SCISSOR_TEST);
        scissorEnabled = true;
    }
}

void RenderTarget::resetGLStates()
{
    target.resetGLStates();
    if (!target.setActive(true))
        return;
    // SFML's reset knows nothing of these two tests, so they are switched off by hand and the
    // flags set to match.
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    stencilEnabled = false;
    scissorEnabled = false;
    // With the test already marked off, this only records the default as the last mode, so a
    // following default draw issues no stencil call.
    updateStencilState(StencilMode());
}

void RenderTarget::clearWithStencil(const sf::Color& color, std::uint32_t stencil)
{
    if (!target.setActive(true))
        return;
    // SFML's clear unbinds the texture through its own state cache (a bound texture can keep a
    // render texture from clearing); binding behind the cache's back would leave it stale.
    target.clear(color);
    // glClearStencil sets the value that the following glClear writes into the stencil buffer.
    glClearStencil(static_cast<GLint>(stencil));
    glClear(GL_STENCIL_BUFFER_BIT);
}

void RenderTarget::clearStencilOnly(std::uint32_t stencil)
{
    if (!target.setActive(true))
        return;
    glClearStencil(static_cast<GLint>(stencil));
    glClear(GL_STENCIL_BUFFER_BIT);
}

sf::IntRect RenderTarget::getPixelScissor(const View& view) const
{
    float width = static_cast<float>(target.getSize().x);
    float height = static_cast<float>(target.getSize().y);
    const sf::FloatRect& s = view.getScissor();
    // Adding 0.5 before the truncating cast rounds non-negative values to nearest: 0.5 * 801 =
    // 400.5 becomes 401.
    return sf::IntRect(static_cast<int>(0.5f + width * s.left), static_cast<int>(0.5f + height * s.top),
                       static_cast<int>(0.5f + width * s.width), static_cast<int>(0.5f + height * s.height));
}

} // namespace kvn
