#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <SFML/Graphics/Image.hpp>

#include "gfx/ImageDecoder.hpp"

namespace kvn
{

// Magic of the engine's raw RGBA image: u32 0x89008901, u32 width, u32 height (all
// little-endian), then width x height pixels of 4 bytes (red, green, blue, alpha), rows from the
// top. Tools and scripts use it to hand over pixels without encoding them; the engine only reads
// it.
constexpr std::uint32_t RAW_IMAGE_MAGIC = 0x89008901u;
constexpr std::size_t RAW_IMAGE_HEADER_SIZE = 12;

// Turns image bytes into an sf::Image. A blob is a raw RGBA image only when it starts with the
// magic and its length is exactly 12 + 4 x width x height (in 64-bit arithmetic, so a header
// whose product wraps around 32 bits never passes with a short blob); anything else goes to the
// engine's decoder (decodeImage: PNG, JPEG, ...). False for a null pointer, for bytes nothing
// can decode, and for an image over the pixel limit or with a side over `maxTextureSide` (see
// decodeImage), with one error line naming `name` (the file, for the log) except for a null
// pointer; the image is then left as it was. Never throws.
bool loadImageBlob(const void* data, std::size_t size, sf::Image& image, std::string_view name = "image data",
                   std::uint64_t pixelLimit = MAX_IMAGE_PIXELS, std::uint64_t maxTextureSide = 0);

} // namespace kvn
