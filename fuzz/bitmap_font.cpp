// Bitmap font images from resource files: the grid scan reads cell markers anywhere in the
// image. The input is drawn as a small image (first two bytes: width and height up to 64),
// each further byte one pixel of black, grey marker, white or ink, so the fuzzer moves the
// markers rather than fighting the PNG decoder.

#include <SFML/Graphics/Image.hpp>

#include "core/Error.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "gfx/text/BitmapFont.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    if (size < 2)
        return 0;
    const unsigned width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    const sf::Color palette[] = {sf::Color(0, 0, 0, 255), sf::Color(128, 128, 128, 255),
                                 sf::Color(255, 255, 255, 255), sf::Color(200, 40, 40, 255)};
    sf::Image image;
    image.create(width, height, palette[0]);
    for (std::size_t i = 2; i < size && i - 2 < std::size_t(width) * height; ++i)
        image.setPixel(static_cast<unsigned>((i - 2) % width), static_cast<unsigned>((i - 2) / width), palette[data[i] % 4]);
    try
    {
        kvn::text::BitmapFont font(image);
        // Every glyph must lie inside the image it was cut from.
        for (std::uint32_t c = 1; c < font.getGlyphCount(); ++c)
        {
            const sf::FloatRect r = font.getGlyph(c)->textureRect;
            if (r.left + r.width > static_cast<float>(width) + 0.5f && r.width > 0)
                __builtin_trap();
        }
    }
    catch (const Error&)
    {
    }
    return 0;
}
