/*
 * Translates stencil comparisons and update operations into their OpenGL constants.
 */
#include "gui3/render/StencilMode.hpp"

#include <SFML/OpenGL.hpp>
#include <SFML/System/Err.hpp>

namespace kvn
{

unsigned StencilMode::toGLComparison(Comparison comparison)
{
    switch (comparison)
    {
    case Never: return GL_NEVER;
    case Less: return GL_LESS;
    case LessEqual: return GL_LEQUAL;
    case Greater: return GL_GREATER;
    case GreaterEqual: return GL_GEQUAL;
    case Equal: return GL_EQUAL;
    case NotEqual: return GL_NOTEQUAL;
    case Always: return GL_ALWAYS;
    }
    // Reached when the enum holds a value outside its named ones, which its int32 underlying type
    // allows; the test then passes for every fragment.
    sf::err() << "Invalid value for sf::StencilMode::Comparison! Fallback to sf::StencilMode::Always." << std::endl;
    return GL_ALWAYS;
}

unsigned StencilMode::toGLOperation(UpdateOperation operation)
{
    switch (operation)
    {
    case Keep: return GL_KEEP;
    case Zero: return GL_ZERO;
    case Replace: return GL_REPLACE;
    case Increment: return GL_INCR;
    case Decrement: return GL_DECR;
    case Invert: return GL_INVERT;
    }
    // For such a value the stencil buffer is left unchanged.
    sf::err() << "Invalid value for sf::StencilMode::UpdateOperation! Fallback to sf::StencilMode::Keep."
              << std::endl;
    return GL_KEEP;
}

} // namespace kvn
