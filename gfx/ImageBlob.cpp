#include "gfx/ImageBlob.hpp"

#include "core/Logger.hpp"

namespace kvn
{

namespace
{

std::uint32_t readU32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

} // namespace

bool loadImageBlob(const void* data, std::size_t size, sf::Image& image, std::string_view name,
                   std::uint64_t pixelLimit, std::uint64_t maxTextureSide)
{
    if (!data)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size >= RAW_IMAGE_HEADER_SIZE && readU32(bytes) == RAW_IMAGE_MAGIC)
    {
        const std::uint64_t width = readU32(bytes + 4);
        const std::uint64_t height = readU32(bytes + 8);
        // Width and height are below 2^32 each, so the product times 4 fits in 66 bits: compare
        // through the quotient rather than risk the multiplication wrapping.
        const std::uint64_t pixelBytes = size - RAW_IMAGE_HEADER_SIZE;
        const bool exact = width == 0 || height == 0
                               ? pixelBytes == 0
                               : pixelBytes % 4 == 0 && pixelBytes / 4 % width == 0 && pixelBytes / 4 / width == height;
        if (exact)
        {
            // The bytes are all there, but the image would still be larger than any the engine
            // makes (and sf::Image counts its bytes in 32 bits).
            if (!fitsImageLimit(width, height, pixelLimit))
            {
                static Logger logger("ImageDecoder");
                logger.error("Cannot decode image '{}': {} x {} pixels is over the limit of {} pixels", name, width,
                             height, pixelLimit);
                return false;
            }
            if (!fitsTextureSide(name, width, height, maxTextureSide))
                return false;
            image.create(static_cast<unsigned>(width), static_cast<unsigned>(height), bytes + RAW_IMAGE_HEADER_SIZE);
            return true;
        }
    }
    return decodeImage(data, size, image, name, pixelLimit, maxTextureSide);
}

} // namespace kvn
