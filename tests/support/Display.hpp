#pragma once

// Tests that include this header open windows: CMake runs them under a private Xvfb server
// (tests/run-with-display.sh). Helpers to read what was drawn.

#include <cstddef>

#include <dlfcn.h>

#include <SFML/Graphics/Color.hpp>
#include <SFML/Graphics/Image.hpp>
#include <SFML/Graphics/Rect.hpp>
#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/Graphics/Texture.hpp>

namespace test
{

// Mesa unloads its software driver when the last context goes, and the leak checker then finds
// the driver's own allocations without a module to name; kept loaded, they stay reachable from
// its globals. What the driver (or SFML's render textures with a stencil buffer, through it)
// still leaves behind is the driver's business, not the engine's: see the suppression below.
inline const bool mesaDriverPinned = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) != nullptr;
}();

// The target's pixels, top row first. A render texture is resolved (display()) first; a window
// is read before its display().
inline sf::Image capture(sf::RenderTexture& target)
{
    target.display();
    return target.getTexture().copyToImage();
}

inline sf::Image capture(sf::RenderWindow& window)
{
    sf::Texture texture;
    texture.create(window.getSize().x, window.getSize().y);
    texture.update(window);
    return texture.copyToImage();
}

// The smallest rectangle holding every pixel of the colour; (0, 0, 0, 0) when there is none.
inline sf::IntRect boundsOf(const sf::Image& image, sf::Color color)
{
    int left = 0, top = 0, right = -1, bottom = -1;
    bool found = false;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x)
            if (image.getPixel(x, y) == color)
            {
                int ix = static_cast<int>(x), iy = static_cast<int>(y);
                if (!found)
                {
                    left = right = ix;
                    top = bottom = iy;
                    found = true;
                }
                left = ix < left ? ix : left;
                right = ix > right ? ix : right;
                top = iy < top ? iy : top;
                bottom = iy > bottom ? iy : bottom;
            }
    if (!found)
        return sf::IntRect(0, 0, 0, 0);
    return sf::IntRect(left, top, right - left + 1, bottom - top + 1);
}

inline std::size_t countOf(const sf::Image& image, sf::Color color)
{
    std::size_t n = 0;
    for (unsigned y = 0; y < image.getSize().y; ++y)
        for (unsigned x = 0; x < image.getSize().x; ++x)
            n += image.getPixel(x, y) == color;
    return n;
}

} // namespace test

// Read by the leak checker at exit (a weak hook of the sanitizer runtime).
extern "C" __attribute__((used, visibility("default"))) inline const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n";
}
