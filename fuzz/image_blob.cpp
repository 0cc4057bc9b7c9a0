// Image bytes from resource files, archives and scripts: the engine's raw RGBA header (magic,
// width, height, exact length) and, for anything else, the engine's own image decoder (every
// format it reads, the header's size checked before decoding). The decoder is compiled into the
// engine, so the fuzz build instruments it too. Seeds: fuzz/MakeSeeds.cpp writes one small file
// per format and the damaged files that once ended or stalled the engine; the raw ones are made
// by hand.

#include <SFML/Graphics/Image.hpp>

#include "core/Logger.hpp"
#include "fuzz/FuzzSupport.hpp"
#include "gfx/ImageBlob.hpp"

namespace
{

// Decoding time grows with the pixels a header claims, not with anything the fuzzer learns
// from: 512 x 512 keeps every input quick. The engine's own limit is checked the same way.
constexpr std::uint64_t PIXEL_LIMIT = std::uint64_t(1) << 18;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::quietLogging();
    // Every damaged input is refused with an error line: not even formatted here.
    static const bool quietDecoder = [] {
        Logger("ImageDecoder").get()->set_level(spdlog::level::off);
        return true;
    }();
    (void)quietDecoder;
    sf::Image image;
    if (kvn::loadImageBlob(data, size, image, "input", PIXEL_LIMIT))
    {
        // Every pixel the image claims must be there, and no more than the limit allows.
        const sf::Vector2u imageSize = image.getSize();
        if (!kvn::fitsImageLimit(imageSize.x, imageSize.y, PIXEL_LIMIT))
            __builtin_trap();
        if (imageSize.x && imageSize.y)
            (void)image.getPixel(imageSize.x - 1, imageSize.y - 1);
    }
    return 0;
}
