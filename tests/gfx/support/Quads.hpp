#pragma once

// Quads as scripts write them: six vertices, two triangles, texture coordinates in pixels.

#include <cstdint>
#include <string>
#include <vector>

#include <SFML/Graphics/Vertex.hpp>

namespace gfxtest
{

inline std::vector<sf::Vertex> quad(float x, float y, float w, float h, sf::Color color = sf::Color::White,
                                    float u = 0.f, float v = 0.f, float tw = 0.f, float th = 0.f)
{
    const sf::Vertex a({x, y}, color, {u, v}), b({x + w, y}, color, {u + tw, v}),
        c({x + w, y + h}, color, {u + tw, v + th}), d({x, y + h}, color, {u, v + th});
    return {a, b, c, a, c, d};
}

inline void append(std::vector<sf::Vertex>& to, const std::vector<sf::Vertex>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The engine's raw RGBA image: magic, width, height (little-endian), then the pixels.
inline std::string rawImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& pixels)
{
    std::string bytes;
    for (std::uint32_t word : {0x89008901u, width, height})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<char>((word >> (8 * i)) & 0xff));
    bytes.append(pixels.begin(), pixels.end());
    return bytes;
}

} // namespace gfxtest
