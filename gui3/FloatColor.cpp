/*
 * Converts colours between packed bytes and floats of nominally 0 to 1, and does channel-wise
 * arithmetic and interpolation on them. Packing back to bytes goes through toByte. Each binary
 * operator takes its left operand by value and applies the matching compound assignment to that
 * copy, so the arithmetic for each operation lives in one place.
 */
#include "gui3/FloatColor.hpp"

namespace
{

// Limits before converting: a float outside the target range has no defined integer value.
std::uint8_t toByte(float channel)
{
    const float scaled = channel * 255.f;
    // The negated test sends NaN to 0, along with zero and negatives, because every comparison
    // with NaN is false.
    if (!(scaled > 0.f))
        return 0;
    if (scaled >= 255.f)
        return 255;
    // Example: 0.5 scales to 127.5 and truncates to 127.
    return static_cast<std::uint8_t>(scaled);
}

} // namespace

FloatColor FloatColor::fromInteger(std::uint32_t c)
{
    // Example: 0x80FF0000 gives r 0, g 0, b 1 and a 128/255, about 0.502.
    return {static_cast<float>(c & 0xFF) / 255.f, static_cast<float>((c >> 8) & 0xFF) / 255.f,
            static_cast<float>((c >> 16) & 0xFF) / 255.f, static_cast<float>((c >> 24) & 0xFF) / 255.f};
}

FloatColor FloatColor::fromInteger(sf::Color c)
{
    // Packs sf::Color in the same byte layout, so both overloads share one conversion.
    return fromInteger(static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
                       static_cast<std::uint32_t>(c.b) << 16 | static_cast<std::uint32_t>(c.a) << 24);
}

sf::Color FloatColor::toColor() const
{
    return sf::Color(toByte(r), toByte(g), toByte(b), toByte(a));
}

FloatColor FloatColor::lerp(const FloatColor& p, const FloatColor& q, float t)
{
    // Example: t 0.25 from r 0 to r 1 gives 0.75 x 0 + 0.25 x 1 = 0.25.
    return (1.f - t) * p + t * q;
}

FloatColor& FloatColor::operator+=(const FloatColor& o)
{
    r += o.r;
    g += o.g;
    b += o.b;
    a += o.a;
    return *this;
}

FloatColor& FloatColor::operator-=(const FloatColor& o)
{
    r -= o.r;
    g -= o.g;
    b -= o.b;
    a -= o.a;
    return *this;
}

FloatColor& FloatColor::operator*=(const FloatColor& o)
{
    r *= o.r;
    g *= o.g;
    b *= o.b;
    a *= o.a;
    return *this;
}

FloatColor& FloatColor::operator*=(float s)
{
    r *= s;
    g *= s;
    b *= s;
    a *= s;
    return *this;
}

FloatColor& FloatColor::operator/=(float s)
{
    // A zero s follows float rules and gives infinities or NaN, which toByte later maps to 255 or
    // 0.
    r /= s;
    g /= s;
    b /= s;
    a /= s;
    return *this;
}

FloatColor operator+(FloatColor p, const FloatColor& q)
{
    // p is a copy, so only the result changes and the caller's colour does not.
    return p += q;
}

FloatColor operator-(FloatColor p, const FloatColor& q)
{
    return p -= q;
}

FloatColor operator*(FloatColor p, const FloatColor& q)
{
    return p *= q;
}

FloatColor operator*(FloatColor p, float s)
{
    return p *= s;
}

FloatColor operator*(float s, FloatColor p)
{
    return p *= s;
}

FloatColor operator/(FloatColor p, float s)
{
    return p /= s;
}
