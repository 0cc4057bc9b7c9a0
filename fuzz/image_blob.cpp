// Image bytes from resource files, archives and scripts: the engine's raw RGBA header (magic,
// width, height, exact length) and, for anything else, the multimedia library's decoders.
// The engine writes no raw images, so the seeds in corpus/image_blob/ are made by hand.

#include <SFML/Graphics/Image.hpp>

#include "fuzz/FuzzSupport.hpp"
#include "gfx/ImageBlob.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    sf::Image image;
    if (kvn::loadImageBlob(data, size, image))
    {
        // Every pixel the image claims must be there.
        const sf::Vector2u imageSize = image.getSize();
        if (imageSize.x && imageSize.y)
            (void)image.getPixel(imageSize.x - 1, imageSize.y - 1);
    }
    return 0;
}
