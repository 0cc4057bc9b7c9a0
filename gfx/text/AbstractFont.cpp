/*
 * Defines the shared empty glyph record and the base font's default scale of one.
 */
#include "gfx/text/AbstractFont.hpp"

namespace kvn::text
{

const Glyph& getEmptyGlyph()
{
    static const Glyph empty;
    return empty;
}

AbstractFont::~AbstractFont() = default;

std::pair<float, float> AbstractFont::getScale() const
{
    return {1.f, 1.f};
}

} // namespace kvn::text
