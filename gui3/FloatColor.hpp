#pragma once

#include <cstdint>

#include <SFML/Graphics/Color.hpp>

// Colour arithmetic in floats, nominally 0..1 per channel: what the box renderer blends its
// style colours with before turning them back into 8-bit colours.
class FloatColor
{
public:
    FloatColor() = default;
    FloatColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    // Red in the lowest byte, alpha in the highest.
    static FloatColor fromInteger(std::uint32_t color);
    static FloatColor fromInteger(sf::Color color);

    // Each channel times 255, limited to 0..255 and truncated (NaN gives 0).
    sf::Color toColor() const;

    // (1 - t) x p + t x q per channel; t is not clamped, so it may overshoot.
    static FloatColor lerp(const FloatColor& p, const FloatColor& q, float t);

    FloatColor& operator+=(const FloatColor& o);
    FloatColor& operator-=(const FloatColor& o);
    FloatColor& operator*=(const FloatColor& o);
    FloatColor& operator*=(float s);
    FloatColor& operator/=(float s);

    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
};

FloatColor operator+(FloatColor p, const FloatColor& q);
FloatColor operator-(FloatColor p, const FloatColor& q);
FloatColor operator*(FloatColor p, const FloatColor& q);
FloatColor operator*(FloatColor p, float s);
FloatColor operator*(float s, FloatColor p);
FloatColor operator/(FloatColor p, float s);
