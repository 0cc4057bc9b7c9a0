#pragma once

// Reads the scissor box of the current OpenGL context.

#include <SFML/Graphics/Rect.hpp>
#include <SFML/OpenGL.hpp>

namespace gui3rendertest
{

// The box as OpenGL holds it: left, bottom, width, height in pixels.
inline sf::IntRect glBox()
{
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    return sf::IntRect(box[0], box[1], box[2], box[3]);
}

} // namespace gui3rendertest
